// End-to-end tests of build/bin/orvane-speech on the whisper engine. The
// models come from the hub once per build tree (the WhisperTestModels
// fixture: tiny English-only and tiny multilingual); installs run against a
// mirror on 127.0.0.1 that serves those same files; real read speech comes
// from the pocketsphinx-testdata package's LibriVox recordings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/models/testing/http_server.h"
#include "engine/whisper/catalogue.h"
#include "speech_process.h"
#include "testing/speech_testing.h"

// A sanitizer build runs the recogniser many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif
#ifndef UNDER_SANITIZER
#define UNDER_SANITIZER 0
#endif
// How many times longer recognition may take here.
constexpr int kSlowdown = UNDER_SANITIZER ? 20 : 1;

namespace whispertest {
namespace {
namespace fs = std::filesystem;
using namespace speechtest;
using speech::models::testing::LocalHttpServer;
using speech::testing::editDistance;
using speech::testing::libriVox;
using speech::testing::readWav;
using speech::testing::writeWav;
using Clock = std::chrono::steady_clock;

const fs::path kModels = WHISPER_TEST_MODELS;  // XDG_DATA_HOME of the fixture

const speech::models::HubModel& tinyEnglish() {
  return speech::whisper::catalogueModel("en", speech::whisper::ModelSize::tiny);
}
fs::path installedModel(const speech::models::HubModel& model) {
  return kModels / "orvane-speech" / "models" / model.directoryName();
}
bool haveModels() {
  for (const auto* m :
       {&tinyEnglish(), &speech::whisper::catalogueModel("de", speech::whisper::ModelSize::tiny)}) {
    if (!fs::exists(installedModel(*m) / "model.safetensors")) return false;
  }
  return true;
}

#define NEEDS_MODELS()                            \
  if (!haveModels())                              \
  GTEST_SKIP() << "no test models in " << kModels \
               << ": the WhisperTestModels fixture could not download them from the hub"
#define NEEDS_RECOGNITION() NEEDS_MODELS()

// A temporary directory for a fresh store and audio files.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "whisper-e2e-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  fs::path store() const { return dir_ / "orvane-speech"; }

