// The part of an analyzer that every engine recognising 16 kHz mono audio
// shares: the format it asks for, the queue of finished results that
// nextResult hands out, and the ending of the sequence by finalizeAndFinish
// or cancelAndFinishNow. An engine's analyzer derives from it and loads its
// model and feeds the file itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/engine.h"

namespace speech {

class QueuedAnalyzer : public Analyzer {
 public:
  // 16 kHz mono for any input with a rate and channels; absent otherwise.
  std::optional<AudioFormat> bestAvailableAudioFormat(const AudioFormat& input) override;
  // Ends the sequence: the results queued so far are still handed out.
  void finalizeAndFinish(double seconds) override;
  // Requests stopRequested() and ends the sequence.
  void cancelAndFinishNow() override;
  std::optional<std::string> nextResult() override;

 protected:
  // Queues a result, unless the sequence has ended. Any thread.
  void push(std::string text);
  // True once cancelAndFinishNow was called.
  bool stopRequested() const { return stop_.stop_requested(); }
  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  void finish();

  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> results_;
  bool ended_ = false;
};

}  // namespace speech
