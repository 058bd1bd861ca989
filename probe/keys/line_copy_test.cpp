#include "keys/line_copy.h"

#include <gtest/gtest.h>

#include "text/unicode.h"

namespace focuscope {
namespace {

// `text` with the caret at "|", the span reaching both ends unless told.
CaretText at(std::string_view marked, bool reachesStart = true, bool reachesEnd = true) {
  std::string text(marked);
  std::size_t bar = text.find('|');
  std::string before = text.substr(0, bar);
  text.erase(bar, 1);
  return {text::toUtf16(text), static_cast<std::size_t>(text::utf16Length(before)), reachesStart,
          reachesEnd};
}

TEST(LineCopy, TellsTheCaretsLineFromASelection) {
  struct Case {
    const char* name;
    CaretText around;
    std::string copied;
    bool lineCopy;
  };
  const std::vector<Case> cases = {
      {"line with its break", at("one\ntw|o\nthree"), "two\n", true},
      {"line without its break", at("one\ntw|o\nthree"), "two", true},
      {"last line, break added", at("one\ntwo\nthr|ee"), "three\n", true},
      {"caret at the line's start", at("one\n|two\nthree"), "two\n", true},
      {"caret at the line's end", at("one\ntwo|\nthree"), "two\r\n", true},
      {"CRLF text", at("one\r\ntw|o\r\nthree"), "two\r\n", true},
      {"empty line", at("one\n|\nthree"), "\n", true},
      {"non-ASCII line", at("caf\xC3\xA9 \xF0\x9F\x98\x80|\nx"), "caf\xC3\xA9 \xF0\x9F\x98\x80\n",
       true},
      {"part of the line", at("one\ntw|o words\nthree"), "two", false},
      {"another line", at("one\ntw|o\nthree"), "one\n", false},
      {"two lines", at("one\ntw|o\nthree"), "two\nthree", false},
      {"the line and more", at("one\ntw|o\nthree"), "two\n\n", false},
      {"the whole text", at("on|e"), "one", true},
      {"long line, start beyond the span", at("ne tw|o\nthree", false), "one two\n", true},
      {"long line, other start", at("ne tw|o\nthree", false), "one twoX\n", false},
      {"long line, end beyond the span", at("one\ntw|o thr", true, false), "two three", true},
      {"long line, both ends beyond", at("ne tw|o th", false, false), "one two three", true},
      {"span text longer than the copy", at("ne tw|o th", false, false), "ne tw", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCaretLineCopy(c.around, c.copied), c.lineCopy) << c.name;
  }
}

TEST(LineCopy, HoldsTheCaretsLineOnlyWithBothItsEnds) {
  EXPECT_TRUE(holdsCaretLine(at("one\ntw|o\nthree", false, false)));
  EXPECT_TRUE(holdsCaretLine(at("tw|o")));
  EXPECT_FALSE(holdsCaretLine(at("ne tw|o\nthree", false)));
  EXPECT_FALSE(holdsCaretLine(at("one\ntw|o thr", true, false)));
  CaretText outside = at("one|");
  outside.caret = 9;
  EXPECT_FALSE(holdsCaretLine(outside));
}

}  // namespace
}  // namespace focuscope
