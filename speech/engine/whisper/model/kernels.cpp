#include "kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Each loop is written for the compiler to vectorise; the clones let one
// binary use AVX2 and FMA where the processor has them.
#define WHISPER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

namespace speech::whisper {
namespace {

// e^x by 2^k · p(r), x = k ln 2 + r, |r| <= ln 2 / 2, p of degree 6.
inline float fastExp(float x) {
  x = x < -87.0f ? -87.0f : x > 88.0f ? 88.0f : x;
  // Rounded to the nearest integer by adding and removing 1.5 · 2^23.
  const float k = (x * 1.44269504f + 12582912.0f) - 12582912.0f;
  const float r = (x - k * 0.693145751953125f) - k * 1.428606765330187e-06f;
  float p = 1.0f / 720;
  p = p * r + 1.0f / 120;
  p = p * r + 1.0f / 24;
  p = p * r + 1.0f / 6;
  p = p * r + 0.5f;
  p = p * r + 1.0f;
  p = p * r + 1.0f;
  const int32_t bits = (static_cast<int32_t>(k) + 127) << 23;
  float scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

}  // namespace

WHISPER_CLONES void expInPlace(float* x, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] = fastExp(x[i]);
}

WHISPER_CLONES void softmaxInPlace(float* x, size_t n) {
  // Eight partial maxima and sums, so that the loops vectorise in a fixed
  // order of additions.
  constexpr size_t kLanes = 8;
  float tops[kLanes], sums[kLanes];
  for (size_t k = 0; k < kLanes; ++k) tops[k] = -std::numeric_limits<float>::infinity();
  const size_t whole = n / kLanes * kLanes;
  for (size_t i = 0; i < whole; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) tops[k] = x[i + k] > tops[k] ? x[i + k] : tops[k];
  float top = -std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < kLanes; ++k) top = tops[k] > top ? tops[k] : top;
  for (size_t i = whole; i < n; ++i) top = x[i] > top ? x[i] : top;
  for (size_t i = 0; i < n; ++i) {
    // -infinity (a masked position) gives 0 exactly.
    const float v = x[i] - top;
    x[i] = v < -87.0f ? 0.0f : fastExp(v);
  }
  for (size_t k = 0; k < kLanes; ++k) sums[k] = 0;
  for (size_t i = 0; i < whole; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) sums[k] += x[i + k];
  float sum = 0;
  for (size_t k = 0; k < kLanes; ++k) sum += sums[k];
  for (size_t i = whole; i < n; ++i) sum += x[i];
  const float inv = 1.0f / sum;
  for (size_t i = 0; i < n; ++i) x[i] *= inv;
}

WHISPER_CLONES void geluInPlace(float* x, size_t n) {
  // erf by Abramowitz and Stegun 7.1.26.
  for (size_t i = 0; i < n; ++i) {
    const float z = x[i] * 0.70710678f;
    const float a = std::fabs(z);
    const float t = 1.0f / (1.0f + 0.3275911f * a);
    float poly = 1.061405429f;
    poly = poly * t - 1.453152027f;
    poly = poly * t + 1.421413741f;
    poly = poly * t - 0.284496736f;
    poly = poly * t + 0.254829592f;
    poly *= t;
    const float e = 1.0f - poly * fastExp(-a * a);
    x[i] = 0.5f * x[i] * (1.0f + (z < 0 ? -e : e));
  }
}

}  // namespace speech::whisper
