// build/bin/orvane-speech on the pocketsphinx engine, end to end: real
// speech decoded exactly against a grammar, status from the model store and
// its catalogue, installs from a local server with progress, a checksum
// failure, a cancelled download, resampled audio, and files it cannot use.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "engine/models/download.h"
#include "engine/models/testing/http_server.h"
#include "pocketsphinx_world.h"
#include "speech_process.h"

namespace pstest {
namespace {
namespace fs = std::filesystem;
using speech::models::sha256Hex;
using speech::models::testing::LocalHttpServer;
using speechtest::expectCleanEnd;
using speechtest::SpeechProcess;
using speechtest::untilFinal;
using namespace std::chrono_literals;

#define NEEDS_WORLD(world) \
  if (!(world).missing().empty()) GTEST_SKIP() << (world).missing()

json transcribe(const std::string& id, const std::string& path,
                const std::string& language = "en-US") {
  return {{"id", id}, {"command", "transcribe"}, {"languages", {language}}, {"filePath", path}};
}

json status(const std::string& id, const std::string& language) {
  return {{"id", id}, {"command", "status"}, {"languages", {language}}};
}

json install(const std::string& id, const std::string& language) {
  return {{"id", id}, {"command", "install"}, {"languages", {language}}};
}

// An archive of a grammar model for `locale`, padded with a file of
// incompressible bytes so that a throttled download takes a while.
std::string modelArchive(const PocketsphinxWorld& world, const std::string& locale,
                         std::size_t padding) {
  std::string noise(padding, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  const fs::path path = world.dir() / (locale + ".tar.gz");
  std::vector<speech::models::testing::ArchiveEntry> entries =
      PocketsphinxWorld::modelEntries(locale, locale);
  entries.push_back(
      {speech::models::testing::ArchiveEntry::Kind::file, locale + "/padding.bin", noise, 0});
  speech::models::testing::writeArchive(path, entries);
  return speech::models::testing::readFile(path);
}

json catalogueEntry(const std::string& locale, const std::string& url, const std::string& bytes) {
  return {{"locale", locale}, {"url", url}, {"size", bytes.size()}, {"sha256", sha256Hex(bytes)}};
}

// The store holds nothing half-installed: no scratch directory, and no model
// directory for `locale`.
void expectNothingHalfInstalled(const PocketsphinxWorld& world, const std::string& locale) {
  EXPECT_FALSE(fs::exists(world.store() / "models" / locale));
  for (const auto& entry : fs::directory_iterator(world.store())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

TEST(PocketsphinxEngine, TranscribesSpokenSentencesExactlyAgainstAGrammar) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  for (std::size_t i = 0; i < kSentences.size(); ++i) {
    const std::string id = "t" + std::to_string(i);
    process.send(transcribe(id, world.speak(kSentences[i], 16000, 1, id + ".wav"), "en"));
    std::optional<json> reply = process.next(30000ms);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->contains("result")) << reply->dump();
    const json& result = (*reply)["result"];
    EXPECT_EQ(result["text"], kSentences[i]);
    EXPECT_EQ(result["locale"], "en-US");
    EXPECT_EQ(result["backend"], "pocketsphinx");
    const json& t = result["timings"];
    EXPECT_NEAR(t["prepareMs"].get<double>() + t["recognitionMs"].get<double>(),
                t["totalMs"].get<double>(), 1e-6);
  }
  expectCleanEnd(process);
}

// `sentence` spoken by a different voice through a different channel (loud,
// bass-heavy): a file whose cepstral mean is far from ordinary speech.
std::string speakDifferently(const PocketsphinxWorld& world, const std::string& sentence,
                             const std::string& name) {
  const std::string voice = (world.dir() / (name + ".voice.wav")).string();
  const std::string out = (world.dir() / name).string();
  const std::string command = "espeak-ng -v en-us+m3 -s 190 -w '" + voice + "' '" + sentence +
                              "' && sox '" + voice + "' -r 16000 -c 1 -b 16 '" + out +
                              "' bass +18 highpass 400 vol 0.5";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make speech: " + command);
  return out;
}

// The text of each file, transcribed one after the other in one process.
std::vector<std::string> transcribeInOrder(const PocketsphinxWorld& world,
                                           const std::vector<std::string>& files) {
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    process.send(transcribe("t" + std::to_string(i), files[i]));
    std::optional<json> reply = process.next(60000ms);
    if (!reply || !reply->contains("result")) {
      ADD_FAILURE() << (reply ? reply->dump() : "no reply");
      return texts;
    }
    texts.push_back((*reply)["result"]["text"]);
  }
  expectCleanEnd(process);
  return texts;
}

// The decoder starts every file from the same state: the text of a file does
// not depend on the files transcribed before it in the same process.
TEST(PocketsphinxEngine, AFileGivesTheSameTextWhateverCameBefore) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const std::string languageModelManifest =
      json{{"locale", "en-US"},
           {"acousticModel", "/usr/share/pocketsphinx/model/en-us/en-us"},
           {"dictionary", "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"},
           {"languageModel", "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin"}}
          .dump();
  const std::vector<std::string> others = {speakDifferently(world, kSentences[1], "other1.wav"),
                                           speakDifferently(world, kSentences[2], "other2.wav")};
  const std::string file = world.speak(kSentences[3], 16000, 1, "file.wav");
  for (const char* search : {"grammar", "language model"}) {
    SCOPED_TRACE(search);
    if (std::string(search) == "language model") {
      std::ofstream(world.store() / "models" / "en-US" / "manifest.json") << languageModelManifest;
    }
    std::vector<std::string> alone = transcribeInOrder(world, {file});
    std::vector<std::string> after = transcribeInOrder(world, {others[0], others[1], file});
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2], alone[0]);
    // The other files too give what they give alone.
    EXPECT_EQ(transcribeInOrder(world, {others[1]}), std::vector<std::string>{after[1]});
  }
}

