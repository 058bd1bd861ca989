// The speech engine over a Whisper-family recogniser: models from the model
// hub, installed into the model store by the built-in catalogue, one model
// per language (English-only for English, one multilingual model shared by
// every other language), loaded once for the life of the process.
//
// A model directory counts as installed for a locale when it holds every
// file of modelFiles(): `<store>/models/<locale>` (a model put there by
// hand, e.g. "models/en"), else the catalogue model's own directory
// `<store>/models/<owner>--<name>` (e.g. "models/openai--whisper-base.en").
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/models/installing.h"
#include "engine/models/reservations.h"
#include "engine/warmer.h"
#include "engine/whisper/catalogue.h"
#include "engine/whisper/model/recognizer.h"

namespace speech::whisper {

// A loaded recogniser and the lock that gives one transcription at a time
// its use.
struct LoadedModel {
  std::filesystem::path directory;
  std::mutex use;
  // Requested by the first transcription: a warming run gives way to it.
  std::stop_source wanted;
  std::unique_ptr<Recognizer> recognizer;
};

class WhisperEngine final : public Engine, public std::enable_shared_from_this<WhisperEngine> {
 public:
  // `store`: the model store directory, or absent for none (then nothing is
  // installed, nothing installs and reservations last only for the
  // process). `size`: the catalogue's models to install.
  static std::shared_ptr<WhisperEngine> create(std::optional<std::filesystem::path> store,
                                               ModelSize size);

  OsVersion operatingSystemVersion() override;
  bool isAvailable() override;
  std::vector<std::string> supportedLocales() override;
  std::vector<std::string> installedLocales() override;
  std::optional<std::string> supportedLocaleEquivalent(const std::string& text) override;
  AssetStatus assetStatus(const std::string& locale) override;
  std::unique_ptr<InstallationRequest> installationRequest(const std::string& locale) override;
  std::vector<std::string> reservedLocales() override;
  bool reserve(const std::string& locale, std::stop_token stop) override;
  bool release(const std::string& locale, std::stop_token stop) override;
  std::unique_ptr<AudioFile> openAudioFile(const std::string& path) override;
  std::shared_ptr<Analyzer> makeAnalyzer(const std::string& locale) override;
  std::string backendName() override { return "whisper"; }
  EngineWording wording() override;
  // Loads the locale's model on a thread of its own and runs it on a second
  // of quiet noise, so that the first transcription finds the weights loaded
  // and paged in; a transcription that arrives meanwhile waits for the same
  // load, and the warming run stops for it. At most one model warms at a
  // time (a hint while one warms is dropped); a model warmed once is not
  // warmed again.
  void warmUp(const std::string& locale) override;
  void stopWarming() override;

  // The directory of `locale`'s installed model, or absent.
  std::optional<std::filesystem::path> modelDirectory(const std::string& locale);
  // The recogniser of `locale`'s model, loading it on first use (once per
  // directory). Throws EngineError when none is installed or it cannot be
  // loaded. Any thread.
  std::shared_ptr<LoadedModel> loadModel(const std::string& locale);
  // The installs running in this process, reported as downloading.
  models::InstallingLocales& installing() { return installing_; }

 private:
  WhisperEngine(std::optional<std::filesystem::path> store, ModelSize size);
  void warm(const std::string& locale, std::stop_token stop);

  const std::optional<std::filesystem::path> store_;
  const ModelSize size_;
  models::LocaleReservations reservations_;
  models::InstallingLocales installing_;
  std::mutex loadMutex_;  // held while a model loads
  std::map<std::filesystem::path, std::shared_ptr<LoadedModel>> loaded_;

  std::mutex warmMutex_;  // guards warmed_
  std::set<std::filesystem::path> warmed_;
  Warmer warmer_;  // last: stopped and joined first
};

// The analyzer of `locale` (analyzer.cpp).
std::shared_ptr<Analyzer> makeWhisperAnalyzer(std::shared_ptr<WhisperEngine> engine,
                                              std::string locale);

// True when `samples` hold nothing louder than quiet room noise: no 20 ms
// stretch reaches kSpeechLevel (RMS, full scale 1). Such audio is not given
// to the model.
inline constexpr float kSpeechLevel = 0.002f;  // about -54 dBFS
bool isBelowSpeechLevel(const std::vector<float>& samples);

}  // namespace speech::whisper
