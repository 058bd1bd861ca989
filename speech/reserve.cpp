// Locale reservations: the process holds at most one of its own, for the
// locale it used last, and never gives back one it did not make.
#include <algorithm>

#include "service.h"

namespace speech {

void SpeechService::reserve(const std::string& locale) {
  std::set<std::string> owned;
  {
    std::lock_guard lock(mutex_);
    owned = ownedReservations_;
  }
  for (const std::string& other : owned) {
    if (other == locale) continue;
    engine_.release(other);  // dropped whether or not the platform confirms
    std::lock_guard lock(mutex_);
    ownedReservations_.erase(other);
  }
  std::vector<std::string> reserved = engine_.reservedLocales();
  if (std::find(reserved.begin(), reserved.end(), locale) != reserved.end()) return;
  if (!engine_.reserve(locale)) {
    throw Failure("RESERVATION_FAILED", "No Apple speech model reservation is available.");
  }
  std::lock_guard lock(mutex_);
  ownedReservations_.insert(locale);
}

}  // namespace speech
