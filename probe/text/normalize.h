#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace focuscope {

// The one normaliser for text read from another application: drops U+200B,
// U+FEFF and U+FFFC, turns every line break into one line feed, collapses each
// run of white space inside a line to one space, trims every line, drops empty
// lines. Never returns an empty string: absent when nothing printable is left.
// Malformed UTF-8 comes out as U+FFFD. Pure.
std::optional<std::string> normalizeAXText(std::string_view raw);

}  // namespace focuscope
