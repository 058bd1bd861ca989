// "install" end to end: downloads with progress events, the final status,
// failures, cancellation and refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "speech_process.h"

namespace speechtest {
namespace {

json world(json install) {
  json w = json::parse(R"({
    "supportedLocales": ["en-US", "fr-FR", "de-DE"],
    "equivalents": {"en": "en-US", "fr": "fr-FR"},
    "installed": ["fr-FR"]
  })");
  w["install"] = {{"en-US", std::move(install)}};
  return w;
}

json installEn(const std::string& id = "i") {
  return {{"id", id}, {"command", "install"}, {"languages", {"en"}}};
}

bool isEvent(const json& reply) { return reply.contains("event"); }

std::vector<std::string> reservedAfter(const Scenario& scenario) {
  std::ifstream in(scenario.statePath());
  return json::parse(in)["reserved"].get<std::vector<std::string>>();
}

TEST(SpeechInstall, InstalledModelNeedsNoDownloadNorReservation) {
  Scenario scenario(world(json::object()));
  std::vector<json> replies =
      exchange(scenario, {{{"id", "i"}, {"command", "install"}, {"languages", {"fr"}}}}, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(isEvent(replies[0]));
  EXPECT_EQ(replies[0]["result"]["state"], "ready");
  EXPECT_EQ(replies[0]["result"]["ready"], true);
  for (const std::string& call : scenario.callNames()) {
    EXPECT_TRUE(call.rfind("reserve", 0) != 0 && call.rfind("installationRequest", 0) != 0) << call;
  }
}

TEST(SpeechInstall, RefusedLanguagesAsATable) {
  struct Case {
    json languages;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "Native transcription supports one selected language at a time."},
      {{"en", "fr"}, "Native transcription supports one selected language at a time."},
      {{"xx"}, "Apple speech does not support the selected language."},
  };
  for (const auto& c : cases) {
    Scenario scenario(world(json::object()));
    json request = {{"id", "i"}, {"command", "install"}, {"languages", c.languages}};
    std::vector<json> replies = exchange(scenario, {request}, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0],
              json({{"id", "i"}, {"error", {{"code", "UNSUPPORTED"}, {"message", c.message}}}}));
  }
  json unavailable = world(json::object());
  unavailable["available"] = false;
  Scenario scenario(unavailable);
  std::vector<json> replies = exchange(scenario, {installEn()}, 1);
  EXPECT_EQ(replies.at(0)["error"]["message"],
            "Apple speech transcription is unavailable on this Mac.");
}

TEST(SpeechInstall, DownloadReportsProgressThenReady) {
  Scenario scenario(
      world({{"steps", {{0, 0.1}, {300, 0.5}, {900, 1.0}}}, {"totalUnitCount", 100}}));
  SpeechProcess process(scenario.env());
  process.send(installEn());
  std::optional<json> first = process.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first,
            json::parse(R"({"id":"i","event":"progress","result":{"available":true,"supported":true,
      "ready":false,"state":"downloading","locale":"en-US",)"
                        R"("supportedLocales":["de-DE","en-US","fr-FR"],"progress":0}})"));
  // A status for the same language during the download is the downloading
  // status itself.
  process.send({{"id", "s"}, {"command", "status"}, {"languages", {"en-US"}}});
  std::vector<json> rest = untilFinal(process, "i", 5000ms);
  ASSERT_FALSE(rest.empty());
  double last = 0;
  bool sawStatus = false, sawHalf = false;
  for (std::size_t k = 0; k + 1 < rest.size(); ++k) {
    const json& r = rest[k];
    const json& result = r["result"];
    EXPECT_EQ(result["state"], "downloading");
    ASSERT_TRUE(result.contains("progress"));
    double p = result["progress"];
    EXPECT_GE(p, last);
    EXPECT_LE(p, 1.0);
    if (r["id"] == "s") {
      sawStatus = true;
      EXPECT_FALSE(isEvent(r));
    } else {
      EXPECT_EQ(r["event"], "progress");
      last = p;
      sawHalf = sawHalf || p == 0.5;
    }
  }
  EXPECT_TRUE(sawStatus);
  EXPECT_GE(rest.size(), 4u);  // status, events at 0 ms, ~200 ms, ~400 ms..., final
  EXPECT_TRUE(sawHalf);
  const json& final = rest.back();
  EXPECT_FALSE(isEvent(final));
  EXPECT_EQ(final["result"]["state"], "ready");
  EXPECT_EQ(final["result"]["progress"], 1);
  // No event follows the final reply, and the locale is ready from now on.
  process.send({{"id", "s2"}, {"command", "status"}, {"languages", {"en"}}});
  std::optional<json> after = process.next();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["id"], "s2");
  EXPECT_EQ((*after)["result"]["state"], "ready");
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(ending.restOfOutput, "");
  EXPECT_EQ(ending.err, "");
}

