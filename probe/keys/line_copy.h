// Editors that copy the caret's whole line when nothing is selected (KWrite
// and many code editors do) answer the copy keystroke with text the user never
// selected. This tells such a copy apart, from the text around the caret.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace focuscope {

// The text around a caret as read from the focused control: `text` is a span
// of its value (UTF-16), `caret` the caret's index in it, and the two flags
// say whether the span reaches the value's start and end (else the value goes
// on beyond it).
struct CaretText {
  std::u16string text;
  std::size_t caret = 0;
  bool reachesStart = false;
  bool reachesEnd = false;
};

// True when `copied` (UTF-8) is the caret's whole line, alone or followed by
// one line break ("\n", "\r\n", "\r", U+2028 or U+2029): the line copy of an
// editor, not a selection. Lines are split at those same breaks. Where the
// line runs past the span on a side, the copy must hold the span's part of
// the line at the matching place and no break of its own.
bool isCaretLineCopy(const CaretText& around, std::string_view copied);

// Whether the caret's whole line lies within `around`: on each side a line
// break, or the value's own start or end, is inside the span. Only then does
// isCaretLineCopy compare the copy with the whole line.
bool holdsCaretLine(const CaretText& around);

}  // namespace focuscope
