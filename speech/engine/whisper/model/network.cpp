#include "network.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "kernels.h"
#include "recognizer.h"

namespace speech::whisper {
namespace {

// Runs fn(begin, end) over [0, n) in up to `threads` contiguous parts.
template <typename Fn>
void parallelFor(int threads, size_t n, size_t minPerThread, Fn fn) {
  const size_t parts = std::max<size_t>(
      1, std::min<size_t>(static_cast<size_t>(threads), n / std::max<size_t>(minPerThread, 1)));
  if (parts <= 1) {
    fn(size_t{0}, n);
    return;
  }
  std::vector<std::jthread> pool;
  const size_t step = (n + parts - 1) / parts;
  for (size_t p = 1; p < parts; ++p) {
    const size_t b = p * step, e = std::min(n, b + step);
    if (b < e) pool.emplace_back([=] { fn(b, e); });
  }
  fn(size_t{0}, std::min(n, step));
}

std::string layerName(const char* side, int i) {
  return std::string("model.") + side + ".layers." + std::to_string(i) + ".";
}

int intField(const nlohmann::json& j, const char* name) {
  if (!j.contains(name) || !j[name].is_number_integer() || j[name].get<int>() <= 0)
    throw ModelError(std::string("the model's config.json lacks ") + name);
  return j[name].get<int>();
}

// Attention of `rows` queries (stride ld) over `keys` keys and values (stride
// ld), one head of width dh, into out (stride ld). `scores` holds rows × keys.
// One query goes through matrix-vector products, which read each key once.
template <typename Softmax>
void attendHead(const float* q, const float* k, const float* v, int rows, int keys, int dh, int ld,
                float scale, float* scores, float* out, Softmax softmax, int causalFrom) {
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, keys, dh, scale, k, ld, q, 1, 0.0f, scores, 1);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, keys, dh, scale, q, ld, k, ld, 0.0f,
                scores, keys);
  }
  if (causalFrom >= 0)
    for (int i = 0; i < rows; ++i)
      for (int j = causalFrom + i + 1; j < keys; ++j)
        scores[static_cast<size_t>(i) * keys + j] = -std::numeric_limits<float>::infinity();
  softmax(scores, rows, keys);
  if (rows == 1) {
    cblas_sgemv(CblasRowMajor, CblasTrans, keys, dh, 1.0f, v, ld, scores, 1, 0.0f, out, 1);
  } else {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, dh, keys, 1.0f, scores, keys, v,
                ld, 0.0f, out, ld);
  }
}

}  // namespace

NetworkShape networkShape(const nlohmann::json& config) {
  NetworkShape s;
  s.width = intField(config, "d_model");
  s.encoderLayers = intField(config, "encoder_layers");
  s.decoderLayers = intField(config, "decoder_layers");
  s.encoderHeads = intField(config, "encoder_attention_heads");
  s.decoderHeads = intField(config, "decoder_attention_heads");
  s.mels = intField(config, "num_mel_bins");
  s.vocabulary = intField(config, "vocab_size");
  s.audioPositions = intField(config, "max_source_positions");
  s.textPositions = intField(config, "max_target_positions");
  if (s.width % s.encoderHeads || s.width % s.decoderHeads)
    throw ModelError("the model's config.json describes an unsupported shape");
  return s;
}

