#include "atspi/text_offsets.h"

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

// "a😀b": the emoji is one code point and two UTF-16 code units.
const std::string kMixed =
    "a\xF0\x9F\x98\x80"
    "b";

TEST(TextOffsets, CodePointsToUtf16CountSurrogatePairsTwice) {
  EXPECT_EQ(utf16Offset(kMixed, 0), 0);
  EXPECT_EQ(utf16Offset(kMixed, 1), 1);
  EXPECT_EQ(utf16Offset(kMixed, 2), 3);
  EXPECT_EQ(utf16Offset(kMixed, 3), 4);
  EXPECT_EQ(utf16Offset(kMixed, 99), 4);              // past the end: the whole text
  EXPECT_EQ(utf16Offset("\xC3\xA9t\xC3\xA9", 3), 3);  // two-byte UTF-8 is one unit
}

TEST(TextOffsets, Utf16ToCodePointsRoundsUpInsideAPair) {
  EXPECT_EQ(codePointOffset(kMixed, 1), 1);
  EXPECT_EQ(codePointOffset(kMixed, 2), 2);  // inside the pair: the whole emoji
  EXPECT_EQ(codePointOffset(kMixed, 3), 2);
  EXPECT_EQ(codePointOffset(kMixed, 4), 3);
  EXPECT_EQ(codePointOffset(kMixed, 6), 5);  // overshoot stays visible
}

TEST(TextOffsets, SliceByCodePoints) {
  EXPECT_EQ(codePointSlice(kMixed, 1, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(codePointSlice(kMixed, 2, 99), "b");
  EXPECT_EQ(codePointSlice(kMixed, 3, 1), "");
}

}  // namespace
}  // namespace ax::atspi
