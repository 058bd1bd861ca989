// Locale reservations: the process holds at most one of its own, for the
// locale it used last, and never gives back one it did not make.
#include <algorithm>

#include "service.h"

namespace speech {

void SpeechService::reserve(const std::string& locale) {
  std::set<std::string> owned;
  {
    std::lock_guard lock(mutex_);
    // Nothing new is asked for once shutdown has begun.
    if (shuttingDown_) throw CancellationError();
    owned = ownedReservations_;
    ++reservationCalls_;
  }
  // Shutdown waits for this call, so that a grant that arrives while it
  // runs is still given back.
  struct CallDone {
    SpeechService& service;
    ~CallDone() {
      {
        std::lock_guard lock(service.mutex_);
        --service.reservationCalls_;
      }
      service.reservationCallEnded_.notify_all();
    }
  } done{*this};
  for (const std::string& other : owned) {
    if (other == locale) continue;
    engine_.release(other);  // dropped whether or not the platform confirms
    std::lock_guard lock(mutex_);
    ownedReservations_.erase(other);
  }
  std::vector<std::string> reserved = engine_.reservedLocales();
  if (std::find(reserved.begin(), reserved.end(), locale) != reserved.end()) return;
  if (!engine_.reserve(locale)) throw Failure("RESERVATION_FAILED", wording_.reservationUnavailable);
  std::lock_guard lock(mutex_);
  ownedReservations_.insert(locale);
}

}  // namespace speech
