#include "keys/line_copy.h"

#include "text/unicode.h"

namespace focuscope {
namespace {

bool isBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// `s` without one trailing line break ("\r\n" counts as one).
std::u16string_view withoutTrailingBreak(std::u16string_view s) {
  if (s.ends_with(u"\r\n")) return s.substr(0, s.size() - 2);
  if (!s.empty() && isBreak(s.back())) return s.substr(0, s.size() - 1);
  return s;
}

}  // namespace

bool isCaretLineCopy(const CaretText& around, std::string_view copied) {
  if (!text::isValidUtf8(copied) || around.caret > around.text.size()) return false;
  std::u16string units = text::toUtf16(copied);
  std::u16string_view line = withoutTrailingBreak(units);
  for (char16_t c : line) {
    if (isBreak(c)) return false;
  }

  std::u16string_view text = around.text;
  std::size_t start = around.caret;
  while (start > 0 && !isBreak(text[start - 1])) --start;
  std::size_t end = around.caret;
  while (end < text.size() && !isBreak(text[end])) ++end;
  bool startKnown = start > 0 || around.reachesStart;
  bool endKnown = end < text.size() || around.reachesEnd;
  std::u16string_view part = text.substr(start, end - start);

  if (startKnown && endKnown) return line == part;
  if (line.size() <= part.size()) return false;
  if (startKnown) return line.starts_with(part);
  if (endKnown) return line.ends_with(part);
  return line.find(part) != std::u16string_view::npos;
}

}  // namespace focuscope
