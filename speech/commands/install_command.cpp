#include "commands/install_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace speech {
namespace {

constexpr auto kReportPeriod = std::chrono::milliseconds(200);
constexpr const char* kProgressEvent = "progress";

// The reporter thread; stopped and joined at the latest when it goes out of
// scope.
class ProgressReporter {
 public:
  template <typename Report>
  explicit ProgressReporter(Report report)
      : thread_([report](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          while (!stop.stop_requested()) {
            report();
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, kReportPeriod, [] { return false; });
          }
        }) {}
  ~ProgressReporter() { stop(); }
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Returns once no report runs and none will start.
  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

}  // namespace

Outcome<Status> InstallCommand::run(const Request& request, std::stop_token stop) {
  const std::vector<std::string> languages = request.languages.value_or(std::vector<std::string>{});
  Status initial = status_.run(languages);
  if (!initial.supported || !initial.locale) {
    return failureError("UNSUPPORTED", initial.reason.value_or("Native speech is unavailable."));
  }
  if (initial.ready) return initial;
  if (stop.stop_requested()) return cancelledError();

  const std::string locale = *initial.locale;
  if (std::optional<CommandError> refused = reservations_.reserve(locale, stop)) return *refused;
  std::unique_ptr<InstallationRequest> download = engine_.installationRequest(locale);
  if (!download) {
    std::lock_guard lock(state_.mutex);
    state_.installingStatus.reset();
  } else {
    std::shared_ptr<InstallProgress> progress = download->progress();
    Status announced = initial;
    announced.state = "downloading";
    announced.progress = 0.0;
    {
      std::lock_guard lock(state_.mutex);
      state_.installationProgress = progress;
      state_.installingStatus = announced;
    }
    output_.send({request.id, announced, kProgressEvent, std::nullopt});

    // An engine error leaves through the reporter's destructor, which joins.
    ProgressReporter reporter([this, id = request.id] { reportProgress(id); });
    {
      // A cancellation of the command stops the download itself.
      std::stop_callback onCancel(stop, [progress] { progress->cancel(); });
      download->downloadAndInstall();
    }
    reporter.stop();
    std::lock_guard lock(state_.mutex);
    state_.installingStatus.reset();
  }
  if (stop.stop_requested()) return cancelledError();

  Status after = status_.run(languages);
  if (after.ready) {
    if (after.locale) engine_.warmUp(*after.locale);
    return after;
  }
  return failureError("MODEL_NOT_READY", wording_.notInstalledAfterSetup);
}

void InstallCommand::reportProgress(const std::string& id) {
  std::shared_ptr<InstallProgress> progress;
  {
    std::lock_guard lock(state_.mutex);
    if (!state_.installingStatus || !state_.installationProgress) return;
    progress = state_.installationProgress;
  }
  std::optional<double> value;
  if (progress->totalUnitCount() > 0) {
    double fraction = progress->fractionCompleted();
    value = std::isnan(fraction) || fraction < 0 ? 0.0 : std::min(fraction, 1.0);
  }
  Status updated;
  {
    std::lock_guard lock(state_.mutex);
    if (!state_.installingStatus) return;
    state_.installingStatus->progress = value;
    updated = *state_.installingStatus;
  }
  output_.send({id, updated, kProgressEvent, std::nullopt});
}

}  // namespace speech
