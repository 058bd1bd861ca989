#include "commands/transcribe_command.h"

#include <chrono>
#include <exception>
#include <thread>

#include "trim.h"

namespace speech {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxAudioSeconds = 1800;
constexpr std::size_t kMaxTextBytes = 800000;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Joins the results in order with nothing between them, and trims the ends.
// Cancelled when `stop` fires between two results.
Outcome<std::string> collectResults(Analyzer& analyzer, const std::stop_token& stop) {
  std::string text;
  while (std::optional<std::string> result = analyzer.nextResult()) {
    if (stop.stop_requested()) return cancelledError();
    text += *result;
    if (text.size() > kMaxTextBytes) {
      return failureError("OUTPUT_TOO_LARGE", "Speech output exceeded the limit.");
    }
  }
  return std::string(trimWhitespace(text));
}

}  // namespace

Outcome<Transcript> TranscribeCommand::run(const Request& request, std::stop_token stop) {
  const Clock::time_point start = Clock::now();
  Status s = status_.run(request.languages.value_or(std::vector<std::string>{}));
  if (!s.ready || !s.locale) {
    return failureError("MODEL_NOT_READY",
                        s.reason.value_or("Set up the native speech model before transcribing."));
  }
  if (stop.stop_requested()) return cancelledError();
  // A NUL (escaped in the request) would cut the path short, naming another
  // file than the one sent.
  if (!request.filePath || request.filePath->empty() || request.filePath->front() != '/' ||
      request.filePath->find('\0') != std::string::npos) {
    return failureError("INVALID_AUDIO", "Expected an absolute audio file path.");
  }
  std::unique_ptr<AudioFile> file = engine_.openAudioFile(*request.filePath);
  const std::int64_t frames = file->frames();
  const double rate = file->sampleRate();
  if (frames <= 0 || !(rate > 0) || static_cast<double>(frames) / rate > kMaxAudioSeconds) {
    return failureError("INVALID_AUDIO", "Audio must be between zero and 30 minutes long.");
  }

  const std::string locale = *s.locale;
  if (std::optional<CommandError> refused = reservations_.reserve(locale, stop)) return *refused;
  std::shared_ptr<Analyzer> analyzer = engine_.makeAnalyzer(locale);
  {
    std::lock_guard lock(state_.mutex);
    state_.analyzer = analyzer;
  }
  std::optional<AudioFormat> format = analyzer->bestAvailableAudioFormat({rate, file->channels()});
  if (!format) return failureError("MODEL_NOT_READY", wording_.modelUnavailable);
  analyzer->prepareToAnalyze(*format);
  if (stop.stop_requested()) return cancelledError();

  const Clock::time_point recognitionStart = Clock::now();
  Outcome<std::string> collected;
  std::exception_ptr collectorError;  // an engine error of nextResult
  std::jthread collector([&](std::stop_token collectorStop) {
    try {
      collected = collectResults(*analyzer, collectorStop);
    } catch (...) {
      collectorError = std::current_exception();
    }
  });
  // A cancellation of the command reaches the collector's own checks.
  std::stop_callback linkCancel(
      stop, [source = collector.get_stop_source()]() mutable { source.request_stop(); });
  // No recognition outlives the error reply.
  auto abandon = [&] {
    collector.request_stop();
    analyzer->cancelAndFinishNow();
    if (collector.joinable()) collector.join();
  };
  try {
    if (std::optional<double> last = analyzer->analyzeSequence(*file)) {
      analyzer->finalizeAndFinish(*last);
    } else {
      analyzer->cancelAndFinishNow();
    }
    collector.join();
  } catch (...) {
    abandon();
    throw;
  }
  if (collectorError) {
    abandon();
    std::rethrow_exception(collectorError);
  }
  if (CommandError* error = std::get_if<CommandError>(&collected)) {
    abandon();
    return *error;
  }
  const Clock::time_point end = Clock::now();
  return Transcript{
      std::move(std::get<std::string>(collected)), locale,
      Timings{millisecondsBetween(start, recognitionStart),
              millisecondsBetween(recognitionStart, end), millisecondsBetween(start, end)},
      engine_.backendName()};
}

}  // namespace speech
