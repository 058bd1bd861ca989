// The recogniser's pure parts: the safetensors reader, the front end, the
// token texts and the decoding rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "decoding_rules.h"
#include "kernels.h"
#include "log_mel.h"
#include "recognizer.h"
#include "safetensors.h"
#include "tokenizer.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;

std::string withLength(const std::string& json) {
  std::string out(8, '\0');
  uint64_t n = json.size();
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + json;
}

std::string floats(const std::vector<float>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& bytes) {
    std::string pattern = (fs::temp_directory_path() / "safetensors-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    close(fd);
    path = pattern;
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { fs::remove(path); }
};

TEST(Safetensors, ReadsTensorsInPlaceAndCopiesUnalignedOnes) {
  // Header lengths 4k and 4k+1: data aligned, then not aligned for float.
  for (const std::string pad : {"", " "}) {
    std::string json =
        R"({"__metadata__":{"format":"pt"},"b":{"dtype":"F32","shape":[3],"data_offsets":[8,20]},)"
        R"("a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
    json += std::string((4 - json.size() % 4) % 4, ' ') + pad;
    TempFile file(withLength(json) + floats({1, 2}) + floats({3, 4, 5}));
    SafetensorsFile st(file.path.string());
    const Tensor b = st.get("b", {3});
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b.data[0], 3);
    EXPECT_EQ(b.data[2], 5);
    EXPECT_EQ(st.get("a").data[1], 2);
    EXPECT_FALSE(st.contains("c"));
    EXPECT_THROW(st.get("c"), ModelError);
    EXPECT_THROW(st.get("a", {3}), ModelError);
  }
}

TEST(Safetensors, RefusesOtherTypesOnGet) {
  const std::string json = R"({"h":{"dtype":"F16","shape":[2],"data_offsets":[0,4]}})";
  TempFile file(withLength(json) + std::string(4, '\0'));
  SafetensorsFile st(file.path.string());
  try {
    st.get("h");
    FAIL() << "F16 accepted";
  } catch (const ModelError& e) {
    EXPECT_NE(std::string(e.what()).find("F16"), std::string::npos);
  }
}

TEST(Safetensors, RefusesMalformedFiles) {
  const std::string data = floats({1, 2});
  const auto one = [](const std::string& entry) { return R"({"t":)" + entry + "}"; };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"shorter than the length", std::string(5, '\0')},
      {"length beyond the file", withLength("{}").substr(0, 8) + "{"},
      {"not JSON", withLength("{\"t\":") + data},
      {"not an object", withLength("[1,2]") + data},
      {"no dtype", withLength(one(R"({"shape":[2],"data_offsets":[0,8]})")) + data},
      {"unknown dtype",
       withLength(one(R"({"dtype":"F8","shape":[2],"data_offsets":[0,8]})")) + data},
      {"negative dimension",
       withLength(one(R"({"dtype":"F32","shape":[-2],"data_offsets":[0,8]})")) + data},
      {"offsets beyond the file",
       withLength(one(R"({"dtype":"F32","shape":[4],"data_offsets":[0,16]})")) + data},
      {"end before begin",
       withLength(one(R"({"dtype":"F32","shape":[0],"data_offsets":[8,4]})")) + data},
      {"size not the shape's",
       withLength(one(R"({"dtype":"F32","shape":[1],"data_offsets":[0,8]})")) + data},
      {"huge shape",
       withLength(one(R"({"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,8]})")) +
           data},
      {"overlap", withLength(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                             R"("b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})") +
                      data},
      {"hole", withLength(one(R"({"dtype":"F32","shape":[1],"data_offsets":[4,8]})")) + data},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    EXPECT_THROW(SafetensorsFile{file.path.string()}, ModelError) << c.what;
  }
  EXPECT_THROW(SafetensorsFile{"/nonexistent/model.safetensors"}, ModelError);
}

TEST(LogMel, PureToneLightsTheFilterOverItsFrequency) {
  const int mels = 80;
  const std::vector<float> filters = slaneyMelFilters(mels);
  LogMel front(filters, mels);
  // 1 s of 1 kHz, exactly bin 25 of the 400-point FFT (40 Hz a bin).
  std::vector<float> tone(kSampleRate);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / kSampleRate));
  const std::vector<float> mel = front.compute(tone.data(), tone.size());
  const size_t frames = tone.size() / kHop;
  ASSERT_EQ(mel.size(), frames * mels);
  int expected = 0;
  for (int m = 1; m < mels; ++m)
    if (filters[m * kFftBins + 25] > filters[expected * kFftBins + 25]) expected = m;
  const size_t mid = frames / 2;
  int loudest = 0;
  for (int m = 1; m < mels; ++m)
    if (mel[m * frames + mid] > mel[loudest * frames + mid]) loudest = m;
  EXPECT_EQ(loudest, expected);
  // Scaled log: the peak lies at (log10(max) + 4) / 4 and nothing lies more
  // than 8 / 4 below it.
  float top = -1e9f, bottom = 1e9f;
  for (float v : mel) top = std::max(top, v), bottom = std::min(bottom, v);
  EXPECT_NEAR(top - bottom, 2.0f, 1e-5f);
}

