#include "text/normalize.h"

#include "text/unicode.h"

namespace focuscope {
namespace {

bool isRemoved(char32_t c) { return c == 0x200B || c == 0xFEFF || c == 0xFFFC; }

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

// One pass: removed characters vanish before anything else sees them, every
// line break ends a line (so CR LF, CR and runs of breaks all come to the same
// once empty lines are dropped), and white space inside a line is kept only as
// a pending single space between two printable characters, which both
// collapses runs and trims the line.
std::optional<std::string> normalizeAXText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool lineHasText = false;
  bool pendingSpace = false;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t start = i;
    char32_t c = text::nextCodePoint(raw, i);
    if (isRemoved(c)) continue;
    if (isLineBreak(c)) {
      lineHasText = false;
      pendingSpace = false;
      continue;
    }
    if (text::isHorizontalSpace(c)) {
      pendingSpace = lineHasText;
      continue;
    }
    if (!lineHasText && !out.empty()) {
      out.push_back('\n');
    } else if (pendingSpace) {
      out.push_back(' ');
    }
    if (c == U'\uFFFD' && raw.compare(start, i - start, "\xEF\xBF\xBD") != 0) {
      text::appendUtf8(out, c);  // a malformed sequence
    } else {
      out.append(raw, start, i - start);
    }
    lineHasText = true;
    pendingSpace = false;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace focuscope
