// The Whisper network in float32 on BLAS: the audio encoder and the text
// decoder with its key/value caches, on weights mapped from the file.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <stop_token>
#include <vector>

#include "safetensors.h"

namespace speech::whisper {

struct NetworkShape {
  int width = 0;  // d_model
  int encoderLayers = 0, decoderLayers = 0;
  int encoderHeads = 0, decoderHeads = 0;
  int mels = 80;
  int vocabulary = 0;
  int audioPositions = 1500;
  int textPositions = 448;
};

// The shape that a model's config.json describes. Throws ModelError.
NetworkShape networkShape(const nlohmann::json& config);

class Network {
 public:
  // Takes the tensors from `weights`, which must outlive the network.
  // `threads` is the number of threads for the work outside BLAS (>= 1).
  Network(const SafetensorsFile& weights, const NetworkShape& shape, int threads);

  const NetworkShape& shape() const { return shape_; }

  // Encodes `frames` frames of a mels × `stride` spectrogram (row-major,
  // from `mel`) into frames / 2 positions of width() values. Returns false,
  // leaving `out` unspecified, when `stop` was requested (checked between
  // layers and heads).
  bool encode(const float* mel, int stride, int frames, std::vector<float>& out,
              const std::stop_token& stop) const;

  // The decoder's state for one window: the cross-attention keys and values
  // of the encoded audio, and the self-attention cache of the text so far.
  struct Decoding {
    int audioLength = 0;
    int textLength = 0;
    std::vector<std::vector<float>> crossKeys, crossValues;  // per layer
    std::vector<std::vector<float>> keys, values;            // per layer, textPositions rows
  };
  // Returns false when `stop` was requested (checked between layers).
  bool startWindow(Decoding& state, const std::vector<float>& encoded,
                   const std::stop_token& stop = {}) const;
  // Forgets the text, keeping the audio.
  static void restartText(Decoding& state) { state.textLength = 0; }
  // Feeds `tokens` after the text so far; writes the logits of the last
  // token to `logits`, and, when `extraRow` is an index into `tokens`, that
  // token's logits to `extraLogits`. Returns false, the state then
  // unspecified, when `stop` was requested (checked between layers).
  bool decode(Decoding& state, const std::vector<int>& tokens, std::vector<float>& logits,
              int extraRow = -1, std::vector<float>* extraLogits = nullptr,
              const std::stop_token& stop = {}) const;

 private:
  struct Linear {
    const float* weight = nullptr;  // out × in
    const float* bias = nullptr;    // out, or null
    int in = 0, out = 0;
  };
  struct Norm {
    const float* gain = nullptr;
    const float* bias = nullptr;
  };
  struct Attention {
    Linear q, k, v, o;
  };
  struct Layer {
    Norm attnNorm;
    Attention attn;
    Norm crossNorm;  // decoder only
    Attention cross;
    Norm mlpNorm;
    Linear fc1, fc2;
  };

  void linear(const Linear& l, const float* x, int rows, float* y) const;
  void layerNorm(const Norm& n, const float* x, int rows, float* y) const;
  void gelu(float* x, size_t n) const;
  void softmaxRows(float* x, int rows, int cols, int stride) const;

  NetworkShape shape_;
  int threads_;
  const float *conv1w_, *conv1b_, *conv2w_, *conv2b_, *audioPos_;
  const float *tokenEmbed_, *textPos_;
  std::vector<Layer> encoder_, decoder_;
  Norm encoderNorm_, decoderNorm_;
};

}  // namespace speech::whisper
