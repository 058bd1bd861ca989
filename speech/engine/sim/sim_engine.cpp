#include "engine/sim/sim_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/audio_file.h"

namespace speech::sim {
namespace {

using Clock = std::chrono::steady_clock;

Clock::duration millis(double ms) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// A download that follows the scenario's steps in real time.
class SimProgress final : public InstallProgress {
 public:
  SimProgress(std::int64_t total, CallLog& log, std::string locale)
      : total_(total), log_(log), locale_(std::move(locale)) {}
  std::int64_t totalUnitCount() const override { return total_; }
  double fractionCompleted() const override { return fraction_.load(); }
  void cancel() override {
    log_.record("progressCancel", locale_);
    {
      std::lock_guard lock(mutex);
      cancelled = true;
    }
    changed.notify_all();
  }
  void setFraction(double f) { fraction_.store(f); }

  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;  // guarded by mutex

 private:
  const std::int64_t total_;
  std::atomic<double> fraction_{0.0};
  CallLog& log_;
  const std::string locale_;
};

class SimInstallation final : public InstallationRequest {
 public:
  SimInstallation(std::shared_ptr<SimEngine> engine, std::string locale, InstallScript script)
      : engine_(std::move(engine)),
        locale_(std::move(locale)),
        script_(std::move(script)),
        progress_(std::make_shared<SimProgress>(script_.totalUnitCount, engine_->log(), locale_)) {}

  std::shared_ptr<InstallProgress> progress() override { return progress_; }

  void downloadAndInstall() override {
    engine_->log().record("downloadAndInstall", locale_);
    auto start = Clock::now();
    for (const auto& [ms, fraction] : script_.steps) {
      std::unique_lock lock(progress_->mutex);
      progress_->changed.wait_until(lock, start + millis(ms), [&] { return progress_->cancelled; });
      if (progress_->cancelled) throw EngineError("The operation was cancelled.");
      progress_->setFraction(fraction);
    }
    {
      std::lock_guard lock(progress_->mutex);
      if (progress_->cancelled) throw EngineError("The operation was cancelled.");
    }
    if (script_.fail) throw EngineError(*script_.fail);
    if (script_.installs) engine_->finishInstall(locale_);
  }

 private:
  std::shared_ptr<SimEngine> engine_;
  std::string locale_;
  InstallScript script_;
  std::shared_ptr<SimProgress> progress_;
};

// An audio file read through libsndfile that remembers its base name, by
// which the scenario picks the recognition results.
class NamedAudioFile final : public AudioFile {
 public:
  NamedAudioFile(std::unique_ptr<AudioFile> file, std::string name)
      : file_(std::move(file)), name(std::move(name)) {}
  std::int64_t frames() const override { return file_->frames(); }
  double sampleRate() const override { return file_->sampleRate(); }
  int channels() const override { return file_->channels(); }
  std::int64_t read(std::vector<float>& out, std::int64_t maxFrames) override {
    return file_->read(out, maxFrames);
  }

 private:
  std::unique_ptr<AudioFile> file_;

 public:
  const std::string name;
};

class SimAnalyzer final : public Analyzer {
 public:
  SimAnalyzer(std::shared_ptr<SimEngine> engine, const Scenario& scenario, std::string locale)
      : engine_(std::move(engine)),
        scenario_(scenario),
        log_(engine_->log()),
        locale_(std::move(locale)) {}

  std::optional<AudioFormat> bestAvailableAudioFormat(const AudioFormat& input) override {
    if (!scenario_.bestFormat) return std::nullopt;
    return input;
  }

  void prepareToAnalyze(const AudioFormat&) override {
    if (scenario_.prepareError) throw EngineError(*scenario_.prepareError);
  }

  std::optional<double> analyzeSequence(AudioFile& file) override {
    log_.record("analyze", locale_);
    const Recognition* script = &scenario_.recognition;
    if (auto* named = dynamic_cast<NamedAudioFile*>(&file)) {
      if (auto it = scenario_.byFile.find(named->name); it != scenario_.byFile.end())
        script = &it->second;
    }
    {
      std::lock_guard lock(mutex_);
      script_ = script;
      start_ = Clock::now();
    }
    changed_.notify_all();
    // The samples are read for real, as the recogniser would take them.
    std::vector<float> samples;
    std::int64_t fed = 0;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (cancelled_) return std::nullopt;
      }
      std::int64_t n = file.read(samples, 65536);
      if (n == 0) break;
      fed += n;
    }
    if (fed == 0 || file.sampleRate() <= 0) return std::nullopt;
    return static_cast<double>(fed) / file.sampleRate();
  }

  void finalizeAndFinish(double) override {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  void cancelAndFinishNow() override {
    log_.record("cancelAndFinishNow", locale_);
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
  }

  std::optional<std::string> nextResult() override {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (cancelled_) return std::nullopt;
      if (script_) {
        if (next_ < script_->results.size()) {
          auto due = start_ + millis(scenario_.resultDelayMs * static_cast<double>(next_ + 1));
          if (Clock::now() >= due) return script_->results[next_++];
          changed_.wait_until(lock, due);
          continue;
        }
        if (script_->fail && !failed_) {
          failed_ = true;
          throw EngineError(*script_->fail);
        }
        if (finished_) return std::nullopt;
      }
      changed_.wait(lock);
    }
  }

