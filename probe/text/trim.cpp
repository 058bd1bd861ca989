#include "text/trim.h"

#include "text/unicode.h"

namespace focuscope::text {
namespace {

template <typename Drop>
std::string trimWith(std::string_view s, Drop drop) {
  std::size_t begin = s.size();
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = nextCodePoint(s, i);
    if (drop(c)) continue;
    if (begin == s.size()) begin = start;
    end = i;
  }
  if (begin >= end) return {};
  return std::string(s.substr(begin, end - begin));
}

}  // namespace

std::string trimWhitespaceAndNewlines(std::string_view s) {
  return trimWith(
      s, [](char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isSeparator(c); });
}

std::string trimHorizontalSpace(std::string_view s) {
  return trimWith(s, [](char32_t c) { return isHorizontalSpace(c); });
}

}  // namespace focuscope::text
