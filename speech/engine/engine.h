// The operations of the platform's speech framework and audio files that the
// service needs, and nothing else. A backend implements them; it holds no rule
// of the service (no limit, message or order of checks).
//
// Locales are BCP 47 identifier texts; two locales are the same when their
// texts are equal. Calls block where the platform's own calls wait; every
// operation may be called from any thread unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace speech {

// An error of the platform; what() is its description as the platform gives
// it, meant for the user.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OsVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

enum class AssetStatus { unsupported, supported, downloading, installed };

// The progress of one model download.
class InstallProgress {
 public:
  virtual ~InstallProgress() = default;
  // 0 while the platform knows no total.
  virtual std::int64_t totalUnitCount() const = 0;
  // Any double, as the platform reports it (may lie outside 0..1 or be NaN).
  virtual double fractionCompleted() const = 0;
  // Stops the download under way: downloadAndInstall then ends early,
  // normally with an error. Immediate; harmless when repeated or too late.
  virtual void cancel() = 0;
};

// What the platform needs to download to support one locale.
class InstallationRequest {
 public:
  virtual ~InstallationRequest() = default;
  virtual std::shared_ptr<InstallProgress> progress() = 0;
  // Downloads and installs; returns once installed. Throws EngineError on
  // failure, and when the progress object is cancelled.
  virtual void downloadAndInstall() = 0;
};

// An audio file open for reading.
class AudioFile {
 public:
  virtual ~AudioFile() = default;
  virtual std::int64_t frames() const = 0;
  // Hertz of the file's processing format; may be 0 for a broken file.
  virtual double sampleRate() const = 0;
  virtual int channels() const = 0;
  // Reads up to `maxFrames` frames of the next samples, interleaved, as
  // floats into `out`; returns the frames read (0 at the end). One thread
  // at a time. Throws EngineError when the file cannot be read.
  virtual std::int64_t read(std::vector<float>& out, std::int64_t maxFrames) = 0;
};

struct AudioFormat {
  double sampleRate = 0;
  int channels = 0;
};

// A transcriber for one locale with final results only, inside an analyzer
// that runs with user-initiated priority and keeps its model for the life of
// the process. Its results form one sequence that ends after
// finalizeAndFinish or cancelAndFinishNow.
class Analyzer {
 public:
  virtual ~Analyzer() = default;
  // A format that the model can take for audio of `input`'s format, or
  // absent when the model cannot run.
  virtual std::optional<AudioFormat> bestAvailableAudioFormat(const AudioFormat& input) = 0;
  // Loads the model. Throws EngineError.
  virtual void prepareToAnalyze(const AudioFormat& format) = 0;
  // Feeds the whole file; returns the time in seconds of its last sample, or
  // absent when nothing was fed (also when stopped by cancelAndFinishNow).
  // Throws EngineError.
  virtual std::optional<double> analyzeSequence(AudioFile& file) = 0;
  // Delivers every result up to `seconds` and ends the sequence. Throws
  // EngineError.
  virtual void finalizeAndFinish(double seconds) = 0;
  // Stops analysis at once and ends the sequence; feeding stops and a
  // waiting nextResult returns. Any thread, any number of times.
  virtual void cancelAndFinishNow() = 0;
  // The text of the next result, waiting for it; absent once the sequence
  // has ended. Throws EngineError when recognition fails. One thread.
  virtual std::optional<std::string> nextResult() = 0;
};

// The texts of the replies that speak of the recogniser itself. The service
// decides when each is sent and with which code; the engine only says how it
// names itself. The defaults are the platform framework's own wording.
struct EngineWording {
  // Status reason: transcription cannot run on this machine.
  std::string unavailable = "Apple speech transcription is unavailable on this Mac.";
  // Status reason: the language resolves to no supported locale.
  std::string languageUnsupported = "Apple speech does not support the selected language.";
  // Status reason: the locale is supported but has no model to install.
  std::string assetsUnavailable = "Apple speech assets are unavailable for this language.";
  // An install ended and the language is still not ready.
  std::string notInstalledAfterSetup =
      "Apple's speech model is not installed yet. Please retry setup.";
  // The model can take no audio format.
  std::string modelUnavailable = "Apple's speech model is unavailable. Please retry setup.";
  // The platform refused to reserve the locale.
  std::string reservationUnavailable = "No Apple speech model reservation is available.";
};

class Engine {
 public:
  virtual ~Engine() = default;
  // The operating system's version; not a call into the speech framework.
  virtual OsVersion operatingSystemVersion() = 0;
  virtual bool isAvailable() = 0;
  virtual std::vector<std::string> supportedLocales() = 0;
  virtual std::vector<std::string> installedLocales() = 0;
  // The supported locale that the language text stands for, or absent.
  virtual std::optional<std::string> supportedLocaleEquivalent(const std::string& text) = 0;
  virtual AssetStatus assetStatus(const std::string& locale) = 0;
  // The download that would support `locale`, or null when nothing needs
  // installing. Throws EngineError.
  virtual std::unique_ptr<InstallationRequest> installationRequest(const std::string& locale) = 0;
  virtual std::vector<std::string> reservedLocales() = 0;
  // True when granted. Waits no longer once `stop` is requested (for the
  // platform's answer, or for a lock another process holds): it then
  // returns at once, true only when the grant was made all the same. Throws
  // EngineError.
  virtual bool reserve(const std::string& locale, std::stop_token stop) = 0;
  // Ends a reservation; the platform's answer is not reported. False only
  // when `stop` was requested while it waited and the reservation may stay.
  virtual bool release(const std::string& locale, std::stop_token stop) = 0;
  // Opens the audio file at `path` for reading. Throws EngineError with the
  // platform's description when it cannot be opened or is not audio.
  virtual std::unique_ptr<AudioFile> openAudioFile(const std::string& path) = 0;
  virtual std::shared_ptr<Analyzer> makeAnalyzer(const std::string& locale) = 0;
  // The name every Transcript of this engine carries as its `backend`; the
  // platform's own framework is "apple".
  virtual std::string backendName() { return "apple"; }
  // How the replies name this recogniser; asked once, when the service is
  // made.
  virtual EngineWording wording() { return {}; }
  // A hint that `locale`'s model is wanted soon (its status was just found
  // ready): the engine may prepare the model in the background, so that the
  // first transcription does not wait for it. Returns at once, never fails
  // and makes no output. Default: nothing.
  virtual void warmUp(const std::string& /*locale*/) {}
  // Ends any preparation under way and starts none later (end of input).
  // Returns at once.
  virtual void stopWarming() {}
};

// Thrown by makeEngine when the backend's setup is broken; what() is the one
// line (without its line feed) that main writes to standard error before it
// ends the process with status 70.
class EngineSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine of this binary, chosen by the build: defined once by each
// backend's factory. Never returns null; throws EngineSetupError when the
// backend's setup is broken.
std::shared_ptr<Engine> makeEngine();

// Absent at once unless `argv` is a run of this program that the engine
// started for work of its own (a first argument only the engine passes);
// then does that work and returns the exit status for main to end the
// process with (the work may also end it itself where a library does).
// Called first thing in main; defined by each backend's factory.
std::optional<int> runEngineHelperIfAsked(int argc, char** argv);

}  // namespace speech
