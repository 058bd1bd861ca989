#include "log_mel.h"

#include <cblas.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "recognizer.h"

namespace speech::whisper {
namespace {

// FFTW's planner is not thread-safe; execution with new arrays is.
std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

double hzToMel(double f) {
  const double linearTop = 1000.0, step = 200.0 / 3;
  const double logStep = std::log(6.4) / 27.0;
  return f < linearTop ? f / step : linearTop / step + std::log(f / linearTop) / logStep;
}

double melToHz(double m) {
  const double linearTop = 1000.0, step = 200.0 / 3;
  const double logStep = std::log(6.4) / 27.0;
  const double melTop = linearTop / step;
  return m < melTop ? m * step : linearTop * std::exp(logStep * (m - melTop));
}

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};

}  // namespace

std::vector<float> slaneyMelFilters(int mels) {
  const double top = kSampleRate / 2.0;
  std::vector<double> edges(mels + 2);
  const double lo = hzToMel(0), hi = hzToMel(top);
  for (int i = 0; i < mels + 2; ++i) edges[i] = melToHz(lo + (hi - lo) * i / (mels + 1));
  std::vector<float> w(static_cast<size_t>(mels) * kFftBins, 0.0f);
  for (int m = 0; m < mels; ++m) {
    const double norm = 2.0 / (edges[m + 2] - edges[m]);
    for (int b = 0; b < kFftBins; ++b) {
      const double f = top * b / (kFftBins - 1);
      const double rise = (f - edges[m]) / (edges[m + 1] - edges[m]);
      const double fall = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
      w[static_cast<size_t>(m) * kFftBins + b] =
          static_cast<float>(std::max(0.0, std::min(rise, fall)) * norm);
    }
  }
  return w;
}

LogMel::LogMel(std::vector<float> filters, int mels) : filters_(std::move(filters)), mels_(mels) {
  if (mels <= 0 || filters_.size() != static_cast<size_t>(mels) * kFftBins)
    throw ModelError("the model's mel filters have the wrong size");
  std::lock_guard lock(plannerMutex());
  std::unique_ptr<float, FftwFree> in(fftwf_alloc_real(kFftSize));
  std::unique_ptr<fftwf_complex, FftwFree> out(fftwf_alloc_complex(kFftBins));
  // FFTW_ESTIMATE: the same plan, hence the same rounding, in every process.
  plan_ = fftwf_plan_dft_r2c_1d(kFftSize, in.get(), out.get(), FFTW_ESTIMATE);
  if (!plan_) throw ModelError("cannot plan the front end's FFT");
}

LogMel::~LogMel() {
  std::lock_guard lock(plannerMutex());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

std::vector<float> LogMel::compute(const float* samples, size_t n, size_t zeros,
                                   const std::stop_token& stop) const {
  const size_t total = n + zeros;
  const size_t frames = total / kHop;
  if (frames == 0) return {};
  static const std::vector<float> window = [] {
    std::vector<float> w(kFftSize);
    for (int i = 0; i < kFftSize; ++i)
      w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
    return w;
  }();
  const auto at = [&](long i) -> float {
    // Reflection about the first and last samples, as often as needed.
    const long last = static_cast<long>(total) - 1;
    if (last == 0) return n ? samples[0] : 0.0f;
    const long period = 2 * last;
    i %= period;
    if (i < 0) i += period;
    const long j = i <= last ? i : period - i;
    return j < static_cast<long>(n) ? samples[j] : 0.0f;
  };
  std::vector<float> mel(static_cast<size_t>(mels_) * frames);
  std::unique_ptr<float, FftwFree> in(fftwf_alloc_real(kFftSize));
  std::unique_ptr<fftwf_complex, FftwFree> out(fftwf_alloc_complex(kFftBins));
  // Power spectra a block of frames at a time, each block then weighted by
  // the filters into its columns of the spectrogram.
  constexpr size_t kBlock = 1000;
  std::vector<float> power(kBlock * kFftBins);
  for (size_t first = 0; first < frames; first += kBlock) {
    if (stop.stop_requested()) return {};
    const size_t count = std::min(kBlock, frames - first);
    for (size_t f = 0; f < count; ++f) {
      const long start = static_cast<long>((first + f) * kHop) - kFftSize / 2;
      if (start >= 0 && start + kFftSize <= static_cast<long>(n)) {
        for (int i = 0; i < kFftSize; ++i) in.get()[i] = samples[start + i] * window[i];
      } else {
        for (int i = 0; i < kFftSize; ++i) in.get()[i] = at(start + i) * window[i];
      }
      fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in.get(), out.get());
      float* row = &power[f * kFftBins];
      for (int b = 0; b < kFftBins; ++b)
        row[b] = out.get()[b][0] * out.get()[b][0] + out.get()[b][1] * out.get()[b][1];
    }
    // mel[m][first + f] = sum_b filters[m][b] * power[f][b]
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, mels_, static_cast<int>(count), kFftBins,
                1.0f, filters_.data(), kFftBins, power.data(), kFftBins, 0.0f, mel.data() + first,
                static_cast<int>(frames));
  }
  float top = -1e30f;
  for (float& v : mel) {
    v = std::log10(std::max(v, 1e-10f));
    top = std::max(top, v);
  }
  for (float& v : mel) v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
  return mel;
}

}  // namespace speech::whisper