Network::Network(const SafetensorsFile& w, const NetworkShape& s, int threads)
    : shape_(s), threads_(std::max(threads, 1)) {
  const int64_t d = s.width;
  const auto vec = [&](const std::string& name, int64_t n) { return w.get(name, {n}).data; };
  const auto linear = [&](const std::string& name, int64_t out, int64_t in, bool bias) {
    Linear l;
    l.weight = w.get(name + ".weight", {out, in}).data;
    l.bias = bias ? vec(name + ".bias", out) : nullptr;
    l.in = static_cast<int>(in);
    l.out = static_cast<int>(out);
    return l;
  };
  const auto norm = [&](const std::string& name) {
    return Norm{vec(name + ".weight", d), vec(name + ".bias", d)};
  };
  const auto attention = [&](const std::string& name) {
    return Attention{linear(name + ".q_proj", d, d, true), linear(name + ".k_proj", d, d, false),
                     linear(name + ".v_proj", d, d, true), linear(name + ".out_proj", d, d, true)};
  };
  conv1w_ = w.get("model.encoder.conv1.weight", {d, s.mels, 3}).data;
  conv1b_ = vec("model.encoder.conv1.bias", d);
  conv2w_ = w.get("model.encoder.conv2.weight", {d, d, 3}).data;
  conv2b_ = vec("model.encoder.conv2.bias", d);
  audioPos_ = w.get("model.encoder.embed_positions.weight", {s.audioPositions, d}).data;
  tokenEmbed_ = w.get("model.decoder.embed_tokens.weight", {s.vocabulary, d}).data;
  textPos_ = w.get("model.decoder.embed_positions.weight", {s.textPositions, d}).data;
  for (int i = 0; i < s.encoderLayers; ++i) {
    const std::string p = layerName("encoder", i);
    Layer l;
    l.attnNorm = norm(p + "self_attn_layer_norm");
    l.attn = attention(p + "self_attn");
    l.mlpNorm = norm(p + "final_layer_norm");
    l.fc1 = linear(p + "fc1", 4 * d, d, true);
    l.fc2 = linear(p + "fc2", d, 4 * d, true);
    encoder_.push_back(l);
  }
  for (int i = 0; i < s.decoderLayers; ++i) {
    const std::string p = layerName("decoder", i);
    Layer l;
    l.attnNorm = norm(p + "self_attn_layer_norm");
    l.attn = attention(p + "self_attn");
    l.crossNorm = norm(p + "encoder_attn_layer_norm");
    l.cross = attention(p + "encoder_attn");
    l.mlpNorm = norm(p + "final_layer_norm");
    l.fc1 = linear(p + "fc1", 4 * d, d, true);
    l.fc2 = linear(p + "fc2", d, 4 * d, true);
    decoder_.push_back(l);
  }
  encoderNorm_ = norm("model.encoder.layer_norm");
  decoderNorm_ = norm("model.decoder.layer_norm");
}

void Network::linear(const Linear& l, const float* x, int rows, float* y) const {
  if (rows == 1) {
    if (l.bias) std::copy(l.bias, l.bias + l.out, y);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, l.out, l.in, 1.0f, l.weight, l.in, x, 1,
                l.bias ? 1.0f : 0.0f, y, 1);
    return;
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, l.out, l.in, 1.0f, x, l.in, l.weight,
              l.in, 0.0f, y, l.out);
  if (l.bias) {
    parallelFor(threads_, rows, 64, [&](size_t b, size_t e) {
      for (size_t r = b; r < e; ++r) {
        float* row = y + r * l.out;
        for (int j = 0; j < l.out; ++j) row[j] += l.bias[j];
      }
    });
  }
}

void Network::layerNorm(const Norm& n, const float* x, int rows, float* y) const {
  const int d = shape_.width;
  parallelFor(threads_, rows, 128, [&](size_t b, size_t e) {
    for (size_t r = b; r < e; ++r) {
      const float* in = x + r * d;
      float* out = y + r * d;
      double mean = 0, var = 0;
      for (int j = 0; j < d; ++j) mean += in[j];
      mean /= d;
      for (int j = 0; j < d; ++j) var += (in[j] - mean) * (in[j] - mean);
      var /= d;
      const float inv = static_cast<float>(1.0 / std::sqrt(var + 1e-5));
      const float m = static_cast<float>(mean);
      for (int j = 0; j < d; ++j) out[j] = (in[j] - m) * inv * n.gain[j] + n.bias[j];
    }
  });
}

void Network::gelu(float* x, size_t n) const {
  parallelFor(threads_, n, 1 << 15, [&](size_t b, size_t e) { geluInPlace(x + b, e - b); });
}

void Network::softmaxRows(float* x, int rows, int cols, int stride) const {
  parallelFor(threads_, rows, 16, [&](size_t b, size_t e) {
    for (size_t r = b; r < e; ++r) softmaxInPlace(x + r * stride, cols);
  });
}

