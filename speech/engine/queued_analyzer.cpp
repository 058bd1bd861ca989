#include "engine/queued_analyzer.h"

#include "engine/audio_convert.h"

namespace speech {

std::optional<AudioFormat> QueuedAnalyzer::bestAvailableAudioFormat(const AudioFormat& input) {
  if (!(input.sampleRate > 0) || input.channels <= 0) return std::nullopt;
  return AudioFormat{kDecoderRate, 1};
}

void QueuedAnalyzer::finalizeAndFinish(double) { finish(); }

void QueuedAnalyzer::cancelAndFinishNow() {
  stop_.request_stop();
  finish();
}

std::optional<std::string> QueuedAnalyzer::nextResult() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !results_.empty() || ended_; });
  if (results_.empty()) return std::nullopt;
  std::string text = std::move(results_.front());
  results_.pop_front();
  return text;
}

void QueuedAnalyzer::push(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    results_.push_back(std::move(text));
  }
  ready_.notify_all();
}

void QueuedAnalyzer::finish() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ready_.notify_all();
}

}  // namespace speech
