#include "commands/reservations.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace speech {
namespace {

// A stop requested at a deadline, or when the object goes, if earlier.
class StopAtDeadline {
 public:
  explicit StopAtDeadline(std::chrono::steady_clock::time_point deadline)
      : timer_([this, deadline](std::stop_token gone) {
          std::mutex mutex;
          std::condition_variable_any never;
          std::unique_lock lock(mutex);
          never.wait_until(lock, gone, deadline, [] { return false; });
          source_.request_stop();
        }) {}
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::jthread timer_;  // last: stopped and joined before source_ goes
};

}  // namespace

std::optional<CommandError> Reservations::reserve(const std::string& locale, std::stop_token stop) {
  std::set<std::string> owned;
  {
    std::lock_guard lock(mutex_);
    // Nothing new is asked for once shutdown has begun.
    if (closed_) return cancelledError();
    owned = owned_;
    ++calls_;
  }
  // Shutdown waits for this call, so that a grant that arrives while it
  // runs is still given back.
  struct CallDone {
    Reservations& reservations;
    ~CallDone() {
      {
        std::lock_guard lock(reservations.mutex_);
        --reservations.calls_;
      }
      reservations.callEnded_.notify_all();
    }
  } done{*this};
  for (const std::string& other : owned) {
    if (other == locale) continue;
    // Dropped whether or not the platform confirms; kept when the release
    // gave up at a stop, so that shutdown tries again.
    if (!engine_.release(other, stop)) return cancelledError();
    std::lock_guard lock(mutex_);
    owned_.erase(other);
  }
  if (stop.stop_requested()) return cancelledError();
  std::vector<std::string> reserved = engine_.reservedLocales();
  if (std::find(reserved.begin(), reserved.end(), locale) != reserved.end()) return std::nullopt;
  const bool granted = engine_.reserve(locale, stop);
  if (granted) {
    std::lock_guard lock(mutex_);
    owned_.insert(locale);
  }
  if (stop.stop_requested()) return cancelledError();
  if (!granted) return failureError("RESERVATION_FAILED", wording_.reservationUnavailable);
  return std::nullopt;
}

void Reservations::closeLocked() { closed_ = true; }

void Reservations::releaseAll(std::chrono::steady_clock::time_point deadline) {
  std::set<std::string> owned;
  {
    std::unique_lock lock(mutex_);
    callEnded_.wait_until(lock, deadline, [this] { return calls_ == 0; });
    owned.swap(owned_);
  }
  StopAtDeadline stop(deadline);
  for (const std::string& locale : owned) engine_.release(locale, stop.token());
}

}  // namespace speech