bool Network::encode(const float* mel, int stride, int frames, std::vector<float>& out,
                     const std::stop_token& stop) const {
  const int d = shape_.width, mels = shape_.mels;
  const int positions = frames / 2;
  if (positions <= 0 || positions > shape_.audioPositions)
    throw ModelError("an audio window of unsupported length");
  // First convolution (kernel 3, padding 1) as one product: each frame's
  // three neighbouring columns side by side.
  std::vector<float> cols(static_cast<size_t>(frames) * mels * 3);
  parallelFor(threads_, frames, 64, [&](size_t b, size_t e) {
    for (size_t t = b; t < e; ++t)
      for (int c = 0; c < mels; ++c)
        for (int k = 0; k < 3; ++k) {
          const long src = static_cast<long>(t) + k - 1;
          cols[(t * mels + c) * 3 + k] = src < 0 || src >= frames ? 0.0f : mel[c * stride + src];
        }
  });
  std::vector<float> h1(static_cast<size_t>(frames) * d);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, frames, d, mels * 3, 1.0f, cols.data(),
              mels * 3, conv1w_, mels * 3, 0.0f, h1.data(), d);
  for (int t = 0; t < frames; ++t)
    for (int j = 0; j < d; ++j) h1[static_cast<size_t>(t) * d + j] += conv1b_[j];
  gelu(h1.data(), h1.size());
  if (stop.stop_requested()) return false;
  // Second convolution, stride 2.
  cols.assign(static_cast<size_t>(positions) * d * 3, 0.0f);
  parallelFor(threads_, positions, 64, [&](size_t b, size_t e) {
    for (size_t t = b; t < e; ++t)
      for (int k = 0; k < 3; ++k) {
        const long src = 2 * static_cast<long>(t) + k - 1;
        if (src < 0 || src >= frames) continue;
        const float* in = &h1[static_cast<size_t>(src) * d];
        float* o = &cols[t * d * 3 + k];
        for (int c = 0; c < d; ++c) o[c * 3] = in[c];
      }
  });
  std::vector<float> x(static_cast<size_t>(positions) * d);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, positions, d, d * 3, 1.0f, cols.data(),
              d * 3, conv2w_, d * 3, 0.0f, x.data(), d);
  for (int t = 0; t < positions; ++t)
    for (int j = 0; j < d; ++j) x[static_cast<size_t>(t) * d + j] += conv2b_[j];
  gelu(x.data(), x.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] += audioPos_[i];
  if (stop.stop_requested()) return false;

  const int heads = shape_.encoderHeads, dh = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  std::vector<float> h(x.size()), q(x.size()), k(x.size()), v(x.size()), att(x.size());
  std::vector<float> scores(static_cast<size_t>(positions) * positions);
  std::vector<float> wide(static_cast<size_t>(positions) * 4 * d);
  for (const Layer& l : encoder_) {
    layerNorm(l.attnNorm, x.data(), positions, h.data());
    linear(l.attn.q, h.data(), positions, q.data());
    linear(l.attn.k, h.data(), positions, k.data());
    linear(l.attn.v, h.data(), positions, v.data());
    for (int hd = 0; hd < heads; ++hd) {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, positions, positions, dh, scale,
                  q.data() + hd * dh, d, k.data() + hd * dh, d, 0.0f, scores.data(), positions);
      softmaxRows(scores.data(), positions, positions, positions);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, positions, dh, positions, 1.0f,
                  scores.data(), positions, v.data() + hd * dh, d, 0.0f, att.data() + hd * dh, d);
      if (stop.stop_requested()) return false;
    }
    linear(l.attn.o, att.data(), positions, h.data());
    for (size_t i = 0; i < x.size(); ++i) x[i] += h[i];
    layerNorm(l.mlpNorm, x.data(), positions, h.data());
    linear(l.fc1, h.data(), positions, wide.data());
    gelu(wide.data(), wide.size());
    linear(l.fc2, wide.data(), positions, h.data());
    for (size_t i = 0; i < x.size(); ++i) x[i] += h[i];
    if (stop.stop_requested()) return false;
  }
  out.resize(x.size());
  layerNorm(encoderNorm_, x.data(), positions, out.data());
  return true;
}

bool Network::startWindow(Decoding& s, const std::vector<float>& encoded,
                          const std::stop_token& stop) const {
  const int d = shape_.width;
  s.audioLength = static_cast<int>(encoded.size() / d);
  s.textLength = 0;
  const size_t layers = decoder_.size();
  s.crossKeys.resize(layers);
  s.crossValues.resize(layers);
  s.keys.resize(layers);
  s.values.resize(layers);
  for (size_t i = 0; i < layers; ++i) {
    s.crossKeys[i].resize(encoded.size());
    s.crossValues[i].resize(encoded.size());
    linear(decoder_[i].cross.k, encoded.data(), s.audioLength, s.crossKeys[i].data());
    linear(decoder_[i].cross.v, encoded.data(), s.audioLength, s.crossValues[i].data());
    s.keys[i].resize(static_cast<size_t>(shape_.textPositions) * d);
    s.values[i].resize(static_cast<size_t>(shape_.textPositions) * d);
    if (stop.stop_requested()) return false;
  }
  return true;
}