 private:
  fs::path dir_;
};

std::map<std::string, std::string> modelEnv(const fs::path& xdg = kModels) {
  return {{"XDG_DATA_HOME", xdg.string()}, {"ORVANE_SPEECH_MODEL_SIZE", "tiny"}};
}

json status(const std::string& id, const std::string& language) {
  return {{"id", id}, {"command", "status"}, {"languages", {language}}};
}
json install(const std::string& id, const std::string& language) {
  return {{"id", id}, {"command", "install"}, {"languages", {language}}};
}
json transcribe(const std::string& id, const std::string& path, const std::string& language) {
  return {{"id", id}, {"command", "transcribe"}, {"languages", {language}}, {"filePath", path}};
}

// The mirror's paths for the files of `model`, with the bytes of the
// fixture's copy (or `changes` by file name).
std::map<std::string, std::string> mirrorFiles(
    const speech::models::HubModel& model, const std::map<std::string, std::string>& changes = {}) {
  std::map<std::string, std::string> files;
  for (const speech::models::HubFile& file : model.files) {
    auto change = changes.find(file.name);
    files["/" + model.repo + "/resolve/" + model.commit + "/" + file.name] =
        change != changes.end()
            ? change->second
            : speech::models::testing::readFile(installedModel(model) / file.name);
  }
  return files;
}

void expectNothingHalfInstalled(const Scratch& scratch) {
  const fs::path models = scratch.store() / "models";
  EXPECT_FALSE(fs::exists(models / tinyEnglish().directoryName()));
  std::error_code ec;
  for (fs::directory_iterator it(models, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    EXPECT_TRUE(name.starts_with(".lock-") || name.starts_with(".partial-")) << name;
  }
}

// Lower-case words without punctuation; "mr" spelled out as the
// references do.
std::vector<std::string> words(const std::string& text) {
  return speech::testing::words(text, {{"mr", "mister"}});
}

std::string transcribeOnce(const std::string& path, const std::string& language,
                           std::chrono::milliseconds timeout = 120000ms * kSlowdown) {
  SpeechProcess process(modelEnv(), ORVANE_SPEECH_BIN);
  process.send(transcribe("t", path, language));
  std::optional<json> reply = process.next(timeout);
  if (!reply || !reply->contains("result")) {
    ADD_FAILURE() << (reply ? reply->dump() : "no reply");
    return "";
  }
  expectCleanEnd(process);
  return (*reply)["result"]["text"];
}

TEST(WhisperInstall, FromAMirrorWithRisingProgressThenReady) {
  NEEDS_MODELS();
  Scratch scratch;
  LocalHttpServer mirror(mirrorFiles(tinyEnglish()), true, 1 << 20, 15ms);  // about 2 s
  std::map<std::string, std::string> env = modelEnv(scratch.dir());
  env["HF_ENDPOINT"] = mirror.origin();
  SpeechProcess process(env, ORVANE_SPEECH_BIN);
  process.send(install("i", "en-GB"));
  std::vector<json> replies = untilFinal(process, "i", 60000ms);
  ASSERT_GE(replies.size(), 3u);
  const json& final = replies.back();
  EXPECT_EQ(final["result"]["state"], "ready") << final.dump();
  EXPECT_EQ(final["result"]["locale"], "en");
  double last = 0;
  bool midway = false;
  for (std::size_t i = 0; i + 1 < replies.size(); ++i) {
    EXPECT_EQ(replies[i]["event"], "progress");
    const double p = replies[i]["result"].value("progress", 0.0);
    EXPECT_GE(p, last);
    EXPECT_LT(p, 1.0);
    midway = midway || (p > 0.1 && p < 0.9);
    last = p;
  }
  EXPECT_TRUE(midway) << "progress counts bytes, not files";
  // Every file came from the mirror, and the model is the hub's.
  EXPECT_EQ(mirror.requests().size(), tinyEnglish().files.size());
  for (const speech::models::HubFile& file : tinyEnglish().files) {
    EXPECT_EQ(fs::file_size(scratch.store() / "models" / tinyEnglish().directoryName() / file.name),
              static_cast<std::uintmax_t>(file.size));
  }
  process.send(status("s", "en-US"));
  std::optional<json> after = process.next();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["result"]["state"], "ready");
  EXPECT_EQ((*after)["result"]["locale"], "en");
  expectCleanEnd(process);
}

TEST(WhisperInstall, ACancelledDownloadResumesFromWhatArrived) {
  NEEDS_MODELS();
  Scratch scratch;
  std::map<std::string, std::string> env = modelEnv(scratch.dir());
  {
    LocalHttpServer slow(mirrorFiles(tinyEnglish()), true, 256 * 1024, 20ms);  // 12 s in full
    env["HF_ENDPOINT"] = slow.origin();
    SpeechProcess process(env, ORVANE_SPEECH_BIN);
    process.send(install("i", "en"));
    double progress = 0;
    while (progress < 0.2) {
      std::optional<json> r = process.next(10000ms);
      ASSERT_TRUE(r && r->contains("event")) << (r ? r->dump() : "no reply");
      progress = (*r)["result"].value("progress", 0.0);
    }
    process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "i"}});
    std::vector<json> replies = untilFinal(process, "i", 60000ms);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back()["error"]["code"], "CANCELLED") << replies.back().dump();
    expectCleanEnd(process);
    expectNothingHalfInstalled(scratch);
  }
  LocalHttpServer mirror(mirrorFiles(tinyEnglish()));
  env["HF_ENDPOINT"] = mirror.origin();
  SpeechProcess process(env, ORVANE_SPEECH_BIN);
  process.send(install("i", "en"));
  std::vector<json> replies = untilFinal(process, "i", 60000ms);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back()["result"]["state"], "ready") << replies.back().dump();
  // Only the weights were asked for again, from past the bytes that arrived.
  std::vector<std::string> asked = mirror.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].find("/model.safetensors ") != std::string::npos) << asked[0];
  EXPECT_GT(std::stoll(asked[0].substr(asked[0].rfind(' ') + 1)), 0) << asked[0];
  expectCleanEnd(process);
}

