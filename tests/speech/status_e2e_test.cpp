// "status" end to end: availability, the one selected language, its model,
// and the caches of supported locales and resolutions.
#include <gtest/gtest.h>

#include "speech_process.h"

namespace speechtest {
namespace {

const json kWorld = json::parse(R"({
  "supportedLocales": ["fr-FR", "en-US", "de-DE", "ja-JP"],
  "equivalents": {"en": "en-US", "fr": "fr-FR", "english": "en-US"},
  "installed": ["fr-FR"],
  "assets": {"de-DE": "downloading", "ja-JP": "unsupported"}
})");
const json kSorted = {"de-DE", "en-US", "fr-FR", "ja-JP"};
const char* kOneLanguage = "Native transcription supports one selected language at a time.";

json statusOf(const json& world, const json& request) {
  Scenario scenario(world);
  json r = request;
  r["id"] = "s";
  r["command"] = "status";
  std::vector<json> replies = exchange(scenario, {r}, 1);
  if (replies.empty()) return nullptr;
  EXPECT_EQ(replies[0].size(), 2u);  // id and result only
  return replies[0]["result"];
}

TEST(SpeechStatus, CasesAsATable) {
  struct Case {
    const char* name;
    json world;
    json request;
    json expected;
  };
  auto base = [](json extra) {
    json s = {{"available", true},
              {"supported", false},
              {"ready", false},
              {"state", "unsupported"},
              {"supportedLocales", kSorted}};
    s.update(extra);
    return s;
  };
  json unavailable = kWorld;
  unavailable["available"] = false;
  const Case cases[] = {
      {"languages absent", kWorld, json::object(), base({{"reason", kOneLanguage}})},
      {"languages null", kWorld, {{"languages", nullptr}}, base({{"reason", kOneLanguage}})},
      {"languages empty", kWorld, {{"languages", json::array()}}, base({{"reason", kOneLanguage}})},
      {"two languages", kWorld, {{"languages", {"en", "fr"}}}, base({{"reason", kOneLanguage}})},
      {"one empty text", kWorld, {{"languages", {""}}}, base({{"reason", kOneLanguage}})},
      {"transcriber unavailable",
       unavailable,
       {{"languages", {"en"}}},
       {{"available", false},
        {"supported", false},
        {"ready", false},
        {"state", "unsupported"},
        {"reason", "Apple speech transcription is unavailable on this Mac."},
        {"supportedLocales", json::array()}}},
      {"language not mapped",
       kWorld,
       {{"languages", {"xx-YY"}}},
       base({{"reason", "Apple speech does not support the selected language."}})},
      {"model installed",
       kWorld,
       {{"languages", {"fr"}}},
       base({{"supported", true},
             {"ready", true},
             {"state", "ready"},
             {"locale", "fr-FR"},
             {"progress", 1}})},
      {"supported identifier as given",
       kWorld,
       {{"languages", {"fr-FR"}}},
       base({{"supported", true},
             {"ready", true},
             {"state", "ready"},
             {"locale", "fr-FR"},
             {"progress", 1}})},
      {"needs download",
       kWorld,
       {{"languages", {"english"}}},
       base({{"supported", true}, {"state", "needs-download"}, {"locale", "en-US"}})},
      {"downloading elsewhere",
       kWorld,
       {{"languages", {"de-DE"}}},
       base({{"supported", true}, {"state", "downloading"}, {"locale", "de-DE"}})},
      {"assets unsupported",
       kWorld,
       {{"languages", {"ja-JP"}}},
       base({{"locale", "ja-JP"},
             {"reason", "Apple speech assets are unavailable for this language."}})},
  };
  for (const auto& c : cases) EXPECT_EQ(statusOf(c.world, c.request), c.expected) << c.name;
}

TEST(SpeechStatus, ResolutionsAndSupportedLocalesAreCached) {
  Scenario scenario(kWorld);
  json en = {{"id", "1"}, {"command", "status"}, {"languages", {"en"}}};
  json xx = {{"id", "2"}, {"command", "status"}, {"languages", {"xx"}}};
  std::vector<json> replies = exchange(scenario, {en, en, xx, xx}, 4);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], replies[1]);
  for (const json& r : replies) EXPECT_EQ(r["result"]["supportedLocales"], kSorted);
  auto names = scenario.callNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "supportedLocales"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "supportedLocaleEquivalent en"), 1);
  // A text that resolves to nothing is asked about every time.
  EXPECT_EQ(std::count(names.begin(), names.end(), "supportedLocaleEquivalent xx"), 2);
}

TEST(SpeechStatus, EmptySupportedListIsAskedForAgain) {
  Scenario scenario(json{{"supportedLocales", json::array()}});
  json s = {{"id", "1"}, {"command", "status"}};
  std::vector<json> replies = exchange(scenario, {s, s}, 2);
  for (const json& r : replies) EXPECT_EQ(r["result"]["supportedLocales"], json::array());
  auto names = scenario.callNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "supportedLocales"), 2);
}

TEST(SpeechStatus, UnavailableMakesNoOtherCall) {
  Scenario scenario(json{{"available", false}, {"supportedLocales", {"en-US"}}});
  exchange(scenario, {{{"id", "1"}, {"command", "status"}, {"languages", {"en-US"}}}}, 1);
  EXPECT_EQ(scenario.callNames(), std::vector<std::string>{"isAvailable"});
}

}  // namespace
}  // namespace speechtest
