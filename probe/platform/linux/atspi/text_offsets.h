// Offsets between AT-SPI's character counts (code points) and the UTF-16 code
// units that the accessibility interface's ranges count, and the masking of
// secure text. Pure functions over UTF-8 text; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ax::atspi {

// The UTF-16 length of the first `codePoints` code points of `text` (all of it
// when it has fewer).
std::int64_t utf16Offset(std::string_view text, std::int64_t codePoints);

// The number of code points of `text` that make up its first `utf16` code units,
// rounding up when the offset falls inside a surrogate pair (so that a range
// never cuts a character in two). Past the end it gives the code points of
// the whole text plus the overshoot, so that callers can tell a range outside
// the text.
std::int64_t codePointOffset(std::string_view text, std::int64_t utf16);

// The code points of `text` from `start` to `end` (code point offsets, clamped
// to the text).
std::string codePointSlice(std::string_view text, std::int64_t start, std::int64_t end);

}  // namespace ax::atspi
