#include "engine/whisper/catalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "engine/whisper/whisper_engine.h"

namespace speech::whisper {
namespace {

TEST(WhisperCatalogue, LocalesResolveToTheirLanguage) {
  struct Case {
    std::string text;
    std::optional<std::string> locale;
  } cases[] = {
      {"en", "en"},          {"en-US", "en"},
      {"en_GB", "en"},       {"EN-au", "en"},
      {"pt-BR", "pt"},       {"pt-PT", "pt"},
      {"zh-Hans", "zh"},     {"zh-TW", "zh"},
      {"zh-Hant-HK", "zh"},  {"de-CH", "de"},
      {"haw-US", "haw"},     {"nb-NO", "no"},
      {"jv-ID", "jv"},       {"sr-Latn-RS", "sr"},
      {"tlh", std::nullopt}, {"xx-YY", std::nullopt},
      {"", std::nullopt},    {"not a locale!", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveLocale(c.text), c.locale) << c.text;
  EXPECT_EQ(catalogueLocales().size(), 99u);
  EXPECT_EQ(modelLanguage("jv"), "jw");
  EXPECT_EQ(modelLanguage("de"), "de");
}

TEST(WhisperCatalogue, EnglishHasAnEnglishOnlyModelAndEveryModelIsPinned) {
  for (ModelSize size : {ModelSize::tiny, ModelSize::base, ModelSize::small}) {
    const models::HubModel& english = catalogueModel("en", size);
    const models::HubModel& german = catalogueModel("de", size);
    EXPECT_TRUE(english.repo.ends_with(".en")) << english.repo;
    EXPECT_FALSE(german.repo.ends_with(".en")) << german.repo;
    EXPECT_EQ(&catalogueModel("zh", size), &german);  // one model for all the others
    for (const models::HubModel* model : {&english, &german}) {
      EXPECT_TRUE(std::regex_match(model->commit, std::regex("[0-9a-f]{40}"))) << model->repo;
      std::vector<std::string> names;
      for (const models::HubFile& file : model->files) {
        names.push_back(file.name);
        EXPECT_GT(file.size, 0) << file.name;
        EXPECT_TRUE(std::regex_match(file.sha256, std::regex("[0-9a-f]{64}"))) << file.name;
      }
      std::sort(names.begin(), names.end());
      std::vector<std::string> needed = modelFiles();
      std::sort(needed.begin(), needed.end());
      EXPECT_EQ(names, needed) << model->repo;
    }
  }
  EXPECT_EQ(catalogueModel("en", ModelSize::tiny).repo, "openai/whisper-tiny.en");
}

TEST(WhisperCatalogue, TheSizeComesFromTheEnvironment) {
  struct Case {
    const char* value;
    ModelSize size;
  } cases[] = {{nullptr, ModelSize::base},
               {"tiny", ModelSize::tiny},
               {"small", ModelSize::small},
               {"base", ModelSize::base},
               {"huge", ModelSize::base}};
  for (const Case& c : cases) {
    if (c.value) {
      setenv("ORVANE_SPEECH_MODEL_SIZE", c.value, 1);
    } else {
      unsetenv("ORVANE_SPEECH_MODEL_SIZE");
    }
    EXPECT_EQ(modelSizeFromEnvironment(), c.size) << (c.value ? c.value : "(unset)");
  }
  unsetenv("ORVANE_SPEECH_MODEL_SIZE");
}

TEST(WhisperLevelGate, OnlyQuietAudioIsBelowTheSpeechLevel) {
  std::vector<float> quiet(16000, 0.0f);
  EXPECT_TRUE(isBelowSpeechLevel(quiet));
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = (i % 2 ? 1 : -1) * 0.001f;
  EXPECT_TRUE(isBelowSpeechLevel(quiet));
  // 40 ms of a word at -30 dBFS in a second of silence is enough.
  std::vector<float> word(16000, 0.0f);
  for (std::size_t i = 8000; i < 8640; ++i) word[i] = (i % 2 ? 1 : -1) * 0.03f;
  EXPECT_FALSE(isBelowSpeechLevel(word));
  EXPECT_TRUE(isBelowSpeechLevel({}));
}

}  // namespace
}  // namespace speech::whisper
