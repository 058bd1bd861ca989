#include "engine/sim/scenario.h"

#include <gtest/gtest.h>

namespace speech::sim {
namespace {

TEST(Scenario, DefaultsAndMembers) {
  Scenario empty = parseScenario("{}");
  EXPECT_EQ(empty.osVersion.major, 26);
  EXPECT_TRUE(empty.available);
  EXPECT_TRUE(empty.recognition.results.empty());
  EXPECT_TRUE(empty.bestFormat);

  Scenario s = parseScenario(R"({"osVersion":"25.4","available":false,
      "assets":{"en-US":"downloading"},
      "install":{"en-US":{"steps":[[0,0.5]],"totalUnitCount":0,"fail":"x","installs":false}},
      "reserve":{"a":false,"b":{"error":"no"},"c":true},
      "transcription":{"results":["a"],"resultDelayMs":5,)"
                             R"("byFile":{"f.wav":{"results":[],"fail":"bad"}},
                       "bestFormat":false,"prepareError":null}})");
  EXPECT_EQ(s.osVersion.major, 25);
  EXPECT_EQ(s.osVersion.minor, 4);
  EXPECT_FALSE(s.available);
  EXPECT_EQ(s.assets.at("en-US"), AssetStatus::downloading);
  EXPECT_EQ(s.install.at("en-US").totalUnitCount, 0);
  EXPECT_EQ(s.install.at("en-US").fail, "x");
  EXPECT_FALSE(s.install.at("en-US").installs);
  EXPECT_FALSE(s.reserve.at("a").granted);
  EXPECT_EQ(s.reserve.at("b").error, "no");
  EXPECT_TRUE(s.reserve.at("c").granted);
  EXPECT_EQ(s.byFile.at("f.wav").fail, "bad");
  EXPECT_FALSE(s.bestFormat);
  EXPECT_FALSE(s.prepareError);
}

TEST(Scenario, BrokenFilesAreRejectedWithWhereAsATable) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"available": tru})", "line 1"},
      {R"([])", "scenario"},
      {R"({"available": "yes"})", "available"},
      {R"({"supportedLocales": ["en", 1]})", "supportedLocales"},
      {R"({"assets": {"en": "maybe"}})", "assets.en"},
      {R"({"install": {"en": {"steps": [[0]]}}})", "install.en.steps"},
      {R"({"reserve": {"en": "no"}})", "reserve.en"},
      {R"({"osVersion": "twenty-six"})", "osVersion"},
      {R"({"transcription": {"results": "hi"}})", "transcription.results"},
      {R"({"available": 1e400})", "1e400"},  // a number beyond a double's range
  };
  for (const auto& [text, where] : cases) {
    try {
      parseScenario(text);
      ADD_FAILURE() << text;
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace speech::sim