TEST(LogMel, SilenceIsFlatAndFramesFollowTheHop) {
  LogMel front(slaneyMelFilters(80), 80);
  std::vector<float> zeros(16000 + 100, 0.0f);
  const std::vector<float> mel = front.compute(zeros.data(), zeros.size());
  ASSERT_EQ(mel.size(), 80u * 100);
  for (float v : mel) EXPECT_FLOAT_EQ(v, (-10.0f + 4) / 4);
  EXPECT_THROW(LogMel(std::vector<float>(10), 80), ModelError);
}

TEST(LogMel, TrailingZerosAreTheSameAsPaddedSamples) {
  LogMel front(slaneyMelFilters(80), 80);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> audio(3210);
  for (float& v : audio) v = u(rng);
  std::vector<float> padded = audio;
  padded.resize(audio.size() + 1600, 0.0f);
  const std::vector<float> a = front.compute(padded.data(), padded.size());
  const std::vector<float> b = front.compute(audio.data(), audio.size(), 1600);
  ASSERT_EQ(a.size(), 80u * (4810 / 160));
  EXPECT_EQ(a, b);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(front.compute(audio.data(), audio.size(), 0, stop.get_token()).empty());
}

TEST(SlaneyFilters, TrianglesOverSlaneyEdgesWithUnitArea) {
  const std::vector<float> f = slaneyMelFilters(80);
  for (int m = 0; m < 80; ++m) {
    // Area-normalised: the triangle's height is 2 / its width in Hz, so
    // the sum over 40 Hz bins is near 1 / 40.
    double sum = 0;
    for (int b = 0; b < kFftBins; ++b) sum += f[m * kFftBins + b];
    EXPECT_NEAR(sum * 40, 1.0, m < 3 ? 0.6 : 0.1) << m;
  }
}

TEST(Tokenizer, ByteTableCoversEveryByteOnce) {
  EXPECT_EQ(byteOfCodePoint(U'!'), '!');
  EXPECT_EQ(byteOfCodePoint(U'\u0120'), ' ');   // Ġ
  EXPECT_EQ(byteOfCodePoint(U'\u010A'), '\n');  // Ċ
  EXPECT_EQ(byteOfCodePoint(U'\u0100'), 0);
  EXPECT_EQ(byteOfCodePoint(U'\u0121'), 0x7F);
  EXPECT_EQ(byteOfCodePoint(U'\u0143'), 0xAD);
  EXPECT_EQ(byteOfCodePoint(U' '), std::nullopt);
  EXPECT_EQ(byteOfCodePoint(U'\u0144'), std::nullopt);
  std::vector<int> seen(256);
  for (char32_t c = 0; c < 0x200; ++c)
    if (auto b = byteOfCodePoint(c)) ++seen[*b];
  for (int b = 0; b < 256; ++b) EXPECT_EQ(seen[b], 1) << b;
}

TEST(Tokenizer, DecodesBytesAcrossTokensAndDropsSpecialTokens) {
  // "café" split inside the two bytes of é (C3 A9 → Ã ©).
  Tokenizer t({{"\xC4\xA0"
                "caf",
                1},
               {"\xC3\x83", 2},
               {"\xC2\xA9", 3},
               {"!", 4}},
              {{"<|endoftext|>", 5}, {"<|0.00|>", 6}});
  EXPECT_EQ(t.decode({1, 2, 3, 5, 4, 6}), " caf\xC3\xA9!");
  EXPECT_EQ(t.special("<|0.00|>"), 6);
  EXPECT_EQ(t.special("<|nospeech|>"), -1);
  EXPECT_THROW(Tokenizer({{"\xFF", 1}}, {}), ModelError);
}

// A vocabulary of 20: text 0-4, end of text 5, no timestamps 7,
// timestamps 10-19.
struct Rules : ::testing::Test {
  SpecialTokens ids;
  SuppressionRules rules;
  Rules() {
    ids.endOfText = 5;
    ids.noTimestamps = 7;
    ids.timestampBegin = 10;
    ids.vocabulary = 20;
    rules.always = {3};
    rules.atBegin = {4, 5};
    rules.maxInitialTimestamp = 2;
  }
  // The ids left possible after `sampled`, with logits that favour no one.
  std::vector<int> allowed(const std::vector<int>& sampled, std::vector<float> logits = {}) {
    if (logits.empty())
      for (int i = 0; i < 20; ++i) logits.push_back(i < 10 ? 5.0f : 0.0f);  // text favoured
    applyRules(logits, sampled, ids, rules);
    std::vector<int> out;
    for (int i = 0; i < 20; ++i)
      if (logits[i] != -std::numeric_limits<float>::infinity()) out.push_back(i);
    return out;
  }
};

