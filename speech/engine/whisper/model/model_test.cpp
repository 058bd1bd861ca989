// The recogniser on real models: openai/whisper-tiny.en and, for other
// languages, openai/whisper-tiny, installed from the model hub once per
// build tree by orvane-speech's own install (the WhisperTestModels fixture,
// into the store at WHISPER_TEST_MODELS). Skips when the hub could not be
// reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_mel.h"
#include "recognizer.h"
#include "testing/speech_testing.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;
using speech::testing::editDistance;
using speech::testing::readWav;
using speech::testing::words;
using Clock = std::chrono::steady_clock;

const fs::path kModel = fs::path(WHISPER_TEST_MODELS) / "openai--whisper-tiny.en";
const fs::path kMultilingual = fs::path(WHISPER_TEST_MODELS) / "openai--whisper-tiny";

class WhisperModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kModel / "model.safetensors")) return;
    recognizer_ = Recognizer::load(kModel.string(), 2).release();
    std::string pattern = (fs::temp_directory_path() / "whisper-test-XXXXXX").string();
    dir_ = new fs::path(mkdtemp(pattern.data()));
  }
  static void TearDownTestSuite() {
    delete recognizer_;
    recognizer_ = nullptr;
    if (dir_) fs::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!recognizer_)
      GTEST_SKIP() << "no model in " << kModel
                   << ": the model hub could not be reached when the tests started";
  }

  // espeak-ng speech of `text` at 16 kHz, with `pad` seconds of silence
  // after it.
  static std::vector<float> speak(const std::string& text, double pad = 0) {
    static int n = 0;
    const fs::path txt = *dir_ / ("t" + std::to_string(n) + ".txt");
    const fs::path raw = *dir_ / ("r" + std::to_string(n) + ".wav");
    const fs::path wav = *dir_ / ("s" + std::to_string(n++) + ".wav");
    std::ofstream(txt) << text;
    const std::string cmd = "espeak-ng -f '" + txt.string() + "' -w '" + raw.string() +
                            "' && sox -R '" + raw.string() + "' -r 16000 -c 1 '" + wav.string() +
                            "' pad 0 " + std::to_string(pad);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readWav(wav);
  }

  static std::vector<Segment> run(const std::vector<float>& samples, std::stop_token stop = {}) {
    std::vector<Segment> out;
    recognizer_->transcribe(samples, "en", stop, [&](const Segment& s) { out.push_back(s); });
    return out;
  }

  static std::string joined(const std::vector<Segment>& segments) {
    std::string text;
    for (const Segment& s : segments) text += (text.empty() ? "" : " ") + s.text;
    return text;
  }

  static Recognizer* recognizer_;
  static fs::path* dir_;
};

Recognizer* WhisperModel::recognizer_ = nullptr;
fs::path* WhisperModel::dir_ = nullptr;

TEST_F(WhisperModel, EnglishOnlyModelKnowsEnglishAndRefusesOtherLanguages) {
  EXPECT_TRUE(recognizer_->englishOnly());
  EXPECT_EQ(recognizer_->languages(), std::vector<std::string>{"en"});
  EXPECT_THROW(recognizer_->transcribe(std::vector<float>(16000), "de", {}, [](const Segment&) {}),
               ModelError);
  EXPECT_THROW(
      recognizer_->transcribe(std::vector<float>(1801 * 16000), "en", {}, [](const Segment&) {}),
      ModelError);
}

TEST_F(WhisperModel, BuiltFilterBankMatchesTheModelsOwn) {
  std::ifstream in(kModel / "preprocessor_config.json");
  const auto pre = nlohmann::json::parse(in);
  const std::vector<float> built = slaneyMelFilters(80);
  ASSERT_EQ(pre["mel_filters"].size(), 80u);
  for (int m = 0; m < 80; ++m)
    for (int b = 0; b < kFftBins; ++b)
      ASSERT_NEAR(built[m * kFftBins + b], pre["mel_filters"][m][b].get<float>(), 2e-6f)
          << m << " " << b;
}

TEST_F(WhisperModel, SpeechComesBackWithCapitalsAndPunctuation) {
  const std::string said = "Hello, my name is Anna. I would like to book a table for tonight.";
  const auto samples = speak(said, 0.5);
  const auto segments = run(samples);
  ASSERT_FALSE(segments.empty());
  const std::string text = joined(segments);
  EXPECT_LE(editDistance(words(said), words(text)), 1u) << text;
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[0]))) << text;
  EXPECT_NE(text.find('.'), std::string::npos) << text;
  EXPECT_NE(text.find("Anna"), std::string::npos) << text;
  const double duration = static_cast<double>(samples.size()) / 16000;
  for (const Segment& s : segments) {
    EXPECT_EQ(s.text, s.text.substr(s.text.find_first_not_of(' '))) << "untrimmed: " << s.text;
    EXPECT_LE(s.start, s.end);
    EXPECT_LE(s.end, duration + 1e-9);
  }
}

