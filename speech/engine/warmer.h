// One warm-up at a time on a thread of its own: the engines prepare a model
// in the background after a ready status, so that the first transcription
// does not wait for it.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace speech {

class Warmer {
 public:
  // Runs `work` on a thread of its own, unless a run is under way (the hint
  // is dropped) or stop() was called. `work` ends early once its token is
  // stopped and throws nothing. Returns at once.
  void start(std::function<void(std::stop_token)> work);
  // Stops the run under way and starts none later. Returns at once.
  void stop();
  // Stops and joins the run under way.
  ~Warmer() = default;

 private:
  std::mutex mutex_;
  bool running_ = false;  // the thread runs
  bool stopped_ = false;  // no warming from now on
  std::jthread thread_;   // last: stopped and joined first
};

}  // namespace speech
