#include "commands/reservations.h"

#include <algorithm>
#include <vector>

namespace speech {

std::optional<CommandError> Reservations::reserve(const std::string& locale) {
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
    engine_.release(other);  // dropped whether or not the platform confirms
    std::lock_guard lock(mutex_);
    owned_.erase(other);
  }
  std::vector<std::string> reserved = engine_.reservedLocales();
  if (std::find(reserved.begin(), reserved.end(), locale) != reserved.end()) return std::nullopt;
  if (!engine_.reserve(locale)) {
    return failureError("RESERVATION_FAILED", wording_.reservationUnavailable);
  }
  std::lock_guard lock(mutex_);
  owned_.insert(locale);
  return std::nullopt;
}

void Reservations::closeLocked() { closed_ = true; }

void Reservations::releaseAll() {
  std::set<std::string> owned;
  {
    std::unique_lock lock(mutex_);
    callEnded_.wait(lock, [this] { return calls_ == 0; });
    owned.swap(owned_);
  }
  for (const std::string& locale : owned) engine_.release(locale);
}

}  // namespace speech
