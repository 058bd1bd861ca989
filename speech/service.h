// The one owner of the process's speech state. The read loop hands it every
// request through receive(); main calls shutdown() at the end of input.
//
// It keeps the semantics of an actor: every field, its own and those it
// shares with its commands (CommandState, Reservations), sits under one mutex,
// which is never held across a call into the engine or a write to the
// output, so "status" and "cancel" are served while a long command waits on
// the engine. At most one long command (InstallCommand or TranscribeCommand)
// runs at a time, on a thread of its own whose stop source is its
// cancellation; every started long command ends with exactly one result
// reply or one error reply, sent after its state was cleared.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_state.h"
#include "commands/outcome.h"
#include "commands/reservations.h"
#include "commands/status_command.h"
#include "engine/engine.h"
#include "output.h"
#include "protocol.h"

namespace speech {

// The one deadline of the end of input, counted from it: shutdown's waits
// (for the cancelled command's end and reply, a reservation call under way,
// the releases) and the last write all end by then.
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

  // Cancels the running command (which stops a reservation call under way
  // from waiting), waits for it to end and write its final reply (so that an
  // install has removed its scratch files) and gives back every reservation
  // this process made, including one the platform grants while shutdown
  // runs: it waits for a reservation call under way to return, and no new
  // one starts. Returns by `deadline` at the latest, whatever still waits
  // then. Called once, by main.
  void shutdown(std::chrono::steady_clock::time_point deadline);

 private:
  // One long command, from start to its one reply. Runs on its own thread.
  void runActive(const Request& request, std::stop_token stop);
  // Runs the command and sends its one reply.
  void runAndAnswer(const Request& request, std::stop_token stop);
  // Runs the command; an exception it lets through (an engine error) becomes
  // "NATIVE_SPEECH_ERROR" with the exception's description.
  Outcome<Result> runCommand(const Request& request, std::stop_token stop);
  // Clears the running command's state when `id` is its id; else nothing.
  // Needs the mutex. Only the command itself calls it (from its own thread), so
  // a refused request that happens to carry the same id never clears it.
  void clearActive(const std::string& id);
  // Ends the long command `id` with exactly one error reply: "CANCELLED"
  // when the error is a cancellation or the command was cancelled, else the
  // failure's own code and message. Clears the command's state first.
  void fail(const std::string& id, const CommandError& error);
  // An error reply for a request that never became the running command.
  void refuse(const std::string& id, const ErrorResponse& failure);
  void cancel(const std::optional<std::string>& targetId);
  // What a cancellation has to stop, taken under the lock and stopped
  // outside it, since stopping calls into the engine.
  struct Running {
    std::shared_ptr<InstallProgress> progress;
    std::optional<std::stop_source> stop;
    std::shared_ptr<Analyzer> analyzer;
  };
  // Marks the running command (if any) cancelled; needs the mutex.
  Running markCancelledLocked();
  // Cancels the download, the command's thread and the analysis; returns at
  // once, without waiting for the command to end.
  static void stop(const Running& running);

  Engine& engine_;
  Output& output_;
  const EngineWording wording_;

  // The fields shared with the commands, and the one mutex (state_.mutex).
  CommandState state_;
  StatusCommand status_{engine_, wording_, state_};
  Reservations reservations_{engine_, wording_, state_.mutex};

  std::condition_variable answered_;  // notified when unanswered_ drops
  // Set together when a long command starts, cleared together by clearActive.
  std::optional<std::stop_source> active_;
  std::optional<std::string> activeId_;
  bool activeCancelled_ = false;  // "cancel" or shutdown reached the command
  // Long commands started whose final reply is not yet written.
  int unanswered_ = 0;
  // Every command thread started and not yet joined.
  std::vector<std::jthread> threads_;
};

}  // namespace speech
