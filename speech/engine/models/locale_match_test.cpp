#include "engine/models/locale_match.h"

#include <gtest/gtest.h>

namespace speech::models {
namespace {

// `prefix` followed by "-abcdefgh" subtags, cut to `length` characters.
std::string longTag(std::string prefix, std::size_t length) {
  while (prefix.size() < length) prefix += "-abcdefgh";
  prefix.resize(length);
  return prefix;
}

TEST(LocaleMatch, TextsAsATable) {
  const std::vector<std::string> supported = {"de-AT", "de-DE", "en-GB", "en-US",     "fr-CA",
                                              "pt-BR", "pt-PT", "zh-CN", "zh-Hant-TW"};
  struct Case {
    std::string text;
    std::optional<std::string> locale;
  } cases[] = {
      {"en-US", "en-US"},
      {"en_US", "en-US"},
      {"EN-us", "en-US"},
      {"en-GB", "en-GB"},
      {"zh-hant-tw", "zh-Hant-TW"},
      // A bare language means its likely region, not the first in order.
      {"en", "en-US"},
      {"pt", "pt-BR"},
      {"zh", "zh-CN"},
      {"de", "de-DE"},
      {"EN", "en-US"},
      // The likely region is not supported: the first of the language.
      {"fr", "fr-CA"},
      {"en-AU", std::nullopt},
      {"it", std::nullopt},
      {"", std::nullopt},
      {"not a locale!", std::nullopt},
      // Texts whose ICU forms reach the 157-byte buffers exactly: ICU then
      // leaves them unterminated with only a warning (read past their end
      // under AddressSanitizer before). Over-long texts are no locale.
      {longTag("en-x", 157), std::nullopt},               // the tag itself
      {longTag("en-u-co-phonebk-x", 150), std::nullopt},  // its ICU identifier
      {longTag("x", 153), std::nullopt},                  // the canonical tag
      {longTag("en-u-co-phonebk-x", 142), std::nullopt},  // the likely subtags
      {longTag("en-x", 156), std::nullopt},               // fits, but matches nothing
      {longTag("en-x", 158), std::nullopt},
      {longTag("en-x", 60000), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(matchLocale(c.text, supported), c.locale) << c.text;
}

}  // namespace
}  // namespace speech::models
