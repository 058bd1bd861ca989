#include "text/trim.h"

#include <gtest/gtest.h>

namespace focuscope::text {
namespace {

TEST(Trim, CharacterClasses) {
  struct Case {
    const char* in;
    const char* all;         // white space and line breaks trimmed
    const char* horizontal;  // tabs and space separators only
  };
  for (Case c : {Case{"", "", ""}, Case{" \t ", "", ""}, Case{"\u00A0a b\u2003", "a b", "a b"},
                 Case{"\n\ta\r\n", "a", "\n\ta\r\n"}, Case{"\u0085x\u2028", "x", "\u0085x\u2028"},
                 Case{"\t\nx\n\t", "x", "\nx\n"},
                 Case{"\u200Bx", "\u200Bx", "\u200Bx"}}) {  // zero width space is no space
    EXPECT_EQ(trimWhitespaceAndNewlines(c.in), c.all) << c.in;
    EXPECT_EQ(trimHorizontalSpace(c.in), c.horizontal) << c.in;
  }
}

}  // namespace
}  // namespace focuscope::text
