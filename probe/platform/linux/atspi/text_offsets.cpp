#include "atspi/text_offsets.h"

#include "text/unicode.h"

namespace ax::atspi {
namespace {

// The byte index of code point `n` of `text` (its size when it has fewer).
std::size_t byteIndex(std::string_view text, std::int64_t n) {
  std::size_t at = 0;
  for (std::int64_t i = 0; i < n && at < text.size(); ++i) {
    focuscope::text::nextCodePoint(text, at);
  }
  return at;
}

}  // namespace

std::int64_t utf16Offset(std::string_view text, std::int64_t codePoints) {
  return focuscope::text::utf16Length(text.substr(0, byteIndex(text, codePoints)));
}

std::int64_t codePointOffset(std::string_view text, std::int64_t utf16) {
  std::size_t at = 0;
  std::int64_t units = 0;
  std::int64_t points = 0;
  while (units < utf16 && at < text.size()) {
    char32_t c = focuscope::text::nextCodePoint(text, at);
    units += c > 0xFFFF ? 2 : 1;
    ++points;
  }
  return points + (utf16 > units ? utf16 - units : 0);
}

std::string codePointSlice(std::string_view text, std::int64_t start, std::int64_t end) {
  std::size_t from = byteIndex(text, start);
  std::size_t to = byteIndex(text, end);
  if (to < from) return {};
  return std::string(text.substr(from, to - from));
}

}  // namespace ax::atspi
