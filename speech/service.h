// The one owner of the process's speech state. The read loop hands it every
// request through receive(); main calls shutdown() at the end of input.
//
// It keeps the semantics of an actor: every field sits under one mutex, which
// is never held across a call into the engine or a write to the output, so
// "status" and "cancel" are served while a long command waits on the engine.
// At most one long command ("install" or "transcribe") runs at a time, on a
// thread of its own whose stop source is its cancellation; every started long
// command ends with exactly one result reply or one error reply, sent after
// its state was cleared.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "output.h"
#include "protocol.h"

namespace speech {

// Thrown by a cancellation check of a long command; reported as "CANCELLED".
struct CancellationError : std::exception {
  const char* what() const noexcept override { return "The operation was cancelled."; }
};

// How long shutdown waits for a cancelled command to end.
inline constexpr std::chrono::seconds kShutdownWait{10};

class SpeechService {
 public:
  // Both must outlive the service.
  SpeechService(Engine& engine, Output& output);
  // Cancels what runs and waits for the command threads to end. (The
  // program itself ends with _exit after shutdown and never gets here.)
  ~SpeechService();
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  // Serves "status" and "cancel" before it returns; starts "install" and
  // "transcribe" on their own thread, or refuses them with "BUSY" while a
  // long command runs, and returns without waiting; answers any other command
  // with "INVALID_REQUEST". A refusal never touches the running command.
  // Called by the read loop, one request at a time.
  void receive(Request request);

  // Cancels the running command, waits up to kShutdownWait for it to clear
  // (so that an install has removed its scratch files; its reply may still
  // be lost, since the process ends next) and gives back every reservation
  // this process made, including one the platform grants while shutdown
  // runs: it waits for a reservation call under way to return, and no new
  // one starts. Called once, by main.
  void shutdown();

 private:
  // One long command, from start to its one reply. Runs on its own thread.
  void runActive(const Request& request, std::stop_token stop);
  // Clears the running command's state when `id` is its id; else nothing.
  // Needs mutex_. Only the command itself calls it (from its own thread), so
  // a refused request that happens to carry the same id never clears it.
  void clearActive(const std::string& id);
  // Ends the long command `id` with exactly one error reply: "CANCELLED"
  // when the error is a cancellation or the command was cancelled, the
  // Failure's own code and message, or "NATIVE_SPEECH_ERROR" with the
  // platform's description. Clears the command's state first.
  void fail(const std::string& id, std::exception_ptr error);
  // An error reply for a request that never became the running command.
  void refuse(const std::string& id, const Failure& failure);
  void cancel(const std::optional<std::string>& targetId);
  // What a cancellation has to stop, taken under the lock and stopped
  // outside it, since stopping calls into the engine.
  struct Running {
    std::shared_ptr<InstallProgress> progress;
    std::optional<std::stop_source> stop;
    std::shared_ptr<Analyzer> analyzer;
  };
  // Marks the running command (if any) cancelled; needs mutex_.
  Running markCancelledLocked();
  // Cancels the download, the command's thread and the analysis; returns at
  // once, without waiting for the command to end.
  static void stop(const Running& running);

  // Status of the one selected language; never fails (status.cpp).
  Status status(const std::vector<std::string>& languages);
  std::optional<std::string> resolveLanguage(const std::string& text);
  // Downloads the language's model with progress events (install.cpp).
  Status install(const Request& request, std::stop_token stop);
  void reportProgress(const std::string& id);
  // Reserves the locale, releasing the ones owned before (reserve.cpp).
  void reserve(const std::string& locale);
  // Turns the audio file into text (transcribe.cpp).
  Transcript transcribe(const Request& request, std::stop_token stop);

  Engine& engine_;
  Output& output_;
  const EngineWording wording_;

  std::mutex mutex_;
  std::condition_variable idle_;  // notified when clearActive clears
  // Set together when a long command starts, cleared together by clearActive.
  std::optional<std::stop_source> active_;
  std::optional<std::string> activeId_;
  bool activeCancelled_ = false;  // "cancel" or shutdown reached the command
  // Belong to the running command.
  std::shared_ptr<InstallProgress> installationProgress_;
  std::optional<Status> installingStatus_;
  std::shared_ptr<Analyzer> analyzer_;
  // Live as long as the process.
  std::optional<std::vector<std::string>> supportedLocales_;  // never empty
  std::map<std::string, std::string> mappedLocales_;          // language text -> locale
  std::set<std::string> ownedReservations_;
  bool shuttingDown_ = false;         // no reservation is asked for any more
  int reservationCalls_ = 0;          // reserve() calls into the engine under way
  std::condition_variable reservationCallEnded_;
  // Every command thread started and not yet joined.
  std::vector<std::jthread> threads_;
};

}  // namespace speech
