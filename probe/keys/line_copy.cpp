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

// The caret's line within `around`: its start and end indices, and whether
// each is the line's own (a break or the value's edge) rather than the span's.
struct LineSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool startKnown = false;
  bool endKnown = false;
};

LineSpan caretLine(const CaretText& around) {
  std::u16string_view text = around.text;
  LineSpan line;
  line.start = around.caret;
  while (line.start > 0 && !isBreak(text[line.start - 1])) --line.start;
  line.end = around.caret;
  while (line.end < text.size() && !isBreak(text[line.end])) ++line.end;
  line.startKnown = line.start > 0 || around.reachesStart;
  line.endKnown = line.end < text.size() || around.reachesEnd;
  return line;
}

}  // namespace

bool holdsCaretLine(const CaretText& around) {
  if (around.caret > around.text.size()) return false;
  LineSpan line = caretLine(around);
  return line.startKnown && line.endKnown;
}

bool isCaretLineCopy(const CaretText& around, std::string_view copied) {
  if (!text::isValidUtf8(copied) || around.caret > around.text.size()) return false;
  std::u16string units = text::toUtf16(copied);
  std::u16string_view line = withoutTrailingBreak(units);
  for (char16_t c : line) {
    if (isBreak(c)) return false;
  }

  LineSpan span = caretLine(around);
  bool startKnown = span.startKnown;
  bool endKnown = span.endKnown;
  std::u16string_view part =
      std::u16string_view(around.text).substr(span.start, span.end - span.start);

  if (startKnown && endKnown) return line == part;
  if (line.size() <= part.size()) return false;
  if (startKnown) return line.starts_with(part);
  if (endKnown) return line.ends_with(part);
  return line.find(part) != std::u16string_view::npos;
}

}  // namespace focuscope
