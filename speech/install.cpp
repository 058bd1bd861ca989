// Model installation with progress events: one event when the download is
// announced, then one from the reporter at once and about every 200 ms, until
// the reporter is stopped and joined before the final reply.
#include <chrono>
#include <cmath>
#include <condition_variable>

#include "service.h"

namespace speech {
namespace {

constexpr auto kReportPeriod = std::chrono::milliseconds(200);
constexpr const char* kProgressEvent = "progress";

void checkCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

// The reporter thread, joined when it goes out of scope.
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

  // Returns once no report runs and none will start.
  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

}  // namespace

Status SpeechService::install(const Request& request, std::stop_token stop) {
  const std::vector<std::string> languages = request.languages.value_or(std::vector<std::string>{});
  Status initial = status(languages);
  if (!initial.supported || !initial.locale) {
    throw Failure("UNSUPPORTED", initial.reason.value_or("Native speech is unavailable."));
  }
  if (initial.ready) return initial;
  checkCancelled(stop);

  const std::string locale = *initial.locale;
  reserve(locale);
  std::unique_ptr<InstallationRequest> download = engine_.installationRequest(locale);
  if (!download) {
    {
      std::lock_guard lock(mutex_);
      installingStatus_.reset();
    }
    checkCancelled(stop);
  } else {
    std::shared_ptr<InstallProgress> progress = download->progress();
    Status announced = initial;
    announced.state = "downloading";
    announced.progress = 0.0;
    {
      std::lock_guard lock(mutex_);
      installationProgress_ = progress;
      installingStatus_ = announced;
    }
    output_.send({request.id, announced, kProgressEvent, std::nullopt});

    ProgressReporter reporter([this, id = request.id] { reportProgress(id); });
    try {
      // A cancellation of the command stops the download itself.
      std::stop_callback onCancel(stop, [progress] { progress->cancel(); });
      download->downloadAndInstall();
    } catch (...) {
      reporter.stop();
      throw;
    }
    reporter.stop();
    {
      std::lock_guard lock(mutex_);
      installingStatus_.reset();
    }
    checkCancelled(stop);
  }

  Status after = status(languages);
  if (after.ready) {
    if (after.locale) engine_.warmUp(*after.locale);
    return after;
  }
  throw Failure("MODEL_NOT_READY", wording_.notInstalledAfterSetup);
}

void SpeechService::reportProgress(const std::string& id) {
  std::shared_ptr<InstallProgress> progress;
  {
    std::lock_guard lock(mutex_);
    if (!installingStatus_ || !installationProgress_) return;
    progress = installationProgress_;
  }
  std::optional<double> value;
  if (progress->totalUnitCount() > 0) {
    double fraction = progress->fractionCompleted();
    value = std::isnan(fraction) || fraction < 0 ? 0.0 : std::min(fraction, 1.0);
  }
  Status updated;
  {
    std::lock_guard lock(mutex_);
    if (!installingStatus_) return;
    installingStatus_->progress = value;
    updated = *installingStatus_;
  }
  output_.send({id, updated, kProgressEvent, std::nullopt});
}

}  // namespace speech