TEST_F(WhisperModel, RealReadSpeech) {
  // Short phrases read by a person, shipped by alsa-utils.
  const fs::path alsa = "/usr/share/sounds/alsa";
  if (!fs::exists(alsa / "Front_Center.wav")) GTEST_SKIP() << "alsa-utils' sounds are missing";
  size_t errors = 0, total = 0;
  std::string heard;
  for (const char* name : {"Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left",
                           "Side_Left", "Side_Right"}) {
    const fs::path wav = *dir_ / (std::string(name) + ".wav");
    const std::string cmd = "sox -R '" + (alsa / (std::string(name) + ".wav")).string() +
                            "' -r 16000 -c 1 '" + wav.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string reference = name;
    std::replace(reference.begin(), reference.end(), '_', ' ');
    const std::string text = joined(run(readWav(wav)));
    heard += text + " | ";
    errors += editDistance(words(reference), words(text));
    total += 2;
  }
  EXPECT_LE(errors, 1u) << "of " << total << " words: " << heard;
}

TEST_F(WhisperModel, SilenceAndNoiseGiveNoSegment) {
  EXPECT_TRUE(run(std::vector<float>(5 * 16000, 0.0f)).empty());
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  for (float level : {0.3f, 0.02f}) {
    std::vector<float> noise(5 * 16000);
    for (float& v : noise) v = level * gauss(rng);
    const auto segments = run(noise);
    EXPECT_TRUE(segments.empty()) << "white noise at " << level << ": " << joined(segments);
  }
  // A very quiet hum below the level gate.
  std::vector<float> hum(3 * 16000);
  for (size_t i = 0; i < hum.size(); ++i) hum[i] = 0.001f * std::sin(i * 0.04f);
  EXPECT_TRUE(run(hum).empty());
  const fs::path alsaNoise = "/usr/share/sounds/alsa/Noise.wav";
  if (fs::exists(alsaNoise)) {
    const fs::path wav = *dir_ / "noise.wav";
    ASSERT_EQ(
        std::system(("sox -R " + alsaNoise.string() + " -r 16000 -c 1 " + wav.string()).c_str()),
        0);
    const auto segments = run(readWav(wav));
    EXPECT_TRUE(segments.empty()) << joined(segments);
  }
}

TEST_F(WhisperModel, SameSamplesGiveTheSameSegments) {
  const auto samples =
      speak("The train to the city leaves from the second platform every half hour.");
  const auto first = run(samples);
  auto other = Recognizer::load(kModel.string(), 2);
  std::vector<Segment> second;
  other->transcribe(samples, "en", {}, [&](const Segment& s) { second.push_back(s); });
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].text, second[i].text);
    EXPECT_EQ(first[i].start, second[i].start);
    EXPECT_EQ(first[i].end, second[i].end);
  }
  EXPECT_EQ(joined(run(samples)), joined(first));
}

TEST_F(WhisperModel, LongAudioGivesConsecutiveSegmentsWithoutRepeats) {
  const std::string passage =
      "The weather today is bright and clear, with a gentle wind from the west. In the morning, "
      "the market opens early, and the farmers bring fresh bread, apples and cheese. Children "
      "walk to school along the river, and the old bridge creaks under their feet. At noon, the "
      "town hall bell rings twelve times. The baker closes his shop for an hour and eats his "
      "lunch in the square. In the afternoon, a train arrives from the capital, carrying "
      "letters, parcels and a few tired travellers. One of them asks for directions to the "
      "library, which stands on the hill behind the church. The librarian shows him the maps "
      "of the region and the records of the old mill. He reads until the light fades. ";
  const std::string second =
      "In the evening, the lamps are lit one by one, and the smell of soup drifts from the "
      "kitchens. The traveller finds a room at the inn, writes a short note to his family, and "
      "falls asleep to the sound of rain on the roof. The next morning he leaves before dawn, "
      "taking the northern road towards the mountains, where the snow has already begun to "
      "fall. Nobody in the town ever learns his name, but the librarian keeps his note, folded "
      "inside a book about rivers. ";
  std::vector<float> samples = speak(passage + second, 1);
  const auto more = speak(second + passage);
  samples.insert(samples.end(), more.begin(), more.end());
  const double duration = static_cast<double>(samples.size()) / 16000;
  ASSERT_GT(duration, 110);
  const auto segments = run(samples);
  ASSERT_GE(segments.size(), 8u);
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_LE(segments[i].start, segments[i].end);
    if (i > 0) {
      EXPECT_GE(segments[i].start, segments[i - 1].end - 1e-9) << i;
      EXPECT_NE(segments[i].text, segments[i - 1].text) << "repeated at " << i;
    }
  }
  EXPECT_GT(segments.back().end, duration - 10);
  const std::string reference = passage + second + second + passage;
  const auto said = words(reference);
  const double wer = static_cast<double>(editDistance(said, words(joined(segments)))) /
                     static_cast<double>(said.size());
  EXPECT_LT(wer, 0.15) << joined(segments);
}

