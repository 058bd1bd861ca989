// The service end to end: one long command at a time, refusals that leave the
// running command alone, cancellation, and locale reservations.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "speech_process.h"

namespace speechtest {
namespace {

// Transcription results arrive slowly, so that a command is still running
// when the next requests come in.
json slowWorld() {
  return json::parse(R"({
    "supportedLocales": ["en-US", "fr-FR", "de-DE", "it-IT"],
    "installed": ["en-US", "fr-FR", "de-DE", "it-IT"],
    "transcription": {"results": ["One", " two", " three"], "resultDelayMs": 400}
  })");
}

json transcribe(const std::string& id, const std::string& path,
                const std::string& language = "en-US") {
  return {{"id", id}, {"command", "transcribe"}, {"languages", {language}}, {"filePath", path}};
}

const json kCancelled = {{"code", "CANCELLED"}, {"message", "Native speech was cancelled."}};
const json kBusy = {{"code", "BUSY"}, {"message", "Native speech is already working."}};

std::vector<std::string> reservedIn(const Scenario& scenario) {
  std::ifstream in(scenario.statePath());
  return json::parse(in)["reserved"].get<std::vector<std::string>>();
}

template <typename Names>
long countOf(const Names& names, const std::string& name) {
  return std::count(names.begin(), names.end(), name);
}

TEST(SpeechService, RefusalWithTheRunningIdLeavesTheCommandTracked) {
  Scenario scenario(slowWorld());
  SpeechProcess process(scenario.env());
  process.send(transcribe("job", scenario.wav("a.wav", 1600, 16000)));
  // Same id as the running command: refused, and nothing else changes.
  process.send({{"id", "job"}, {"command", "install"}, {"languages", {"en-US"}}});
  std::optional<json> busy = process.next();
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, json({{"id", "job"}, {"error", kBusy}}));
  process.send({{"id", "job"}, {"command", "nonsense"}});
  std::optional<json> invalid = process.next();
  ASSERT_TRUE(invalid);
  EXPECT_EQ((*invalid)["error"]["code"], "INVALID_REQUEST");
  // Still one long command at a time...
  process.send(transcribe("other", scenario.wav("b.wav", 1600, 16000)));
  std::optional<json> busyOther = process.next();
  ASSERT_TRUE(busyOther);
  EXPECT_EQ(*busyOther, json({{"id", "other"}, {"error", kBusy}}));
  // ...and the running command can still be cancelled.
  process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "job"}});
  std::optional<json> cancelled = process.next();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, json({{"id", "job"}, {"error", kCancelled}}));
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.restOfOutput, "");
  EXPECT_EQ(ending.err, "");
  EXPECT_LE(countOf(scenario.callNames(), "analyze en-US"), 1);
}

TEST(SpeechService, CancelDuringRecognitionAnswersCancelledOnly) {
  Scenario scenario(slowWorld());
  SpeechProcess process(scenario.env());
  process.send(transcribe("job", scenario.wav("a.wav", 1600, 16000)));
  process.send({{"id", "s"}, {"command", "status"}, {"languages", {"en-US"}}});
  ASSERT_TRUE(process.next());  // served while the transcription runs
  process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "job"}});
  std::optional<json> reply = process.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, json({{"id", "job"}, {"error", kCancelled}}));
  EXPECT_FALSE(process.next(300ms));
  // A new long command is accepted once the cancelled one has answered.
  process.send({{"id", "s2"}, {"command", "install"}, {"languages", {"en-US"}}});
  std::optional<json> next = process.next();
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["result"]["state"], "ready");
  EXPECT_EQ(process.finish().err, "");
}

