// Dispatch, the life of the one long command, cancellation, error replies and
// shutdown.
#include "service.h"

#include <exception>
#include <utility>

#include "commands/install_command.h"
#include "commands/transcribe_command.h"

namespace speech {
namespace {

const ErrorResponse kBusy{"BUSY", "Native speech is already working."};
const ErrorResponse kInvalidRequest{"INVALID_REQUEST", "Unknown speech command."};
constexpr const char* kCancelledCode = "CANCELLED";
constexpr const char* kCancelledMessage = "Native speech was cancelled.";

template <typename T>
Outcome<Result> asResult(Outcome<T>&& outcome) {
  if (T* value = std::get_if<T>(&outcome)) return Result(std::move(*value));
  return std::get<CommandError>(std::move(outcome));
}

}  // namespace

SpeechService::SpeechService(Engine& engine, Output& output)
    : engine_(engine), output_(output), wording_(engine.wording()) {}

SpeechService::~SpeechService() {
  Running running;
  {
    std::lock_guard lock(state_.mutex);
    running = markCancelledLocked();
  }
  stop(running);
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(state_.mutex);
    threads.swap(threads_);
  }
  threads.clear();  // joins
}

void SpeechService::receive(Request request) {
  const std::string& command = request.command;
  if (command == "cancel") {
    cancel(request.targetId);
  } else if (command == "status") {
    Status s = status_.run(request.languages.value_or(std::vector<std::string>{}));
    output_.send({request.id, s, std::nullopt, std::nullopt});
    // A host asks for the status long before the user speaks: the model can
    // load meanwhile.
    if (s.ready && s.locale) engine_.warmUp(*s.locale);
  } else if (command == "install" || command == "transcribe") {
    std::vector<std::jthread> finished;
    bool started = false;
    {
      std::lock_guard lock(state_.mutex);
      if (!active_) {
        // Threads of earlier commands have cleared their state already and
        // at most are still sending their last reply.
        finished.swap(threads_);
        std::jthread& thread = threads_.emplace_back(
            [this, request](std::stop_token stop) { runActive(request, stop); });
        active_ = thread.get_stop_source();
        activeId_ = request.id;
        activeCancelled_ = false;
        ++unanswered_;
        started = true;
      }
    }
    if (!started) refuse(request.id, kBusy);
    finished.clear();  // joins
  } else {
    refuse(request.id, kInvalidRequest);
  }
}

void SpeechService::runActive(const Request& request, std::stop_token stop) {
  runAndAnswer(request, stop);
  {
    std::lock_guard lock(state_.mutex);
    --unanswered_;
  }
  answered_.notify_all();
}

void SpeechService::runAndAnswer(const Request& request, std::stop_token stop) {
  Outcome<Result> outcome = runCommand(request, stop);
  if (Result* result = std::get_if<Result>(&outcome)) {
    // The cancellation check and the clearing happen under one lock, so a
    // "cancel" accepted for this command is never followed by its result.
    bool cancelled = false;
    {
      std::lock_guard lock(state_.mutex);
      cancelled = (activeId_ == request.id && activeCancelled_) || stop.stop_requested();
      if (!cancelled) clearActive(request.id);
    }
    if (!cancelled) {
      output_.send({request.id, std::move(*result), std::nullopt, std::nullopt});
      return;
    }
    outcome = cancelledError();
  }
  fail(request.id, std::get<CommandError>(outcome));
}

Outcome<Result> SpeechService::runCommand(const Request& request, std::stop_token stop) {
  try {
    if (request.command == "install") {
      InstallCommand install(engine_, wording_, output_, state_, status_, reservations_);
      return asResult(install.run(request, stop));
    }
    TranscribeCommand transcribe(engine_, wording_, state_, status_, reservations_);
    return asResult(transcribe.run(request, stop));
  } catch (const std::exception& e) {
    return failureError("NATIVE_SPEECH_ERROR", e.what());
  } catch (...) {
    return failureError("NATIVE_SPEECH_ERROR", "An unknown error occurred.");
  }
}

void SpeechService::clearActive(const std::string& id) {
  if (!activeId_ || *activeId_ != id) return;
  active_.reset();  // drops the handle only; the thread is not stopped
  activeId_.reset();
  activeCancelled_ = false;
  state_.installationProgress.reset();
  state_.installingStatus.reset();
  state_.analyzer.reset();
}

void SpeechService::fail(const std::string& id, const CommandError& error) {
  bool cancelled = !error.failure;
  std::optional<ErrorResponse> reply = error.failure;
  {
    std::lock_guard lock(state_.mutex);
    if (activeId_ == id && active_ && (activeCancelled_ || active_->stop_requested())) {
      cancelled = true;
    }
    clearActive(id);
  }
  if (cancelled) reply = ErrorResponse{kCancelledCode, kCancelledMessage};
  output_.send({id, std::nullopt, std::nullopt, std::move(reply)});
}

void SpeechService::refuse(const std::string& id, const ErrorResponse& failure) {
  output_.send({id, std::nullopt, std::nullopt, failure});
}

void SpeechService::cancel(const std::optional<std::string>& targetId) {
  Running running;
  {
    std::lock_guard lock(state_.mutex);
    // Both absent counts as a match: a "cancel" without a target while idle
    // finds nothing to stop.
    if (activeId_ != targetId) return;
    running = markCancelledLocked();
  }
  stop(running);
}

SpeechService::Running SpeechService::markCancelledLocked() {
  if (active_) activeCancelled_ = true;
  return {state_.installationProgress, active_, state_.analyzer};
}

void SpeechService::stop(const Running& running) {
  if (running.progress) running.progress->cancel();
  if (running.stop) running.stop->request_stop();
  if (running.analyzer) running.analyzer->cancelAndFinishNow();
}

void SpeechService::shutdown(std::chrono::steady_clock::time_point deadline) {
  engine_.stopWarming();
  Running running;
  {
    std::lock_guard lock(state_.mutex);
    reservations_.closeLocked();
    running = markCancelledLocked();
  }
  stop(running);
  {
    // An install removes its scratch files as it ends; the parent waits for
    // the command's final reply.
    std::unique_lock lock(state_.mutex);
    answered_.wait_until(lock, deadline, [this] { return unanswered_ == 0; });
  }
  // A reservation the platform is granting right now is owned once the call
  // returns; the process must not end holding it.
  reservations_.releaseAll(deadline);
}

}  // namespace speech