TEST_F(WhisperModel, StopEndsTheTranscriptionPromptly) {
  std::stop_source already;
  already.request_stop();
  EXPECT_TRUE(run(speak("This is never heard."), already.get_token()).empty());

  const auto one =
      speak("Please send the report to the whole team before the meeting on Friday.", 20);
  std::vector<float> samples;
  for (int i = 0; i < 4; ++i) samples.insert(samples.end(), one.begin(), one.end());
  std::stop_source stop;
  auto done = std::async(std::launch::async, [&] { return run(samples, stop.get_token()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const auto asked = Clock::now();
  stop.request_stop();
  done.get();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
  // 100 ms is the promise; the slack is for a loaded test machine.
  EXPECT_LT(ms, 400);
}

TEST_F(WhisperModel, MultilingualModelTranscribesTheLanguageAskedFor) {
  if (!fs::exists(kMultilingual / "model.safetensors"))
    GTEST_SKIP() << "no model in " << kMultilingual << ": the model hub could not be reached";
  auto multi = Recognizer::load(kMultilingual.string(), 2);
  EXPECT_FALSE(multi->englishOnly());
  const auto languages = multi->languages();
  for (const char* code : {"en", "de", "fr", "pt", "zh", "ja", "haw"})
    EXPECT_NE(std::find(languages.begin(), languages.end(), code), languages.end()) << code;
  EXPECT_THROW(multi->transcribe(std::vector<float>(16000), "xx", {}, [](const Segment&) {}),
               ModelError);
  // German speech, asked for in German.
  const fs::path txt = *dir_ / "de.txt", raw = *dir_ / "de-raw.wav", wav = *dir_ / "de.wav";
  std::ofstream(txt) << "Guten Morgen, ich möchte gerne einen Tisch reservieren.";
  const std::string cmd = "espeak-ng -v de -f '" + txt.string() + "' -w '" + raw.string() +
                          "' && sox -R '" + raw.string() + "' -r 16000 -c 1 '" + wav.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string text;
  multi->transcribe(readWav(wav), "de", {}, [&](const Segment& s) { text += s.text; });
  EXPECT_NE(text.find("Guten Morgen"), std::string::npos) << text;
  EXPECT_NE(text.find("Tisch"), std::string::npos) << text;
}

TEST(WhisperModelLoad, MissingOrBrokenModelIsAModelError) {
  EXPECT_THROW(Recognizer::load("/nonexistent", 1), ModelError);
  if (!fs::exists(kModel / "model.safetensors")) GTEST_SKIP() << "no model in " << kModel;
  // The real weights with a broken config.
  std::string pattern = (fs::temp_directory_path() / "whisper-broken-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  for (const char* f : {"generation_config.json", "preprocessor_config.json", "tokenizer.json",
                        "vocab.json", "merges.txt", "model.safetensors"})
    fs::create_symlink(kModel / f, dir / f);
  std::ofstream(dir / "config.json") << R"({"d_model": 384})";
  EXPECT_THROW(Recognizer::load(dir.string(), 1), ModelError);
  fs::remove(dir / "config.json");
  fs::copy_file(kModel / "config.json", dir / "config.json");
  std::ofstream(dir / "config.json", std::ios::app) << "}";
  EXPECT_THROW(Recognizer::load(dir.string(), 1), ModelError);
  // A field of the wrong type.
  fs::remove(dir / "generation_config.json");
  std::ofstream(dir / "generation_config.json") << R"({"is_multilingual": "yes"})";
  fs::remove(dir / "config.json");
  fs::copy_file(kModel / "config.json", dir / "config.json");
  EXPECT_THROW(Recognizer::load(dir.string(), 1), ModelError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace speech::whisper