TEST(SpeechService, CancelForAnotherCommandChangesNothing) {
  Scenario scenario(slowWorld());
  SpeechProcess process(scenario.env());
  process.send(transcribe("job", scenario.wav("a.wav", 1600, 16000)));
  process.send({{"id", "c1"}, {"command", "cancel"}, {"targetId", "someone-else"}});
  process.send({{"id", "c2"}, {"command", "cancel"}});
  process.send({{"id", "i"}, {"command", "install"}, {"languages", {"en-US"}}});
  std::optional<json> busy = process.next();
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, json({{"id", "i"}, {"error", kBusy}}));
  std::optional<json> result = process.next();
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["id"], "job");
  EXPECT_EQ((*result)["result"]["text"], "One two three");
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.restOfOutput, "");
  EXPECT_EQ(ending.err, "");
}

TEST(SpeechService, CancelWhileIdleSendsNothing) {
  Scenario scenario(slowWorld());
  std::vector<json> replies = exchange(scenario,
                                       {{{"id", "c"}, {"command", "cancel"}},
                                        {{"id", "c2"}, {"command", "cancel"}, {"targetId", "x"}},
                                        {{"id", "s"}, {"command", "status"}}},
                                       1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["id"], "s");
}

TEST(SpeechService, ReservationsFollowTheLocaleInUse) {
  json w = slowWorld();
  w["transcription"]["resultDelayMs"] = 0;
  w["installed"] = {"fr-FR"};
  w["install"] = {{"en-US", {{"steps", {{0, 1.0}}}}}, {"de-DE", {{"steps", {{0, 1.0}}}}}};
  Scenario scenario(w);
  const std::string audio = scenario.wav("a.wav", 1600, 16000);
  SpeechProcess process(scenario.env());
  auto finalOf = [&](const json& request) {
    process.send(request);
    while (std::optional<json> r = process.next()) {
      if (!r->contains("event")) return *r;
    }
    return json();
  };
  auto callsSince = [&](std::size_t from) {
    auto names = scenario.callNames();
    std::vector<std::string> out;
    for (std::size_t k = from; k < names.size(); ++k) {
      if (names[k].rfind("reserve", 0) == 0 || names[k].rfind("release", 0) == 0)
        out.push_back(names[k]);
    }
    return out;
  };
  // The first install reserves its locale.
  EXPECT_EQ(
      finalOf({{"id", "1"}, {"command", "install"}, {"languages", {"en-US"}}})["result"]["state"],
      "ready");
  EXPECT_EQ(callsSince(0), (std::vector<std::string>{"reservedLocales", "reserve en-US"}));
  EXPECT_EQ(reservedIn(scenario), std::vector<std::string>{"en-US"});
  // Transcribing in it changes nothing.
  std::size_t mark = scenario.callNames().size();
  EXPECT_EQ(finalOf(transcribe("2", audio))["result"]["locale"], "en-US");
  EXPECT_EQ(callsSince(mark), std::vector<std::string>{"reservedLocales"});
  // A second locale: the first is given back, then the second reserved.
  mark = scenario.callNames().size();
  EXPECT_EQ(
      finalOf({{"id", "3"}, {"command", "install"}, {"languages", {"de-DE"}}})["result"]["state"],
      "ready");
  EXPECT_EQ(callsSince(mark),
            (std::vector<std::string>{"release en-US", "reservedLocales", "reserve de-DE"}));
  EXPECT_EQ(reservedIn(scenario), std::vector<std::string>{"de-DE"});
  // The end of input gives back the one locale still owned, once.
  mark = scenario.callNames().size();
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(ending.err, "");
  EXPECT_EQ(callsSince(mark), std::vector<std::string>{"release de-DE"});
  EXPECT_TRUE(reservedIn(scenario).empty());
}

TEST(SpeechService, ReservationMadeBeforeTheProcessIsNeverReleased) {
  json w = slowWorld();
  w["transcription"]["resultDelayMs"] = 0;
  w["reserved"] = {"fr-FR"};
  Scenario scenario(w);
  std::vector<json> replies =
      exchange(scenario, {transcribe("t", scenario.wav("a.wav", 1600, 16000), "fr-FR")}, 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["result"]["locale"], "fr-FR");
  auto names = scenario.callNames();
  EXPECT_EQ(countOf(names, "reserve fr-FR"), 0);
  EXPECT_EQ(countOf(names, "release fr-FR"), 0);
  EXPECT_EQ(reservedIn(scenario), std::vector<std::string>{"fr-FR"});
}

