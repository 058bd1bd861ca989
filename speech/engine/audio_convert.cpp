#include "engine/audio_convert.h"

#include <samplerate.h>

#include <stdexcept>
#include <string>

namespace speech {

AudioConverter::AudioConverter(double inputRate, int channels)
    : ratio_(kDecoderRate / inputRate), channels_(channels) {
  if (!(inputRate > 0) || channels <= 0)
    throw std::runtime_error("The audio has no sample rate or no channel.");
  if (inputRate != kDecoderRate) {
    int error = 0;
    state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!state_)
      throw std::runtime_error(std::string("Cannot resample the audio: ") + src_strerror(error) +
                               ".");
  }
}

AudioConverter::~AudioConverter() {
  if (state_) src_delete(state_);
}

void AudioConverter::convert(const float* interleaved, std::int64_t frames,
                             std::vector<std::int16_t>& out) {
  mix(interleaved, frames);
  auto [ready, n] = resample(mono_.data(), static_cast<long>(frames), false);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  src_float_to_short_array(ready, out.data() + at, static_cast<int>(n));
}

void AudioConverter::convert(const float* interleaved, std::int64_t frames,
                             std::vector<float>& out) {
  mix(interleaved, frames);
  auto [ready, n] = resample(mono_.data(), static_cast<long>(frames), false);
  out.insert(out.end(), ready, ready + n);
}

void AudioConverter::mix(const float* interleaved, std::int64_t frames) {
  mono_.resize(static_cast<std::size_t>(frames));
  for (std::int64_t f = 0; f < frames; ++f) {
    const float* frame = interleaved + f * channels_;
    float sum = 0;
    for (int c = 0; c < channels_; ++c) sum += frame[c];
    mono_[static_cast<std::size_t>(f)] = sum / static_cast<float>(channels_);
  }
}

void AudioConverter::finish(std::vector<std::int16_t>& out) {
  if (!state_) return;
  auto [ready, n] = resample(nullptr, 0, true);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  src_float_to_short_array(ready, out.data() + at, static_cast<int>(n));
}

void AudioConverter::finish(std::vector<float>& out) {
  if (!state_) return;
  auto [ready, n] = resample(nullptr, 0, true);
  out.insert(out.end(), ready, ready + n);
}

std::pair<const float*, long> AudioConverter::resample(const float* mono, long frames, bool last) {
  const float* ready = mono;
  long readyFrames = frames;
  if (state_) {
    resampled_.resize(static_cast<std::size_t>(static_cast<double>(frames) * ratio_) + 4096);
    SRC_DATA data{};
    data.src_ratio = ratio_;
    data.end_of_input = last ? 1 : 0;
    data.data_in = mono;
    data.input_frames = frames;
    readyFrames = 0;
    // The resampler may take the input in several steps (and, at the end,
    // release its tail in several).
    do {
      data.data_out = resampled_.data() + readyFrames;
      data.output_frames = static_cast<long>(resampled_.size()) - readyFrames;
      if (int error = src_process(state_, &data)) {
        throw std::runtime_error(std::string("Cannot resample the audio: ") + src_strerror(error) +
                                 ".");
      }
      if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
      readyFrames += data.output_frames_gen;
      data.data_in += data.input_frames_used;
      data.input_frames -= data.input_frames_used;
      if (static_cast<std::size_t>(readyFrames) + 1024 > resampled_.size())
        resampled_.resize(resampled_.size() * 2);
    } while (data.input_frames > 0 || (last && data.output_frames_gen > 0));
    ready = resampled_.data();
  }
  return {ready, readyFrames};
}

}  // namespace speech