TEST(WhisperInstall, ADamagedDownloadInstallsNothing) {
  NEEDS_MODELS();
  const std::string weights =
      speech::models::testing::readFile(installedModel(tinyEnglish()) / "model.safetensors");
  std::string flipped = weights;
  flipped[weights.size() / 2] ^= 0x40;
  struct Case {
    std::string name, bytes, message;
  } cases[] = {
      {"longer", weights + "!", "A model file is larger than the catalogue says."},
      {"shorter", weights.substr(0, weights.size() - 8),
       "A model file is smaller than the catalogue says."},
      {"flipped", flipped, "A model file does not match its checksum."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    LocalHttpServer mirror(mirrorFiles(tinyEnglish(), {{"model.safetensors", c.bytes}}));
    std::map<std::string, std::string> env = modelEnv(scratch.dir());
    env["HF_ENDPOINT"] = mirror.origin();
    SpeechProcess process(env, ORVANE_SPEECH_BIN);
    process.send(install("i", "en"));
    std::vector<json> replies = untilFinal(process, "i", 60000ms);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(
        replies.back(),
        json({{"id", "i"}, {"error", {{"code", "NATIVE_SPEECH_ERROR"}, {"message", c.message}}}}));
    process.send(status("s", "en"));
    std::optional<json> after = process.next();
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["result"]["state"], "needs-download");
    expectCleanEnd(process);
    expectNothingHalfInstalled(scratch);
  }
}

TEST(WhisperInstall, AModelPutInPlaceByHandCountsAsInstalledAndOneModelServesManyLocales) {
  NEEDS_MODELS();
  Scratch scratch;
  const fs::path byHand = scratch.store() / "models" / "en";
  fs::create_directories(byHand);
  for (const std::string& name : speech::whisper::modelFiles())
    fs::create_symlink(installedModel(tinyEnglish()) / name, byHand / name);
  SpeechProcess process(modelEnv(scratch.dir()), ORVANE_SPEECH_BIN);
  process.send(status("a", "en-AU"));
  process.send(status("b", "de-DE"));
  std::optional<json> english = process.next();
  std::optional<json> german = process.next();
  ASSERT_TRUE(english && german);
  EXPECT_EQ((*english)["result"]["state"], "ready") << english->dump();
  EXPECT_EQ((*english)["result"]["locale"], "en");
  EXPECT_EQ((*german)["result"]["state"], "needs-download") << german->dump();
  EXPECT_EQ((*german)["result"]["locale"], "de");
  expectCleanEnd(process);

  // One multilingual model serves every language but English.
  SpeechProcess installed(modelEnv(), ORVANE_SPEECH_BIN);
  for (const auto& [text, locale] : {std::pair{"pt-BR", "pt"},
                                     {"zh-Hans", "zh"},
                                     {"zh-TW", "zh"},
                                     {"nb-NO", "no"},
                                     {"en-GB", "en"}}) {
    installed.send(status(text, text));
    std::optional<json> reply = installed.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["locale"], locale) << text;
    EXPECT_EQ((*reply)["result"]["state"], "ready") << text;
  }
  expectCleanEnd(installed);
}

