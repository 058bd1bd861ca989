#include "engine/warmer.h"

namespace speech {

void Warmer::start(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mutex_);
  if (running_ || stopped_) return;
  if (thread_.joinable()) thread_.join();  // has ended: running_ is false
  running_ = true;
  thread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    work(stop);
    std::lock_guard lock(mutex_);
    running_ = false;
  });
}

void Warmer::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  thread_.request_stop();
}

}  // namespace speech