TEST(SpeechInstall, NoTotalLeavesProgressOut) {
  Scenario scenario(world({{"steps", {{0, 0.3}, {450, 0.6}}}, {"totalUnitCount", 0}}));
  SpeechProcess process(scenario.env());
  process.send(installEn());
  std::vector<json> replies = untilFinal(process, "i", 5000ms);
  ASSERT_GE(replies.size(), 3u);
  EXPECT_EQ(replies[0]["result"]["progress"], 0);
  for (std::size_t k = 1; k + 1 < replies.size(); ++k) {
    EXPECT_EQ(replies[k]["event"], "progress");
    EXPECT_FALSE(replies[k]["result"].contains("progress")) << replies[k];
  }
  EXPECT_EQ(replies.back()["result"]["state"], "ready");
  EXPECT_EQ(process.finish().err, "");
}

TEST(SpeechInstall, ProgressOutsideTheRangeIsClamped) {
  Scenario scenario(world({{"steps", {{0, 1.7}, {500, -0.5}, {1000, 1.0}}}}));
  SpeechProcess process(scenario.env());
  process.send(installEn());
  std::vector<json> replies = untilFinal(process, "i", 5000ms);
  ASSERT_GE(replies.size(), 4u);
  std::vector<double> seen;
  for (const json& r : replies) {
    if (r.contains("event")) seen.push_back(r["result"]["progress"]);
  }
  for (double p : seen) EXPECT_TRUE(p == 0 || p == 1) << p;
  EXPECT_NE(std::find(seen.begin(), seen.end(), 1.0), seen.end());
  EXPECT_EQ(process.finish().err, "");
}

TEST(SpeechInstall, FailuresAsATable) {
  struct Case {
    const char* name;
    json install;
    json extra;
    json error;
  };
  const Case cases[] = {
      {"download fails",
       {{"steps", {{0, 0.2}}}, {"fail", "The network connection was lost."}},
       json::object(),
       {{"code", "NATIVE_SPEECH_ERROR"}, {"message", "The network connection was lost."}}},
      {"still not installed",
       {{"steps", {{0, 1.0}}}, {"installs", false}},
       json::object(),
       {{"code", "MODEL_NOT_READY"},
        {"message", "Apple's speech model is not installed yet. Please retry setup."}}},
      {"no request, not installed",
       {{"noRequest", true}, {"installs", false}},
       json::object(),
       {{"code", "MODEL_NOT_READY"},
        {"message", "Apple's speech model is not installed yet. Please retry setup."}}},
      {"reservation refused",
       json::object(),
       {{"reserve", {{"en-US", false}}}},
       {{"code", "RESERVATION_FAILED"},
        {"message", "No Apple speech model reservation is available."}}},
      {"reservation throws",
       json::object(),
       {{"reserve", {{"en-US", {{"error", "Reservation service unreachable."}}}}}},
       {{"code", "NATIVE_SPEECH_ERROR"}, {"message", "Reservation service unreachable."}}},
  };
  for (const auto& c : cases) {
    json w = world(c.install);
    w.update(c.extra);
    Scenario scenario(w);
    SpeechProcess process(scenario.env());
    process.send(installEn());
    std::vector<json> replies = untilFinal(process, "i", 5000ms);
    ASSERT_FALSE(replies.empty()) << c.name;
    EXPECT_EQ(replies.back(), json({{"id", "i"}, {"error", c.error}})) << c.name;
    // The download's status is gone with the command.
    process.send({{"id", "s"}, {"command", "status"}, {"languages", {"en"}}});
    std::optional<json> status = process.next();
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ((*status)["result"]["state"], "needs-download") << c.name;
    SpeechProcess::Ending ending = process.finish();
    EXPECT_EQ(ending.restOfOutput, "") << c.name;
    EXPECT_EQ(ending.err, "") << c.name;
  }
}

