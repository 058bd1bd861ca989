// Dispatch, the life of the one long command, cancellation, error replies and
// shutdown.
#include "service.h"

namespace speech {
namespace {

const Failure kBusy{"BUSY", "Native speech is already working."};
const Failure kInvalidRequest{"INVALID_REQUEST", "Unknown speech command."};
constexpr const char* kCancelledCode = "CANCELLED";
constexpr const char* kCancelledMessage = "Native speech was cancelled.";

}  // namespace

SpeechService::SpeechService(Engine& engine, Output& output)
    : engine_(engine), output_(output), wording_(engine.wording()) {}

SpeechService::~SpeechService() {
  Running running;
  {
    std::lock_guard lock(mutex_);
    running = markCancelledLocked();
  }
  stop(running);
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  threads.clear();  // joins
}

void SpeechService::receive(Request request) {
  const std::string& command = request.command;
  if (command == "cancel") {
    cancel(request.targetId);
  } else if (command == "status") {
    Status s = status(request.languages.value_or(std::vector<std::string>{}));
    output_.send({request.id, s, std::nullopt, std::nullopt});
    // A host asks for the status long before the user speaks: the model can
    // load meanwhile.
    if (s.ready && s.locale) engine_.warmUp(*s.locale);
  } else if (command == "install" || command == "transcribe") {
    std::vector<std::jthread> finished;
    bool started = false;
    {
      std::lock_guard lock(mutex_);
      if (!active_) {
        // Threads of earlier commands have cleared their state already and
        // at most are still sending their last reply.
        finished.swap(threads_);
        std::jthread& thread = threads_.emplace_back(
            [this, request](std::stop_token stop) { runActive(request, stop); });
        active_ = thread.get_stop_source();
        activeId_ = request.id;
        activeCancelled_ = false;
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
  try {
    Result result = request.command == "install" ? Result(install(request, stop))
                                                 : Result(transcribe(request, stop));
    // The cancellation check and the clearing happen under one lock, so a
    // "cancel" accepted for this command is never followed by its result.
    {
      std::lock_guard lock(mutex_);
      if (activeId_ == request.id && activeCancelled_) throw CancellationError();
      if (stop.stop_requested()) throw CancellationError();
      clearActive(request.id);
    }
    output_.send({request.id, std::move(result), std::nullopt, std::nullopt});
  } catch (...) {
    fail(request.id, std::current_exception());
  }
}

void SpeechService::clearActive(const std::string& id) {
  if (!activeId_ || *activeId_ != id) return;
  active_.reset();  // drops the handle only; the thread is not stopped
  activeId_.reset();
  activeCancelled_ = false;
  installationProgress_.reset();
  installingStatus_.reset();
  analyzer_.reset();
  idle_.notify_all();
}

void SpeechService::fail(const std::string& id, std::exception_ptr error) {
  bool cancelled = false;
  std::optional<ErrorResponse> reply;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (const Failure& f) {
    reply = ErrorResponse{f.code, f.message};
  } catch (const std::exception& e) {
    reply = ErrorResponse{"NATIVE_SPEECH_ERROR", e.what()};
  } catch (...) {
    reply = ErrorResponse{"NATIVE_SPEECH_ERROR", "An unknown error occurred."};
  }
  {
    std::lock_guard lock(mutex_);
    if (activeId_ == id && active_ && (activeCancelled_ || active_->stop_requested())) cancelled = true;
    clearActive(id);
  }
  if (cancelled) reply = ErrorResponse{kCancelledCode, kCancelledMessage};
  output_.send({id, std::nullopt, std::nullopt, std::move(reply)});
}

void SpeechService::refuse(const std::string& id, const Failure& failure) {
  output_.send({id, std::nullopt, std::nullopt, ErrorResponse{failure.code, failure.message}});
}

void SpeechService::cancel(const std::optional<std::string>& targetId) {
  Running running;
  {
    std::lock_guard lock(mutex_);
    // Both absent counts as a match: a "cancel" without a target while idle
    // finds nothing to stop.
    if (activeId_ != targetId) return;
    running = markCancelledLocked();
  }
  stop(running);
}

SpeechService::Running SpeechService::markCancelledLocked() {
  if (active_) activeCancelled_ = true;
  return {installationProgress_, active_, analyzer_};
}

void SpeechService::stop(const Running& running) {
  if (running.progress) running.progress->cancel();
  if (running.stop) running.stop->request_stop();
  if (running.analyzer) running.analyzer->cancelAndFinishNow();
}

void SpeechService::shutdown() {
  engine_.stopWarming();
  Running running;
  {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    running = markCancelledLocked();
  }
  stop(running);
  {
    // An install removes its scratch files as it ends.
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, kShutdownWait, [this] { return !active_; });
  }
  std::set<std::string> owned;
  {
    // A reservation the platform is granting right now is owned once the
    // call returns; the process must not end holding it.
    std::unique_lock lock(mutex_);
    reservationCallEnded_.wait(lock, [this] { return reservationCalls_ == 0; });
    owned.swap(ownedReservations_);
  }
  for (const std::string& locale : owned) engine_.release(locale);
}

}  // namespace speech