TEST(SpeechService, RefusedReservationAfterReleasingTheOwnedOne) {
  json w = slowWorld();
  w["transcription"]["resultDelayMs"] = 0;
  w["reserve"] = {{"it-IT", false}};
  Scenario scenario(w);
  const std::string audio = scenario.wav("a.wav", 1600, 16000);
  SpeechProcess process(scenario.env());
  process.send(transcribe("1", audio, "de-DE"));
  ASSERT_TRUE(process.next());
  process.send(transcribe("2", audio, "it-IT"));
  std::optional<json> refused = process.next();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, json({{"id", "2"},
                            {"error",
                             {{"code", "RESERVATION_FAILED"},
                              {"message", "No Apple speech model reservation is available."}}}}));
  EXPECT_TRUE(reservedIn(scenario).empty());
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.err, "");
  auto names = scenario.callNames();
  EXPECT_EQ(countOf(names, "release de-DE"), 1);
  EXPECT_EQ(countOf(names, "release it-IT"), 0);
}

TEST(SpeechService, AReservationGrantedDuringShutdownIsGivenBack) {
  json w = slowWorld();
  w["reserve"] = {{"en-US", {{"delayMs", 600}}}};
  Scenario scenario(w);
  SpeechProcess process(scenario.env());
  process.send(transcribe("1", scenario.wav("a.wav", 1600, 16000)));
  // The input ends while the platform is still answering the reservation.
  for (int i = 0; i < 500 && countOf(scenario.callNames(), "reserve en-US") == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(countOf(scenario.callNames(), "reserve en-US"), 1);
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(ending.err, "");
  EXPECT_TRUE(reservedIn(scenario).empty());
  EXPECT_EQ(countOf(scenario.callNames(), "release en-US"), 1);
}

// The platform takes 20 s to answer a reservation (its grant stands at
// once): the end of input stops the wait, the cancelled command's reply is
// written before the process ends, and the grant is given back, well within
// the one deadline of the shutdown (10 s).
TEST(SpeechService, AnEndOfInputDuringASlowReservationEndsInBoundedTime) {
  json w = slowWorld();
  w["reserve"] = {{"en-US", {{"delayMs", 20000}}}};
  Scenario scenario(w);
  SpeechProcess process(scenario.env());
  process.send(transcribe("1", scenario.wav("a.wav", 1600, 16000)));
  for (int i = 0; i < 500 && countOf(scenario.callNames(), "reserve en-US") == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(countOf(scenario.callNames(), "reserve en-US"), 1);
  const auto start = std::chrono::steady_clock::now();
  SpeechProcess::Ending ending = process.finish(30000ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(json::parse(ending.restOfOutput, nullptr, false),
            json({{"id", "1"}, {"error", kCancelled}}))
      << ending.restOfOutput;
  EXPECT_EQ(ending.err, "");
  EXPECT_TRUE(reservedIn(scenario).empty());
  EXPECT_EQ(countOf(scenario.callNames(), "release en-US"), 1);
}

TEST(SpeechService, ProtocolViolationLeavesReservationsInPlace) {
  json w = slowWorld();
  w["transcription"]["resultDelayMs"] = 0;
  Scenario scenario(w);
  SpeechProcess process(scenario.env());
  process.send(transcribe("1", scenario.wav("a.wav", 1600, 16000)));
  ASSERT_TRUE(process.next());
  process.write("{\"id\":\"\",\"command\":\"status\"}\n");
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 2);
  EXPECT_EQ(ending.restOfOutput, "");
  EXPECT_EQ(ending.err, "");
  EXPECT_EQ(reservedIn(scenario), std::vector<std::string>{"en-US"});
  EXPECT_EQ(countOf(scenario.callNames(), "release en-US"), 0);
}

}  // namespace
}  // namespace speechtest