TEST(WhisperTranscribe, ReadSpeechWithCapitalsAndPunctuation) {
  NEEDS_RECOGNITION();
  SpeechProcess process(modelEnv(), ORVANE_SPEECH_BIN);
  std::size_t errors = 0, total = 0;
  int i = 0;
  for (const auto& [path, reference] : libriVox()) {
    const std::string id = "t" + std::to_string(i++);
    process.send(transcribe(id, path.string(), "en-US"));
    std::optional<json> reply = process.next(60000ms * kSlowdown);
    ASSERT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");
    const json& result = (*reply)["result"];
    const std::string text = result["text"];
    EXPECT_EQ(result["locale"], "en");
    EXPECT_EQ(result["backend"], "whisper");
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
    EXPECT_TRUE(std::ispunct(static_cast<unsigned char>(text.back()))) << text;
    errors += editDistance(words(reference), words(text));
    total += words(reference).size();
    std::cout << path.filename().string() << ": " << text << "\n";
  }
  const double rate = static_cast<double>(errors) / static_cast<double>(total);
  std::cout << "word error rate " << rate << " over " << total << " words\n";
  EXPECT_LE(rate, 0.15);
  expectCleanEnd(process);
}

TEST(WhisperTranscribe, SilenceAndNoiseGiveNoText) {
  NEEDS_RECOGNITION();
  Scratch scratch;
  std::mt19937 random(3);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> silence(16000 * 8, 0.0f), hiss(16000 * 8), hum(16000 * 8);
  for (float& s : hiss) s = 0.05f * gauss(random);
  for (std::size_t i = 0; i < hum.size(); ++i)
    hum[i] =
        0.1f * std::sin(2 * M_PI * 50 * static_cast<double>(i) / 16000) + 0.005f * gauss(random);
  for (const auto& [name, samples] :
       {std::pair{"silence", silence}, {"hiss", hiss}, {"hum", hum}}) {
    EXPECT_EQ(transcribeOnce(writeWav(scratch.dir() / (std::string(name) + ".wav"), samples), "en"),
              "")
        << name;
  }
}

TEST(WhisperTranscribe, AFileGivesTheSameTextInEveryProcess) {
  NEEDS_RECOGNITION();
  const std::string path = libriVox()[0].file.string();
  const std::string first = transcribeOnce(path, "en");
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(transcribeOnce(path, "en"), first);
}

// The recordings one after the other with a second of silence between,
// repeated to `seconds`; returns the rounds.
std::size_t longRecording(const fs::path& path, double seconds) {
  std::vector<float> round;
  for (const auto& [file, text] : libriVox()) {
    std::vector<float> samples = readWav(file);
    if (samples.empty()) throw std::runtime_error("cannot read " + file.string());
    round.insert(round.end(), samples.begin(), samples.end());
    round.insert(round.end(), 16000, 0.0f);
  }
  std::vector<float> all;
  std::size_t rounds = 0;
  while (all.size() + round.size() <= static_cast<std::size_t>(seconds * 16000)) {
    all.insert(all.end(), round.begin(), round.end());
    ++rounds;
  }
  all.resize(static_cast<std::size_t>(seconds * 16000), 0.0f);
  writeWav(path, all);
  return rounds;
}

TEST(WhisperTranscribe, CancelEndsATranscriptionWithin100Milliseconds) {
  NEEDS_RECOGNITION();
  Scratch scratch;
  const fs::path path = scratch.dir() / "long.wav";
  longRecording(path, 300);
  SpeechProcess process(modelEnv(), ORVANE_SPEECH_BIN);
  process.send(transcribe("t", path.string(), "en"));
  // Well into the recogniser: loading takes about a second, and the 300 s of
  // audio take many seconds more even under a sanitizer.
  std::this_thread::sleep_for(UNDER_SANITIZER ? 4s : 2s);
  const Clock::time_point sent = Clock::now();
  process.send({{"id", "c"}, {"command", "cancel"}, {"targetId", "t"}});
  std::optional<json> reply = process.next(5000ms);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["error"]["code"], "CANCELLED") << reply->dump();
  // 100 ms, with slack for a loaded machine (and a sanitizer's slowdown).
  EXPECT_LT(took.count(), 300 * kSlowdown) << "cancel took " << took.count() << " ms";
  expectCleanEnd(process);
}

