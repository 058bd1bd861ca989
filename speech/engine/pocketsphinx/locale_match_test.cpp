#include "engine/pocketsphinx/locale_match.h"

#include <gtest/gtest.h>

namespace speech::ps {
namespace {

TEST(LocaleMatch, TextsAsATable) {
  const std::vector<std::string> supported = {"de-AT", "de-DE", "en-GB", "en-US",     "fr-CA",
                                              "pt-BR", "pt-PT", "zh-CN", "zh-Hant-TW"};
  struct Case {
    const char* text;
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
  };
  for (const Case& c : cases) EXPECT_EQ(matchLocale(c.text, supported), c.locale) << c.text;
}

}  // namespace
}  // namespace speech::ps