// A ready status starts loading the model in the background: a transcription
// sent at once waits for that load and is exact; input that ends while a
// model warms ends the process normally, without output.
TEST(PocketsphinxEngine, WarmingAfterAReadyStatusIsSilentAndSharedWithTranscription) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const std::string file = world.speak(kSentences[2], 16000, 1, "warm.wav");
  {
    SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
    process.send(status("s", "en-US"));
    process.send(transcribe("t", file));
    std::optional<json> ready = process.next(30000ms);
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["result"]["state"], "ready");
    std::optional<json> reply = process.next(60000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["text"], kSentences[2]) << reply->dump();
    expectCleanEnd(process);
  }
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(status("s", "en-US"));
  ASSERT_TRUE(process.next(30000ms));
  expectCleanEnd(process);
}

TEST(PocketsphinxEngine, JoinsTheUtterancesOfOneFileWithASpace) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  // A grammar of single sentences matches the file only as two utterances.
  const std::string path = world.speakTwo(kSentences[0], kSentences[3], "two.wav");
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(transcribe("two", path));
  std::optional<json> reply = process.next(30000ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["result"]["text"], kSentences[0] + " " + kSentences[3]) << reply->dump();
  expectCleanEnd(process);
}

TEST(PocketsphinxEngine, ResamplesA44kStereoFile) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const std::string path = world.speak(kSentences[2], 44100, 2, "stereo.wav");
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(transcribe("s", path));
  std::optional<json> reply = process.next(30000ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["result"]["text"], kSentences[2]) << reply->dump();
  expectCleanEnd(process);
}

TEST(PocketsphinxEngine, RefusesFilesItCannotUse) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const fs::path text = world.dir() / "notes.txt";
  std::ofstream(text) << "this is not audio";
  const fs::path empty = world.dir() / "empty.wav";
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  sf_close(sf_open(empty.c_str(), SFM_WRITE, &info));

  const fs::path zeroBytes = world.dir() / "zero.wav";
  std::ofstream{zeroBytes};

  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  std::optional<json> reply;
  // libsndfile cannot read these: its own description goes to the parent.
  for (const fs::path& unreadable : {text, zeroBytes}) {
    process.send(transcribe("unreadable", unreadable.string()));
    reply = process.next(30000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"]["code"], "NATIVE_SPEECH_ERROR") << reply->dump();
    EXPECT_FALSE((*reply)["error"]["message"].get<std::string>().empty());
  }

  process.send(transcribe("empty", empty.string()));
  reply = process.next(30000ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, json({{"id", "empty"},
                          {"error",
                           {{"code", "INVALID_AUDIO"},
                            {"message", "Audio must be between zero and 30 minutes long."}}}}));
  expectCleanEnd(process);
}