TEST_F(Rules, StepsFollowTheTimestampRules) {
  struct Case {
    const char* what;
    std::vector<int> sampled;
    std::vector<int> allowed;
  } cases[] = {
      {"first: a timestamp within the initial bound", {}, {10, 11, 12}},
      {"after an opening timestamp: text or a later one",
       {11, 0},
       {0, 1, 2, 4, 5, 6, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"an open timestamp: its partner (even the same) or the end",
       {11, 0, 13},
       {5, 6, 8, 9, 13, 14, 15, 16, 17, 18, 19}},
      {"a closed pair: text or the end", {11, 0, 13, 13}, {0, 1, 2, 4, 5, 6, 8, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed(c.sampled), c.allowed) << c.what;
}

TEST_F(Rules, TimestampsWinWhenTheirSumBeatsTheBestText) {
  // Text token 0 at logit 1; ten timestamps at 0 each: e^0 · 10 > e^1.
  std::vector<float> logits(20, -5.0f);
  logits[0] = 1.0f;
  for (int i = 10; i < 20; ++i) logits[i] = 0.0f;
  EXPECT_EQ(allowed({11, 0}, logits), (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19}));
  logits[0] = 3.0f;  // e^3 > 10 · e^0: text stays possible
  EXPECT_EQ(allowed({11, 0}, logits).front(), 0);
}

TEST(WindowSplit, CutsAtPairsAndMovesToTheLastTimestamp) {
  const int ts = 100;
  // <0.00> a b <1.00><1.00> c <2.00>: ends on a single timestamp.
  WindowSplit s = splitWindow({ts, 1, 2, ts + 50, ts + 50, 3, ts + 100}, ts, 1500);
  ASSERT_EQ(s.pieces.size(), 2u);
  EXPECT_EQ(s.pieces[0].startStep, 0);
  EXPECT_EQ(s.pieces[0].endStep, 50);
  EXPECT_EQ(s.pieces[0].text, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.pieces[1].startStep, 50);
  EXPECT_EQ(s.pieces[1].endStep, 100);
  EXPECT_EQ(s.pieces[1].text, (std::vector<int>{3}));
  EXPECT_EQ(s.advanceSteps, -1);  // the whole window
  // Ends on a pair, then unfinished text: moves to the pair.
  s = splitWindow({ts + 5, 1, ts + 60, ts + 60, 2}, ts, 1500);
  ASSERT_EQ(s.pieces.size(), 1u);
  EXPECT_EQ(s.pieces[0].startStep, 5);
  EXPECT_EQ(s.advanceSteps, 60);
  // No pair: one piece to the last timestamp, or to the window's end.
  s = splitWindow({ts, 1, 2}, ts, 700);
  ASSERT_EQ(s.pieces.size(), 1u);
  EXPECT_EQ(s.pieces[0].endStep, 700);
  EXPECT_EQ(s.advanceSteps, -1);
  s = splitWindow({ts + 10, 1, ts + 40}, ts, 700);
  EXPECT_EQ(s.pieces[0].endStep, 40);
  EXPECT_TRUE(splitWindow({}, ts, 700).pieces.empty());
}

TEST(CompressionRatio, HighForRepeatedText) {
  std::string loop;
  for (int i = 0; i < 20; ++i) loop += "I'm sorry. ";
  EXPECT_GT(compressionRatio(loop), 2.4);
  EXPECT_LT(compressionRatio("The weather today is bright and clear, with a gentle wind."), 2.4);
  EXPECT_EQ(compressionRatio(""), 0);
}

TEST(Kernels, MatchTheLibraryFunctions) {
  std::vector<float> x;
  for (float v = -20; v <= 20; v += 0.37f) x.push_back(v);
  std::vector<float> e = x, g = x;
  expInPlace(e.data(), e.size());
  geluInPlace(g.data(), g.size());
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(e[i], std::exp(x[i]), std::exp(x[i]) * 3e-7f) << x[i];
    EXPECT_NEAR(g[i], 0.5f * x[i] * (1 + std::erf(x[i] / std::sqrt(2.0f))), 1e-5f) << x[i];
  }
  std::vector<float> s = {1, 2, 3, -std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 0, 1};
  softmaxInPlace(s.data(), s.size());
  float sum = 0;
  for (float v : s) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_EQ(s[3], 0.0f);
  EXPECT_NEAR(s[2] / s[1], std::exp(1.0f), 1e-5f);
}

}  // namespace
}  // namespace speech::whisper