 private:
  const std::shared_ptr<SimEngine> engine_;  // keeps the scenario and the log alive
  const Scenario& scenario_;
  CallLog& log_;
  const std::string locale_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const Recognition* script_ = nullptr;  // set when feeding starts
  Clock::time_point start_;
  std::size_t next_ = 0;
  bool finished_ = false;
  bool cancelled_ = false;
  bool failed_ = false;
};

}  // namespace

std::shared_ptr<SimEngine> SimEngine::create(Scenario scenario,
                                             const std::optional<std::string>& logPath) {
  return std::shared_ptr<SimEngine>(new SimEngine(std::move(scenario), logPath));
}

SimEngine::SimEngine(Scenario scenario, const std::optional<std::string>& logPath)
    : scenario_(std::move(scenario)),
      log_(logPath),
      installed_(scenario_.installed),
      assets_(scenario_.assets) {
  reserved_.insert(scenario_.reserved.begin(), scenario_.reserved.end());
  if (!scenario_.stateFile) return;
  std::ifstream in(*scenario_.stateFile, std::ios::binary);
  if (!in) {
    saveReservations();
    return;
  }
  std::ostringstream content;
  content << in.rdbuf();
  try {
    auto state = nlohmann::json::parse(content.str());
    reserved_.clear();
    for (const auto& locale : state.at("reserved")) reserved_.insert(locale.get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    throw ScenarioError("state file " + *scenario_.stateFile + ": " + e.what());
  }
}

void SimEngine::saveReservations() {
  if (!scenario_.stateFile) return;
  nlohmann::json state = {{"reserved", nlohmann::json::array()}};
  for (const auto& locale : reserved_) state["reserved"].push_back(locale);
  // Written aside and renamed, so that a process ended at any moment leaves
  // either the old or the new state.
  std::string temp = *scenario_.stateFile + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << state.dump() << '\n';
  }
  std::error_code ec;
  std::filesystem::rename(temp, *scenario_.stateFile, ec);
}

OsVersion SimEngine::operatingSystemVersion() { return scenario_.osVersion; }

bool SimEngine::isAvailable() {
  log_.record("isAvailable");
  return scenario_.available;
}

std::vector<std::string> SimEngine::supportedLocales() {
  log_.record("supportedLocales");
  return scenario_.available ? scenario_.supportedLocales : std::vector<std::string>{};
}

std::vector<std::string> SimEngine::installedLocales() {
  log_.record("installedLocales");
  std::lock_guard lock(mutex_);
  return installed_;
}

std::optional<std::string> SimEngine::supportedLocaleEquivalent(const std::string& text) {
  log_.record("supportedLocaleEquivalent", std::nullopt, text);
  if (auto it = scenario_.equivalents.find(text); it != scenario_.equivalents.end())
    return it->second;
  const auto& supported = scenario_.supportedLocales;
  if (std::find(supported.begin(), supported.end(), text) != supported.end()) return text;
  return std::nullopt;
}

AssetStatus SimEngine::assetStatus(const std::string& locale) {
  log_.record("assetStatus", locale);
  std::lock_guard lock(mutex_);
  if (auto it = assets_.find(locale); it != assets_.end()) return it->second;
  const auto& supported = scenario_.supportedLocales;
  return std::find(supported.begin(), supported.end(), locale) != supported.end()
             ? AssetStatus::supported
             : AssetStatus::unsupported;
}

std::unique_ptr<InstallationRequest> SimEngine::installationRequest(const std::string& locale) {
  log_.record("installationRequest", locale);
  InstallScript script;
  if (auto it = scenario_.install.find(locale); it != scenario_.install.end()) script = it->second;
  if (script.noRequest) {
    // Nothing to download: with `installs` the model counts as there.
    if (script.installs) finishInstall(locale);
    return nullptr;
  }
  return std::make_unique<SimInstallation>(shared_from_this(), locale, script);
}

void SimEngine::finishInstall(const std::string& locale) {
  std::lock_guard lock(mutex_);
  if (std::find(installed_.begin(), installed_.end(), locale) == installed_.end())
    installed_.push_back(locale);
  assets_[locale] = AssetStatus::installed;
}

std::vector<std::string> SimEngine::reservedLocales() {
  log_.record("reservedLocales");
  std::lock_guard lock(mutex_);
  return {reserved_.begin(), reserved_.end()};
}

bool SimEngine::reserve(const std::string& locale, std::stop_token stop) {
  log_.record("reserve", locale);
  ReserveAnswer answer;
  if (auto it = scenario_.reserve.find(locale); it != scenario_.reserve.end()) answer = it->second;
  if (answer.granted && !answer.error) {
    std::lock_guard lock(mutex_);
    reserved_.insert(locale);
    saveReservations();
  }
  // The platform has decided; its answer takes this long to arrive (a grant
  // stands even when the process ends before it hears of it). A stop ends
  // the wait with the decision.
  if (answer.delayMs > 0) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, millis(answer.delayMs), [] { return false; });
  }
  if (answer.error) throw EngineError(*answer.error);
  return answer.granted;
}

bool SimEngine::release(const std::string& locale, std::stop_token) {
  log_.record("release", locale);
  std::lock_guard lock(mutex_);
  reserved_.erase(locale);
  saveReservations();
  return true;
}

std::unique_ptr<AudioFile> SimEngine::openAudioFile(const std::string& path) {
  return std::make_unique<NamedAudioFile>(openSndFile(path),
                                          std::filesystem::path(path).filename().string());
}

std::shared_ptr<Analyzer> SimEngine::makeAnalyzer(const std::string& locale) {
  return std::make_shared<SimAnalyzer>(shared_from_this(), scenario_, locale);
}

}  // namespace speech::sim
