// Audio of any rate and channel count turned into what the decoder takes:
// 16 kHz mono samples, signed 16-bit or float. Channels are averaged; the rate is
// changed by libsamplerate.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace speech {

constexpr double kDecoderRate = 16000;

// One stream's conversion; holds the resampler's state between blocks. Not
// shared between threads.
class AudioConverter {
 public:
  // Needs `inputRate` > 0 and `channels` > 0. Throws std::runtime_error with
  // libsamplerate's description when it cannot start.
  AudioConverter(double inputRate, int channels);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // Converts `frames` interleaved float frames (full scale -1..1) and appends
  // the 16 kHz mono samples that are ready to `out`. Throws
  // std::runtime_error on a resampler error.
  void convert(const float* interleaved, std::int64_t frames, std::vector<std::int16_t>& out);
  // Flushes what the resampler still holds into `out`; call once at the end.
  void finish(std::vector<std::int16_t>& out);
  // The same with float samples (full scale -1..1).
  void convert(const float* interleaved, std::int64_t frames, std::vector<float>& out);
  void finish(std::vector<float>& out);

 private:
  void mix(const float* interleaved, std::int64_t frames);
  // The 16 kHz samples that `frames` of mono audio make ready; they stay
  // valid until the next call.
  std::pair<const float*, long> resample(const float* mono, long frames, bool last);

  const double ratio_;
  const int channels_;
  SRC_STATE* state_ = nullptr;  // null when the rate is already 16 kHz
  std::vector<float> mono_, resampled_;
};

}  // namespace speech
