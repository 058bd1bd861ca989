#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace focuscope::text {
namespace {

TEST(Unicode, GraphemeCountsUserPerceivedCharacters) {
  EXPECT_EQ(graphemeCount(""), 0);
  EXPECT_EQ(graphemeCount("abc"), 3);
  EXPECT_EQ(graphemeCount("a\r\nb"), 3);              // CR LF is one cluster
  EXPECT_EQ(graphemeCount("e\u0301"), 1);             // combining mark
  EXPECT_EQ(graphemeCount("👋🏽"), 1);            // emoji with modifier
  EXPECT_EQ(graphemeCount("👨‍👩‍👧"), 1);  // ZWJ sequence
  EXPECT_EQ(graphemeCount("🇩🇪🇫🇷"), 2);                // two flags
  EXPECT_EQ(graphemeCount("한국어"), 3);
}

TEST(Unicode, GraphemePrefixNeverSplitsACluster) {
  EXPECT_EQ(graphemePrefix("abcdef", 3), "abc");
  EXPECT_EQ(graphemePrefix("a\r\nb", 2), "a\r\n");
  EXPECT_EQ(graphemePrefix("e\u0301x", 1), "e\u0301");
  EXPECT_EQ(graphemePrefix("👋🏽👋🏽", 1), "👋🏽");
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
  EXPECT_EQ(graphemePrefix("ab", 0), "");
}

TEST(Unicode, Utf16LengthsAndRoundTrip) {
  EXPECT_EQ(utf16Length("abc"), 3);
  EXPECT_EQ(utf16Length("é"), 1);
  EXPECT_EQ(utf16Length("😀"), 2);
  std::string mixed = "aé😀東";
  EXPECT_EQ(toUtf8(toUtf16(mixed)), mixed);
  // Half of a surrogate pair comes back as U+FFFD.
  EXPECT_EQ(toUtf8(toUtf16("😀").substr(0, 1)), "\uFFFD");
}

TEST(Unicode, FullLowercasing) {
  EXPECT_EQ(lowercase("PassWORD"), "password");
  EXPECT_EQ(lowercase("SÉCURE"), "sécure");
  EXPECT_EQ(lowercase("İ"), "i\u0307");  // one character becomes two
}

TEST(Unicode, CharacterClasses) {
  EXPECT_TRUE(isHorizontalSpace(U'\t'));
  EXPECT_TRUE(isHorizontalSpace(U'\u00A0'));
  EXPECT_TRUE(isHorizontalSpace(U'\u3000'));
  EXPECT_FALSE(isHorizontalSpace(U'\n'));
  EXPECT_FALSE(isHorizontalSpace(U'\u200B'));  // a format character, not a space
  EXPECT_TRUE(isSeparator(U'\u2028'));
  EXPECT_TRUE(isValidUtf8("aé😀"));
  EXPECT_FALSE(isValidUtf8("a\xC3"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
}

TEST(Unicode, ValidUtf8ReplacesEachIllFormedSequence) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string bad = "\uFFFD";
  for (const Case& c : std::vector<Case>{
           {"aé😀", "aé😀"},
           {"", ""},
           {"a\0b"s, "a\0b"s},                             // NUL is valid
           {"Caf\xE9", "Caf" + bad},                       // a Latin-1 byte
           {"\xE9t\xE9", bad + "t" + bad},                 // each one replaced
           {"a\xC3", "a" + bad},                           // cut at the end
           {"\xE2\x82z", bad + "z"},                       // a truncated sequence: one
           {"\xC0\xAF", bad + bad},                        // overlong
           {"\xED\xA0\x80x", bad + bad + bad + "x"},       // an encoded surrogate
           {"\xF4\x90\x80\x80", bad + bad + bad + bad},    // beyond U+10FFFF
           {"\xFF\xFE\xF0\x9F\x98\x80", bad + bad + "😀"},  // a valid one after
       }) {
    std::string repaired = validUtf8(c.in);
    EXPECT_EQ(repaired, c.out) << c.in;
    EXPECT_TRUE(isValidUtf8(repaired)) << c.in;
  }
}

}  // namespace
}  // namespace focuscope::text
