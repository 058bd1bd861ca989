#include "text/normalize.h"

#include <gtest/gtest.h>

namespace focuscope {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::optional<std::string> expected;
};

TEST(NormalizeAXText, Table) {
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"spaces only", "     ", std::nullopt},
      {"two line feeds", "\n\n", std::nullopt},
      {"only removed characters", "\u200B\uFEFF\uFFFC", std::nullopt},
      {"runs collapse and trim", "  Hello \t  world  ", "Hello world"},
      {"breaks become one line feed", "a\r\n\r\nb\rc", "a\nb\nc"},
      {"no-break space is a space", "one\u00A0two", "one two"},
      {"zero-width space joins halves", "ab\u200Bcd", "abcd"},
      {"removed character inside a space run", "a \u200B b", "a b"},
      {"every break character", "a\u000Bb\u000Cc\u0085d\u2028e\u2029f", "a\nb\nc\nd\ne\nf"},
      {"lines trimmed, empty lines dropped", " x \n \t \n  y", "x\ny"},
      {"ideographic space collapses", "a\u3000\u3000b", "a b"},
      {"other format characters stay", "a\u200Db\u2060c", "a\u200Db\u2060c"},
      {"non-ASCII letters unchanged", "Grüße, 東京 👋🏽", "Grüße, 東京 👋🏽"},
      {"malformed UTF-8 becomes U+FFFD",
       "a\xFF"
       "b",
       "a\uFFFDb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeAXText(c.input), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace focuscope
