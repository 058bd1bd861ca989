// Pieces of compact JSON text for the reply encoders.
#pragma once

#include <string>
#include <string_view>

namespace speech::json {

// Appends `text` as a JSON string: quotation mark, reverse solidus and
// control characters escaped, everything else written as itself; bytes that
// are not valid UTF-8 become U+FFFD.
void appendString(std::string& out, std::string_view text);

// Appends the shortest text that reads back as the same double. Returns false
// and appends nothing when `value` is not finite (JSON has no form for it).
bool appendNumber(std::string& out, double value);

inline void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace speech::json
