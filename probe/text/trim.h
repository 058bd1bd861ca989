// Trimming with the character classes focuscope uses: white space and line
// breaks (what a line or a text block is trimmed of), and horizontal space
// only (what a value inside a line is trimmed of).
#pragma once

#include <string>
#include <string_view>

namespace focuscope::text {

// Without leading and trailing characters of category Z, U+0009 to U+000D and
// U+0085. Pure.
std::string trimWhitespaceAndNewlines(std::string_view s);
// Without leading and trailing tabs and characters of category Zs; line
// breaks stay. Pure.
std::string trimHorizontalSpace(std::string_view s);

}  // namespace focuscope::text
