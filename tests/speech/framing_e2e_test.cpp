// The request loop end to end: line framing, size limits, exit statuses.
// Without a scenario the simulated framework is unavailable, so a "status"
// is answered without any engine work worth the name.
#include <gtest/gtest.h>

#include <fstream>

#include "speech_process.h"

namespace speechtest {
namespace {

const std::map<std::string, std::string> kNoScenario = {{"ORVANE_SPEECH_SIM", ""},
                                                        {"ORVANE_SPEECH_SIM_LOG", ""}};

// A status request of exactly `bytes` bytes, padded with spaces inside the
// object.
std::string paddedStatus(const std::string& id, std::size_t bytes) {
  std::string head = R"({"id":")" + id + R"(","command":"status")";
  EXPECT_LE(head.size() + 1, bytes);
  return head + std::string(bytes - head.size() - 1, ' ') + "}";
}

std::string statusLine(const std::string& id) {
  return R"({"id":")" + id + R"(","command":"status"})";
}

std::string languagesLine(std::size_t count) {
  json languages = json::array();
  for (std::size_t i = 0; i < count; ++i) languages.push_back("en");
  return json{{"id", "l"}, {"command", "status"}, {"languages", languages}}.dump();
}

struct FramingCase {
  const char* name;
  std::string input;
  int exitStatus;
  std::vector<std::string> answeredIds;
};

TEST(SpeechFraming, LimitsAndLineEndsAsATable) {
  const std::string twoByte50(100, '\0');
  std::string fiftyTwoByte;
  for (int i = 0; i < 50; ++i) fiftyTwoByte += "\xc3\xa9";
  ASSERT_EQ(paddedStatus("a", 65536).size(), 65536u);
  const FramingCase cases[] = {
      {"line of 65536 bytes", paddedStatus("a", 65536) + "\n", 0, {"a"}},
      {"line of 65537 bytes",
       statusLine("0") + "\n" + paddedStatus("a", 65537) + "\n" + statusLine("z") + "\n",
       2,
       {"0"}},
      {"id of 100 bytes", statusLine(std::string(100, 'x')) + "\n", 0, {std::string(100, 'x')}},
      {"id of 50 two-byte characters", statusLine(fiftyTwoByte) + "\n", 0, {fiftyTwoByte}},
      {"id of 101 bytes", statusLine(std::string(101, 'x')) + "\n", 2, {}},
      {"empty id", statusLine("") + "\n", 2, {}},
      {"20 languages", languagesLine(20) + "\n", 0, {"l"}},
      {"21 languages", languagesLine(21) + "\n", 2, {}},
      {"empty line", statusLine("0") + "\n\n" + statusLine("z") + "\n", 2, {"0"}},
      {"empty line at the start", "\n" + statusLine("z") + "\n", 2, {}},
      {"line of spaces", "   \n", 2, {}},
      {"CR LF", statusLine("a") + "\r\n" + statusLine("b") + "\r\n", 0, {"a", "b"}},
      {"final line without LF", statusLine("a") + "\n" + statusLine("b"), 0, {"a"}},
      {"two requests in one write", statusLine("a") + "\n" + statusLine("b") + "\n", 0, {"a", "b"}},
      {"no input", "", 0, {}},
      {"undecodable line",
       statusLine("0") + "\n" + R"({"id":1,"command":"status"})" + "\n",
       2,
       {"0"}},
      {"raw NUL in a line",
       statusLine("0") + "\n" + statusLine("a") + std::string(1, '\0') + " not JSON ]]]\n",
       2,
       {"0"}},
      {"ignored members holding numbers past the doubles",
       R"({"id":"a","command":"status","x":1e400})"
       "\n"
       R"({"id":"b","command":"status","x":[-1e400]})"
       "\n"
       R"({"id":"c","command":"status","x":{"y":1.7976931348623159e308}})"
       "\n",
       0,
       {"a", "b", "c"}},
      {"unknown command passes the loop",
       R"({"id":"q","command":"Status"})"
       "\n",
       0,
       {"q"}},
  };
  for (const auto& c : cases) {
    Outcome run = runOnce(kNoScenario, c.input);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name;
    std::vector<std::string> ids;
    for (const json& reply : run.replies) ids.push_back(reply["id"]);
    EXPECT_EQ(ids, c.answeredIds) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST(SpeechFraming, UnterminatedInputOverTheLimitEndsAtOnce) {
  SpeechProcess process(kNoScenario);
  process.write(statusLine("a") + "\n");
  ASSERT_TRUE(process.next());
  process.write(std::string(65536, ' '));
  // Exactly at the limit: still waiting for the rest of the line.
  EXPECT_FALSE(process.next(300ms));
  process.write(" ");
  // Standard input stays open: the process ends by itself.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(process.next(5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 2);
  EXPECT_EQ(ending.restOfOutput, "");
  EXPECT_EQ(ending.err, "");
}

TEST(SpeechFraming, RequestSplitOverSeveralWrites) {
  SpeechProcess process(kNoScenario);
  const std::string line = statusLine("split") + "\n";
  process.write(line.substr(0, 5));
  EXPECT_FALSE(process.next(100ms));
  process.write(line.substr(5, 10));
  EXPECT_FALSE(process.next(100ms));
  process.write(line.substr(15));
  auto reply = process.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["id"], "split");
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(ending.err, "");
}

TEST(SpeechFraming, BelowVersion26EveryRequestGetsTheUnsupportedStatus) {
  Scenario scenario(
      json{{"osVersion", "25.6.1"}, {"supportedLocales", {"en-US"}}, {"installed", {"en-US"}}});
  Outcome run = runOnce(scenario.env(), R"({"id":"s","command":"status","languages":["en-US"]})"
                                        "\n"
                                        R"({"id":"i","command":"install","languages":["en-US"]})"
                                        "\n"
                                        R"({"id":"c","command":"cancel","targetId":"i"})"
                                        "\n"
                                        R"({"id":"x","command":"bogus"})"
                                        "\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  const json unsupported = json::parse(R"({"available":false,"supported":false,"ready":false,
      "state":"unsupported","reason":"Native speech requires macOS 26 or later.",)"
                                       R"("supportedLocales":[]})");
  ASSERT_EQ(run.replies.size(), 4u);
  const char* ids[] = {"s", "i", "c", "x"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(run.replies[i], json({{"id", ids[i]}, {"result", unsupported}}));
  }
  EXPECT_TRUE(scenario.calls().empty());
}

TEST(SpeechFraming, RealBinaryReportsRecognitionUnavailable) {
  if (std::string(SPEECH_ENGINE) != "none")
    GTEST_SKIP() << "build/bin/orvane-speech has a recogniser";
  SpeechProcess process({}, ORVANE_SPEECH_BIN);
  process.write(statusLine("a") + "\n");
  auto status = process.next();
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["result"]["available"], false);
  EXPECT_EQ((*status)["result"]["reason"],
            "Apple speech transcription is unavailable on this Mac.");
  process.write(R"({"id":"t","command":"transcribe","languages":["en"],"filePath":"/x"})"
                "\n");
  auto transcript = process.next();
  ASSERT_TRUE(transcript);
  EXPECT_EQ((*transcript)["error"]["code"], "MODEL_NOT_READY");
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(ending.err, "");
}

TEST(SpeechFraming, BrokenScenarioIsAnErrorBeforeAnyOutput) {
  Scenario scenario(json::object());
  std::ofstream(scenario.dir() / "broken.json") << R"({"available": tru})";
  Outcome run = runOnce({{"ORVANE_SPEECH_SIM", (scenario.dir() / "broken.json").string()}},
                        statusLine("a") + "\n");
  EXPECT_EQ(run.exitStatus, 70);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("broken.json"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 1"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

}  // namespace
}  // namespace speechtest
