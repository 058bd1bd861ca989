// The recogniser's front end: 16 kHz samples to a log-mel spectrogram of
// 25 ms frames every 10 ms.
#pragma once

#include <cstddef>
#include <stop_token>
#include <vector>

namespace speech::whisper {

constexpr int kSampleRate = 16000;
constexpr int kFftSize = 400;
constexpr int kHop = 160;
constexpr int kFftBins = kFftSize / 2 + 1;

// Slaney-scale, area-normalised triangular filters over 0–8 kHz for the
// 201 bins of a 400-point FFT at 16 kHz: `mels` rows of kFftBins.
std::vector<float> slaneyMelFilters(int mels);

class LogMel {
 public:
  // `filters`: mels × kFftBins, row-major.
  LogMel(std::vector<float> filters, int mels);
  ~LogMel();
  LogMel(const LogMel&) = delete;
  LogMel& operator=(const LogMel&) = delete;

  int mels() const { return mels_; }
  // The spectrogram of `n` samples followed by `zeros` zero samples:
  // mels() rows of (n + zeros) / kHop frames each (row-major), each frame
  // centred on its sample with the signal reflected at both ends; log10 of
  // the power, floored 8 below the maximum over the whole input, then
  // scaled as (x + 4) / 4. Empty when `stop` is requested meanwhile.
  std::vector<float> compute(const float* samples, size_t n, size_t zeros = 0,
                             const std::stop_token& stop = {}) const;

 private:
  std::vector<float> filters_;
  int mels_;
  void* plan_ = nullptr;
};

}  // namespace speech::whisper
