// Locale reservations: the process holds at most one of its own, for the
// locale it used last, never gives back one it did not make, and gives back
// every one it made at shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "commands/outcome.h"
#include "engine/engine.h"

namespace speech {

class Reservations {
 public:
  // All three must outlive the object. `mutex` is the service's one lock; it
  // guards these fields too and is never held across a call into the engine.
  Reservations(Engine& engine, const EngineWording& wording, std::mutex& mutex)
      : engine_(engine), wording_(wording), mutex_(mutex) {}

  // Reserves `locale`, releasing the ones owned before. Cancelled once
  // closeLocked ran, and when `stop` is requested (the engine's waits end
  // with it; a grant made all the same is owned); "RESERVATION_FAILED" when
  // the platform refuses. An engine error propagates. Called from a
  // command's thread.
  std::optional<CommandError> reserve(const std::string& locale, std::stop_token stop);

  // From now on no reservation is asked for. Needs the mutex.
  void closeLocked();

  // Waits for a reserve() call under way to return (a grant that arrives
  // while it runs is owned once it returns) and gives back every reservation
  // this process made, all by `deadline`: a call still under way then is
  // not waited for, and a release still waiting then (for another process's
  // lock) gives up. Called once, by shutdown, after closeLocked.
  void releaseAll(std::chrono::steady_clock::time_point deadline);

 private:
  Engine& engine_;
  const EngineWording& wording_;
  std::mutex& mutex_;
  std::set<std::string> owned_;
  bool closed_ = false;  // no reservation is asked for any more
  int calls_ = 0;        // reserve() calls into the engine under way
  std::condition_variable callEnded_;
};

}  // namespace speech