TEST(PocketsphinxEngine, StatusOfInstalledInstallableAndUnknownLocales) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  world.catalogue(json::array({{{"locale", "de-DE"},
                                {"url", "https://example.invalid/de-DE.tar.gz"},
                                {"size", 10},
                                {"sha256", std::string(64, '0')}}}));
  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(status("installed", "en_US"));
  process.send(status("installable", "de"));
  process.send(status("unknown", "fr-FR"));
  const json supported = {"de-DE", "en-US"};
  EXPECT_EQ(process.next(),
            json::parse(R"({"id":"installed","result":{"available":true,"supported":true,
    "ready":true,"state":"ready","locale":"en-US",)"
                        R"("supportedLocales":["de-DE","en-US"],"progress":1}})"));
  EXPECT_EQ(process.next(),
            json::parse(R"({"id":"installable","result":{"available":true,"supported":true,
    "ready":false,"state":"needs-download","locale":"de-DE",)"
                        R"("supportedLocales":["de-DE","en-US"]}})"));
  std::optional<json> unknown = process.next();
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)["result"]["supported"], false);
  EXPECT_EQ((*unknown)["result"]["reason"],
            "Pocketsphinx speech does not support the selected language.");
  expectCleanEnd(process);
}

TEST(PocketsphinxEngine, InstallsFromALocalServerWithProgressThenTranscribes) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const std::string archive = modelArchive(world, "en-GB", 60000);
  LocalHttpServer server(archive, 400000, 50ms);  // about half a second
  world.catalogue(json::array({catalogueEntry("en-GB", server.url("/en-GB.tar.gz"), archive)}));
  const std::string speech = world.speak(kSentences[3], 16000, 1, "gb.wav");

  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(install("i", "en-GB"));
  std::vector<json> replies = untilFinal(process, "i", 30000ms);
  ASSERT_GE(replies.size(), 2u);
  const json& final = replies.back();
  EXPECT_EQ(final["result"]["state"], "ready") << final.dump();
  EXPECT_EQ(final["result"]["locale"], "en-GB");
  double last = 0;
  for (std::size_t i = 0; i + 1 < replies.size(); ++i) {
    EXPECT_EQ(replies[i]["event"], "progress");
    EXPECT_EQ(replies[i]["result"]["state"], "downloading");
    if (replies[i]["result"].contains("progress")) {
      double p = replies[i]["result"]["progress"].get<double>();
      EXPECT_GE(p, last);
      EXPECT_LE(p, 1.0);
      last = p;
    }
  }
  EXPECT_EQ(replies.front()["result"]["progress"], 0.0);

  process.send(transcribe("t", speech, "en-GB"));
  std::optional<json> reply = process.next(30000ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["result"]["text"], kSentences[3]) << reply->dump();
  EXPECT_EQ((*reply)["result"]["locale"], "en-GB");
  expectCleanEnd(process);

  // The model stays installed for the next process.
  SpeechProcess again(world.env(), ORVANE_SPEECH_BIN);
  again.send(status("s", "en-GB"));
  std::optional<json> after = again.next();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["result"]["state"], "ready");
  expectCleanEnd(again);
}

TEST(PocketsphinxEngine, AChecksumFailureInstallsNothing) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const std::string archive = modelArchive(world, "en-GB", 1000);
  LocalHttpServer server(archive);
  json entry = catalogueEntry("en-GB", server.url("/en-GB.tar.gz"), archive);
  entry["sha256"] = sha256Hex("another archive");
  world.catalogue(json::array({entry}));

  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(install("i", "en-GB"));
  std::vector<json> replies = untilFinal(process, "i", 30000ms);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back(),
            json({{"id", "i"},
                  {"error",
                   {{"code", "NATIVE_SPEECH_ERROR"},
                    {"message", "The model archive does not match its checksum."}}}}));
  process.send(status("s", "en-GB"));
  std::optional<json> after = process.next();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["result"]["state"], "needs-download");
  expectCleanEnd(process);
  expectNothingHalfInstalled(world, "en-GB");
}

TEST(PocketsphinxEngine, CancelStopsASlowDownload) {
  PocketsphinxWorld world;
  NEEDS_WORLD(world);
  const std::string archive = modelArchive(world, "en-GB", 400000);
  LocalHttpServer server(archive, 1000, 100ms);  // over a minute in full
  world.catalogue(json::array({catalogueEntry("en-GB", server.url("/en-GB.tar.gz"), archive)}));

  SpeechProcess process(world.env(), ORVANE_SPEECH_BIN);
  process.send(install("i", "en-GB"));
  std::optional<json> first = process.next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["event"], "progress");
  process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "i"}});
  std::vector<json> replies = untilFinal(process, "i", 30000ms);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(
      replies.back(),
      json({{"id", "i"},
            {"error", {{"code", "CANCELLED"}, {"message", "Native speech was cancelled."}}}}));
  expectCleanEnd(process);
  expectNothingHalfInstalled(world, "en-GB");
}

}  // namespace
}  // namespace pstest