TEST(WhisperTranscribe, AHalfHourFileInConsecutiveWindowsWithoutLoops) {
  NEEDS_RECOGNITION();
  if (UNDER_SANITIZER) GTEST_SKIP() << "half an hour of audio takes too long under a sanitizer";
  Scratch scratch;
  const fs::path path = scratch.dir() / "half-hour.wav";
  const std::size_t rounds = longRecording(path, 1800);
  const std::vector<std::string> text = words(transcribeOnce(path.string(), "en", 1800000ms));
  std::size_t referenceWords = 0;
  for (const auto& [file, reference] : libriVox()) referenceWords += words(reference).size();
  // Every round is heard, and none is repeated past its count.
  const std::size_t heard =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), "dashwood"));
  EXPECT_GE(heard, rounds * 9 / 10);
  EXPECT_LE(heard, rounds);
  EXPECT_LE(text.size(), rounds * referenceWords * 11 / 10);
  EXPECT_GE(text.size(), rounds * referenceWords * 8 / 10);
}

TEST(WhisperTranscribe, SeveralLocalesEachInItsOwnLanguage) {
  NEEDS_RECOGNITION();
  Scratch scratch;
  const std::string wav = (scratch.dir() / "de.wav").string();
  const std::string voice = (scratch.dir() / "de-voice.wav").string();
  const std::string command = "espeak-ng -v de -w '" + voice +
                              "' 'Guten Morgen. Das Wetter ist heute sehr schön.' && sox '" +
                              voice + "' -r 16000 -c 1 -b 16 '" + wav + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  SpeechProcess process(modelEnv(), ORVANE_SPEECH_BIN);
  process.send(transcribe("de", wav, "de-DE"));
  std::optional<json> german = process.next(60000ms * kSlowdown);
  ASSERT_TRUE(german && german->contains("result")) << (german ? german->dump() : "no reply");
  EXPECT_EQ((*german)["result"]["locale"], "de");
  const std::vector<std::string> heard = words((*german)["result"]["text"]);
  // Synthetic speech and the smallest model: the plainest words.
  for (const char* word : {"guten", "morgen", "heute"})
    EXPECT_NE(std::find(heard.begin(), heard.end(), word), heard.end()) << german->dump();
  // English in the same process, from its English-only model.
  process.send(transcribe("en", libriVox()[4].file.string(), "en-GB"));
  std::optional<json> english = process.next(60000ms * kSlowdown);
  ASSERT_TRUE(english && english->contains("result")) << (english ? english->dump() : "no reply");
  EXPECT_EQ((*english)["result"]["locale"], "en");
  EXPECT_EQ((*english)["result"]["text"], "He might even have been made amiable himself.");
  expectCleanEnd(process);
}

TEST(WhisperTranscribe, AReadyStatusWarmsTheModelWithoutOutput) {
  NEEDS_RECOGNITION();
  SpeechProcess process(modelEnv(), ORVANE_SPEECH_BIN);
  const Clock::time_point asked = Clock::now();
  process.send(status("s", "en"));
  std::optional<json> reply = process.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["result"]["state"], "ready");
  EXPECT_LT(Clock::now() - asked, 2s * kSlowdown) << "status waits for no load";
  std::this_thread::sleep_for(3s);
  process.send(transcribe("t", libriVox()[1].file.string(), "en"));
  std::optional<json> text = process.next(60000ms * kSlowdown);
  ASSERT_TRUE(text && text->contains("result")) << (text ? text->dump() : "no reply");
  EXPECT_FALSE((*text)["result"]["text"].get<std::string>().empty());
  expectCleanEnd(process);
}

}  // namespace
}  // namespace whispertest
