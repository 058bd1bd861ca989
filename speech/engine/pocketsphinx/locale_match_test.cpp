#include "engine/pocketsphinx/locale_match.h"

#include <gtest/gtest.h>

namespace speech::ps {
namespace {

TEST(LocaleMatch, TextsAsATable) {
  const std::vector<std::string> supported = {"de-DE", "en-GB", "en-US", "zh-Hant-TW"};
  struct Case {
    const char* text;
    std::optional<std::string> locale;
  } cases[] = {
      {"en-US", "en-US"},     {"en_US", "en-US"},       {"EN-us", "en-US"},        {"en-GB", "en-GB"},
      {"en", "en-GB"},        {"de", "de-DE"},          {"zh-hant-tw", "zh-Hant-TW"}, {"en-AU", std::nullopt},
      {"fr", std::nullopt},   {"", std::nullopt},       {"not a locale!", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(matchLocale(c.text, supported), c.locale) << c.text;
}

}  // namespace
}  // namespace speech::ps