TEST(SpeechInstall, NoRequestAndReadyAnswersWithoutEvents) {
  Scenario scenario(world({{"noRequest", true}}));
  std::vector<json> replies = exchange(scenario, {installEn()}, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(isEvent(replies[0]));
  EXPECT_EQ(replies[0]["result"]["state"], "ready");
}

TEST(SpeechInstall, CancelStopsTheDownload) {
  Scenario scenario(world({{"steps", {{0, 0.1}, {5000, 0.5}, {10000, 1.0}}}}));
  SpeechProcess process(scenario.env());
  process.send(installEn("job"));
  ASSERT_TRUE(process.next());
  process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "job"}});
  std::vector<json> replies = untilFinal(process, "job", 5000ms);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(
      replies.back(),
      json({{"id", "job"},
            {"error", {{"code", "CANCELLED"}, {"message", "Native speech was cancelled."}}}}));
  for (const json& r : replies) EXPECT_NE(r["id"], "c");
  // Nothing follows: no event after the final reply, no reply to the cancel.
  EXPECT_FALSE(process.next(500ms));
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.restOfOutput, "");
  EXPECT_EQ(ending.err, "");
  auto names = scenario.callNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "progressCancel en-US"), names.end());
}

TEST(SpeechInstall, SecondInstallIsBusyAndTheDownloadGoesOn) {
  Scenario scenario(world({{"steps", {{0, 0.1}, {400, 1.0}}}}));
  SpeechProcess process(scenario.env());
  process.send(installEn("first"));
  ASSERT_TRUE(process.next());
  process.send({{"id", "second"}, {"command", "install"}, {"languages", {"de-DE"}}});
  std::vector<json> replies = untilFinal(process, "first", 5000ms);
  auto busy = std::find_if(replies.begin(), replies.end(),
                           [](const json& r) { return r["id"] == "second"; });
  ASSERT_NE(busy, replies.end());
  EXPECT_EQ(
      *busy,
      json({{"id", "second"},
            {"error", {{"code", "BUSY"}, {"message", "Native speech is already working."}}}}));
  EXPECT_EQ(replies.back()["result"]["state"], "ready");
  // Once answered, the next long command is accepted at once.
  process.send({{"id", "third"}, {"command", "install"}, {"languages", {"fr"}}});
  std::optional<json> third = process.next();
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)["id"], "third");
  EXPECT_EQ((*third)["result"]["state"], "ready");
  EXPECT_EQ(process.finish().err, "");
}

TEST(SpeechInstall, EndOfInputCancelsTheDownloadAndReleasesTheReservation) {
  Scenario scenario(world({{"steps", {{0, 0.1}, {20000, 1.0}}}}));
  SpeechProcess process(scenario.env());
  process.send(installEn());
  ASSERT_TRUE(process.next());
  auto start = std::chrono::steady_clock::now();
  SpeechProcess::Ending ending = process.finish();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(ending.err, "");
  auto names = scenario.callNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "progressCancel en-US"), names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), "release en-US"), 1);
  EXPECT_TRUE(reservedAfter(scenario).empty());
}

}  // namespace
}  // namespace speechtest
