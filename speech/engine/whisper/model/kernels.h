// The element-wise arithmetic of the network, vectorised: softmax and GELU.
#pragma once

#include <cstddef>

namespace speech::whisper {

// e^x for each of x[0, n), in place; relative error below 2e-7 for x in
// [-87, 88], 0 below.
void expInPlace(float* x, size_t n);
// x[0, n) replaced by its softmax.
void softmaxInPlace(float* x, size_t n);
// GELU in its erf form, x · (1 + erf(x / √2)) / 2, in place (erf within
// 1.5e-7).
void geluInPlace(float* x, size_t n);

}  // namespace speech::whisper
