// "transcribe" end to end: the checks in their order, the audio limits, the
// joined and trimmed text, timings, and failures of the recogniser.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "speech_process.h"

namespace speechtest {
namespace {

json world(json transcription = json::object()) {
  json w = json::parse(R"({
    "supportedLocales": ["en-US", "fr-FR"],
    "equivalents": {"en": "en-US", "french": "fr-FR"},
    "installed": ["fr-FR"]
  })");
  w["transcription"] = std::move(transcription);
  return w;
}

json transcribe(const json& filePath, const json& languages = {"french"},
                const std::string& id = "t") {
  json r = {{"id", id}, {"command", "transcribe"}, {"languages", languages}};
  if (!filePath.is_null()) r["filePath"] = filePath;
  return r;
}

json only(const Scenario& scenario, const json& request) {
  std::vector<json> replies = exchange(scenario, {request}, 1);
  return replies.empty() ? json() : replies[0];
}

json error(const char* code, const std::string& message) {
  return {{"id", "t"}, {"error", {{"code", code}, {"message", message}}}};
}

const char* kDuration = "Audio must be between zero and 30 minutes long.";
const char* kPath = "Expected an absolute audio file path.";
const char* kNotRegular = "The audio file is not a regular file.";

TEST(SpeechTranscribe, ErrorsAsATable) {
  Scenario scenario(world());
  const std::string good = scenario.wav("good.wav", 1600, 16000);
  const std::string empty = scenario.wav("empty.wav", 0, 16000);
  const std::string longest = scenario.wav("longest.wav", 1800 * 8, 8);
  const std::string tooLong = scenario.wav("too-long.wav", 1800 * 8 + 1, 8);
  const std::string notAudio = (scenario.dir() / "notes.txt").string();
  std::ofstream(notAudio) << "not audio at all";
  struct Case {
    const char* name;
    json request;
    json reply;  // null: a transcript
  };
  const Case cases[] = {
      {"not ready before the path check", transcribe("relative.wav", {"en"}),
       error("MODEL_NOT_READY", "Set up the native speech model before transcribing.")},
      {"unsupported language before the path check", transcribe(nullptr, {"xx"}),
       error("MODEL_NOT_READY", "Apple speech does not support the selected language.")},
      {"no language", transcribe(good, json::array()),
       error("MODEL_NOT_READY", "Native transcription supports one selected language at a time.")},
      {"relative path", transcribe("good.wav"), error("INVALID_AUDIO", kPath)},
      {"empty path", transcribe(""), error("INVALID_AUDIO", kPath)},
      // The NUL would cut the path to good.wav, another file than the one named.
      {"escaped NUL in the path", transcribe(good + std::string(1, '\0') + ".txt"),
       error("INVALID_AUDIO", kPath)},
      {"a directory", transcribe(scenario.dir().string()),
       error("NATIVE_SPEECH_ERROR", kNotRegular)},
      {"no path", transcribe(nullptr), error("INVALID_AUDIO", kPath)},
      {"missing file", transcribe("/nonexistent/dir/x.wav"),
       error("NATIVE_SPEECH_ERROR", "System error : No such file or directory.")},
      {"not an audio file", transcribe(notAudio), json()},
      {"zero frames", transcribe(empty), error("INVALID_AUDIO", kDuration)},
      {"one frame past 1800 s", transcribe(tooLong), error("INVALID_AUDIO", kDuration)},
      {"exactly 1800 s", transcribe(longest), json()},
      {"a short file", transcribe(good), json()},
  };
  for (const auto& c : cases) {
    json reply = only(scenario, c.request);
    if (std::string(c.name) == "not an audio file") {
      EXPECT_EQ(reply["error"]["code"], "NATIVE_SPEECH_ERROR") << reply;
      EXPECT_FALSE(reply["error"]["message"].get<std::string>().empty());
    } else if (c.reply.is_null()) {
      EXPECT_EQ(reply["result"]["text"], "") << c.name << reply;
      EXPECT_EQ(reply["result"]["locale"], "fr-FR") << c.name;
    } else {
      EXPECT_EQ(reply, c.reply) << c.name;
    }
  }
}

// Opening a FIFO would wait for a writer for ever and leave the service busy.
TEST(SpeechTranscribe, AFifoIsRefusedAtOnceAndTheNextTranscribeWorks) {
  Scenario scenario(world({{"results", {"Ok."}}}));
  const std::string fifo = (scenario.dir() / "audio.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  SpeechProcess process(scenario.env());
  process.send(transcribe(fifo, {"french"}, "fifo"));
  EXPECT_EQ(process.next(),
            json({{"id", "fifo"},
                  {"error", {{"code", "NATIVE_SPEECH_ERROR"}, {"message", kNotRegular}}}}));
  process.send(transcribe(scenario.wav("a.wav", 1600, 16000)));
  std::optional<json> next = process.next();
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["result"]["text"], "Ok.") << *next;
  SpeechProcess::Ending ending = process.finish();
  EXPECT_EQ(ending.exitStatus, 0);
}

TEST(SpeechTranscribe, ResultsJoinedWithoutSpacesAndTrimmedAtTheEnds) {
  Scenario scenario(
      world({{"results", {"\n  Bonjour", ",", " le  monde", ".\u00a0\n "}}, {"resultDelayMs", 5}}));
  json reply = only(scenario, transcribe(scenario.wav("a.wav", 8000, 16000)));
  EXPECT_EQ(reply["result"]["text"], "Bonjour, le  monde.");
  // The resolved locale, not the parent's text.
  EXPECT_EQ(reply["result"]["locale"], "fr-FR");
  EXPECT_EQ(reply["result"]["backend"], "apple");
  const json& t = reply["result"]["timings"];
  double prepare = t["prepareMs"], recognition = t["recognitionMs"], total = t["totalMs"];
  EXPECT_GE(prepare, 0);
  EXPECT_GE(recognition, 20.0 * 0.9);  // four results, 5 ms apart
  EXPECT_NEAR(prepare + recognition, total, 1e-6);
  EXPECT_LT(total, 5000);  // milliseconds, not seconds or microseconds
}

TEST(SpeechTranscribe, ResultsByFileAndAnEmptySequence) {
  json byFile = {{"quiet.wav", {{"results", json::array()}}},
                 {"named.wav", {{"results", {"Named."}}}}};
  Scenario scenario(world({{"results", {"Any file."}}, {"byFile", byFile}}));
  EXPECT_EQ(only(scenario, transcribe(scenario.wav("quiet.wav", 100, 16000)))["result"]["text"],
            "");
  EXPECT_EQ(only(scenario, transcribe(scenario.wav("named.wav", 100, 16000)))["result"]["text"],
            "Named.");
  EXPECT_EQ(only(scenario, transcribe(scenario.wav("other.wav", 100, 16000)))["result"]["text"],
            "Any file.");
}

TEST(SpeechTranscribe, RecogniserFailuresAsATable) {
  struct Case {
    const char* name;
    json transcription;
    json error;
    bool analysisFails = true;  // else the reply fails after a finished analysis
  };
  const std::string chunk(100000, 'a');
  json eight = json::array(), nine = json::array();
  for (int i = 0; i < 8; ++i) eight.push_back(chunk);
  nine = eight;
  nine.push_back("b");
  const Case cases[] = {
      {"no audio format",
       {{"bestFormat", false}},
       {{"code", "MODEL_NOT_READY"},
        {"message", "Apple's speech model is unavailable. Please retry setup."}}},
      {"preparation fails",
       {{"prepareError", "The model could not be loaded."}},
       {{"code", "NATIVE_SPEECH_ERROR"}, {"message", "The model could not be loaded."}}},
      {"recognition fails",
       {{"results", {"Half a"}}, {"fail", "Recognition failed."}},
       {{"code", "NATIVE_SPEECH_ERROR"}, {"message", "Recognition failed."}}},
      {"output over the limit",
       {{"results", nine}},
       {{"code", "OUTPUT_TOO_LARGE"}, {"message", "Speech output exceeded the limit."}}},
      {"output at the limit", {{"results", eight}}, nullptr},
      // Within the text limit, but six bytes a character on the wire: past
      // the reply limit.
      {"reply over the line limit",
       {{"results", {std::string(200000, '\x01')}}},
       {{"code", "OUTPUT_TOO_LARGE"}, {"message", "Speech output exceeded the limit."}},
       false},
  };
  for (const auto& c : cases) {
    Scenario scenario(world(c.transcription));
    json reply = only(scenario, transcribe(scenario.wav("a.wav", 1600, 16000)));
    if (c.error.is_null()) {
      EXPECT_EQ(reply["result"]["text"].get<std::string>().size(), 800000u) << c.name;
      continue;
    }
    EXPECT_EQ(reply, json({{"id", "t"}, {"error", c.error}})) << c.name;
    auto names = scenario.callNames();
    auto analyze = std::find(names.begin(), names.end(), "analyze fr-FR");
    if (c.analysisFails && analyze != names.end()) {
      // The analyzer was stopped (before the error reply: the process ends
      // only after that reply was read).
      EXPECT_NE(std::find(analyze, names.end(), "cancelAndFinishNow fr-FR"), names.end()) << c.name;
    }
  }
}

TEST(SpeechTranscribe, TheAudioFileIsOnlyRead) {
  Scenario scenario(world({{"results", {"Ok."}}}));
  const std::string path = scenario.wav("a.wav", 1600, 16000);
  const auto before = std::filesystem::last_write_time(path);
  const std::string content = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(only(scenario, transcribe(path))["result"]["text"], "Ok.");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

}  // namespace
}  // namespace speechtest
