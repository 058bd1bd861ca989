// Locale reservations kept in `<store>/reservations.json` (a JSON array of
// locale texts), so that they outlive the process. Every change is a
// read-modify-write under an exclusive lock of `<store>/reservations.lock`,
// so that processes sharing the store lose none of each other's entries.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace speech::models {

// A reservations file that does not hold a JSON array of texts. It was
// moved aside (when asked to), never overwritten; what() says where to.
class ReservationsDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lock of the reservations was not taken: `stopped` turned true while
// another process held it. Nothing was changed.
class ReservationsLockStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reserved locales in `<store>`'s file; empty when it is missing or
// damaged. Reads a whole file as one of the writers left it (no lock needed:
// files are replaced by rename).
std::set<std::string> readReservations(const std::filesystem::path& store);

// Applies `change` to the reserved locales of the existing directory `store`
// under the lock and saves the result when it differs: a new file written,
// synced to disk, then renamed over the old one. A damaged file is never
// overwritten: with `moveDamagedAside` it is renamed to
// "reservations.damaged-<time>.json" and ReservationsDamaged thrown (the
// next change starts afresh), else ReservationsDamaged is thrown and the
// file stays. Throws std::runtime_error with the system's description when
// the lock or the file cannot be used. Waits for the lock while another
// process holds it, but throws ReservationsLockStopped once `stopped()`
// turns true (see lockUnlessStopped).
void updateReservations(
    const std::filesystem::path& store, bool moveDamagedAside,
    const std::function<void(std::set<std::string>&)>& change,
    const std::function<bool()>& stopped = [] { return false; });

// The reservations of an engine: in the store's file, or, without a store,
// for the life of the process. Any thread.
class LocaleReservations {
 public:
  explicit LocaleReservations(std::optional<std::filesystem::path> store)
      : store_(std::move(store)) {}
  std::vector<std::string> reserved();
  // Adds `locale` (makes the store when needed). False when `stop` was
  // requested while another process held the lock: nothing was granted.
  // Throws EngineError with the store's description.
  bool reserve(const std::string& locale, std::stop_token stop);
  // Removes `locale`; a damaged file stays as it is. False only when `stop`
  // was requested while it waited for the lock.
  bool release(const std::string& locale, std::stop_token stop);

 private:
  const std::optional<std::filesystem::path> store_;
  std::mutex mutex_;
  std::set<std::string> memory_;  // without a store
};

}  // namespace speech::models
