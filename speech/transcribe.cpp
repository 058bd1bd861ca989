// Transcription of one audio file: checks in a fixed order, then the file fed
// to the analyzer while a collector gathers the results beside it.
#include <chrono>

#include "service.h"
#include "trim.h"

namespace speech {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxAudioSeconds = 1800;
constexpr std::size_t kMaxTextBytes = 800000;

void checkCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Joins the results in order with nothing between them, and trims the ends.
// Stops with CancellationError when `stop` fires between two results.
std::string collectResults(Analyzer& analyzer, const std::stop_token& stop) {
  std::string text;
  while (std::optional<std::string> result = analyzer.nextResult()) {
    checkCancelled(stop);
    text += *result;
    if (text.size() > kMaxTextBytes) throw Failure("OUTPUT_TOO_LARGE", "Speech output exceeded the limit.");
  }
  return std::string(trimWhitespace(text));
}

}  // namespace

Transcript SpeechService::transcribe(const Request& request, std::stop_token stop) {
  const Clock::time_point start = Clock::now();
  Status s = status(request.languages.value_or(std::vector<std::string>{}));
  if (!s.ready || !s.locale) {
    throw Failure("MODEL_NOT_READY", s.reason.value_or("Set up the native speech model before transcribing."));
  }
  checkCancelled(stop);
  // A NUL (escaped in the request) would cut the path short, naming another
  // file than the one sent.
  if (!request.filePath || request.filePath->empty() || request.filePath->front() != '/' ||
      request.filePath->find('\0') != std::string::npos) {
    throw Failure("INVALID_AUDIO", "Expected an absolute audio file path.");
  }
  std::unique_ptr<AudioFile> file = engine_.openAudioFile(*request.filePath);
  const std::int64_t frames = file->frames();
  const double rate = file->sampleRate();
  if (frames <= 0 || !(rate > 0) || static_cast<double>(frames) / rate > kMaxAudioSeconds) {
    throw Failure("INVALID_AUDIO", "Audio must be between zero and 30 minutes long.");
  }

  const std::string locale = *s.locale;
  reserve(locale);
  std::shared_ptr<Analyzer> analyzer = engine_.makeAnalyzer(locale);
  {
    std::lock_guard lock(mutex_);
    analyzer_ = analyzer;
  }
  std::optional<AudioFormat> format = analyzer->bestAvailableAudioFormat({rate, file->channels()});
  if (!format) throw Failure("MODEL_NOT_READY", wording_.modelUnavailable);
  analyzer->prepareToAnalyze(*format);
  checkCancelled(stop);

  const Clock::time_point recognitionStart = Clock::now();
  std::string text;
  std::exception_ptr collectorError;
  std::jthread collector([&](std::stop_token collectorStop) {
    try {
      text = collectResults(*analyzer, collectorStop);
    } catch (...) {
      collectorError = std::current_exception();
    }
  });
  // A cancellation of the command reaches the collector's own checks.
  std::stop_callback linkCancel(stop, [source = collector.get_stop_source()]() mutable { source.request_stop(); });
  try {
    if (std::optional<double> last = analyzer->analyzeSequence(*file)) {
      analyzer->finalizeAndFinish(*last);
    } else {
      analyzer->cancelAndFinishNow();
    }
    collector.join();
    if (collectorError) std::rethrow_exception(collectorError);
  } catch (...) {
    // No recognition outlives the error reply.
    collector.request_stop();
    analyzer->cancelAndFinishNow();
    if (collector.joinable()) collector.join();
    throw;
  }
  const Clock::time_point end = Clock::now();
  return Transcript{std::move(text), locale,
                    Timings{millisecondsBetween(start, recognitionStart), millisecondsBetween(recognitionStart, end),
                            millisecondsBetween(start, end)},
                    engine_.backendName()};
}

}  // namespace speech
