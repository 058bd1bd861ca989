#include "trim.h"

#include <gtest/gtest.h>

namespace speech {
namespace {

TEST(TrimWhitespace, OnlyTheEndsAsATable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\r ", ""},
      {"  Hello, world.\n", "Hello, world."},
      {"a  b\n c", "a  b\n c"},
      {"\xc2\xa0no-break space\xe2\x80\x83", "no-break space"},  // U+00A0, U+2003
      {"\xe2\x80\xa8line separator\xc2\x85", "line separator"},  // U+2028, U+0085
      {"\xe3\x80\x80\xe6\x97\xa5\xe6\x9c\xac\xe3\x80\x80",
       "\xe6\x97\xa5\xe6\x9c\xac"},              // U+3000 around
      {"\xff trailing", "\xff trailing"},        // invalid UTF-8 is kept
      {"zero\xe2\x80\x8b", "zero\xe2\x80\x8b"},  // U+200B is not white space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimWhitespace(in), out) << in;
}

}  // namespace
}  // namespace speech
