#include "engine/audio_convert.h"

#include <gtest/gtest.h>

#include <cmath>

namespace speech {
namespace {

TEST(AudioConvert, SixteenKilohertzMonoPassesUnchanged) {
  AudioConverter converter(16000, 1);
  std::vector<float> in = {0.0f, 0.5f, -0.5f, 1000.0f / 32768.0f};
  std::vector<std::int16_t> out;
  converter.convert(in.data(), 4, out);
  converter.finish(out);
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 16384, -16384, 1000}));
}

TEST(AudioConvert, StereoAt44100BecomesMonoAt16000) {
  // One second of a 440 Hz tone on the left channel and silence on the right.
  const int rate = 44100;
  std::vector<float> stereo(2 * rate);
  for (int i = 0; i < rate; ++i) stereo[2 * i] = 0.8f * std::sin(2 * M_PI * 440 * i / rate);
  AudioConverter converter(rate, 2);
  std::vector<std::int16_t> out;
  for (int at = 0; at < rate; at += 4096)
    converter.convert(stereo.data() + 2 * at, std::min(4096, rate - at), out);
  converter.finish(out);
  // The resampler keeps back a few milliseconds of its filter at the end.
  EXPECT_NEAR(static_cast<double>(out.size()), 16000, 80);
  // The channels are averaged: the tone at half its level.
  std::int16_t peak = 0;
  for (std::size_t i = 1000; i < out.size() - 1000; ++i)
    peak = std::max<std::int16_t>(peak, out[i]);
  EXPECT_NEAR(peak, 0.4 * 32768, 400);
}

TEST(AudioConvert, FloatSamplesMatchTheSixteenBitOnes) {
  const int rate = 48000;
  std::vector<float> in(rate / 2);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(0.05f * i);
  AudioConverter shorts(rate, 1), floats(rate, 1);
  std::vector<std::int16_t> a;
  std::vector<float> b;
  shorts.convert(in.data(), static_cast<std::int64_t>(in.size()), a);
  shorts.finish(a);
  floats.convert(in.data(), static_cast<std::int64_t>(in.size()), b);
  floats.finish(b);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(b[i] * 32768, a[i], 1.01) << i;
}

TEST(AudioConvert, RefusesAFormatWithoutRateOrChannels) {
  EXPECT_THROW(AudioConverter(0, 1), std::runtime_error);
  EXPECT_THROW(AudioConverter(16000, 0), std::runtime_error);
}

}  // namespace
}  // namespace speech