bool Network::decode(Decoding& s, const std::vector<int>& tokens, std::vector<float>& logits,
                     int extraRow, std::vector<float>* extraLogits,
                     const std::stop_token& stop) const {
  const int d = shape_.width, n = static_cast<int>(tokens.size());
  const int start = s.textLength, total = start + n;
  if (n == 0 || total > shape_.textPositions) throw ModelError("the text is longer than the model");
  const int heads = shape_.decoderHeads, dh = d / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  std::vector<float> x(static_cast<size_t>(n) * d);
  for (int i = 0; i < n; ++i) {
    const int t = tokens[i];
    if (t < 0 || t >= shape_.vocabulary) throw ModelError("a token outside the vocabulary");
    for (int j = 0; j < d; ++j)
      x[static_cast<size_t>(i) * d + j] = tokenEmbed_[static_cast<size_t>(t) * d + j] +
                                          textPos_[static_cast<size_t>(start + i) * d + j];
  }
  std::vector<float> h(x.size()), q(x.size()), att(x.size());
  std::vector<float> scores(static_cast<size_t>(n) * std::max(total, s.audioLength));
  std::vector<float> wide(static_cast<size_t>(n) * 4 * d);
  for (size_t li = 0; li < decoder_.size(); ++li) {
    if (stop.stop_requested()) return false;
    const Layer& l = decoder_[li];
    float* keys = s.keys[li].data();
    float* values = s.values[li].data();
    // Self-attention over the text so far, causal.
    layerNorm(l.attnNorm, x.data(), n, h.data());
    linear(l.attn.q, h.data(), n, q.data());
    linear(l.attn.k, h.data(), n, keys + static_cast<size_t>(start) * d);
    linear(l.attn.v, h.data(), n, values + static_cast<size_t>(start) * d);
    const auto softmax = [&](float* x, int rows, int cols) { softmaxRows(x, rows, cols, cols); };
    for (int hd = 0; hd < heads; ++hd)
      attendHead(q.data() + hd * dh, keys + hd * dh, values + hd * dh, n, total, dh, d, scale,
                 scores.data(), att.data() + hd * dh, softmax, start);
    linear(l.attn.o, att.data(), n, h.data());
    for (size_t i = 0; i < x.size(); ++i) x[i] += h[i];
    // Cross-attention over the audio.
    const int a = s.audioLength;
    layerNorm(l.crossNorm, x.data(), n, h.data());
    linear(l.cross.q, h.data(), n, q.data());
    for (int hd = 0; hd < heads; ++hd)
      attendHead(q.data() + hd * dh, s.crossKeys[li].data() + hd * dh,
                 s.crossValues[li].data() + hd * dh, n, a, dh, d, scale, scores.data(),
                 att.data() + hd * dh, softmax, -1);
    linear(l.cross.o, att.data(), n, h.data());
    for (size_t i = 0; i < x.size(); ++i) x[i] += h[i];
    layerNorm(l.mlpNorm, x.data(), n, h.data());
    linear(l.fc1, h.data(), n, wide.data());
    gelu(wide.data(), wide.size());
    linear(l.fc2, wide.data(), n, h.data());
    for (size_t i = 0; i < x.size(); ++i) x[i] += h[i];
  }
  s.textLength = total;
  const auto project = [&](int row, std::vector<float>& outLogits) {
    std::vector<float> y(d);
    layerNorm(decoderNorm_, x.data() + static_cast<size_t>(row) * d, 1, y.data());
    outLogits.resize(shape_.vocabulary);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, shape_.vocabulary, d, 1.0f, tokenEmbed_, d, y.data(),
                1, 0.0f, outLogits.data(), 1);
  };
  project(n - 1, logits);
  if (extraLogits && extraRow >= 0 && extraRow < n) project(extraRow, *extraLogits);
  return true;
}

}  // namespace speech::whisper
