// The speech engine over pocketsphinx: models from the model store and the
// system's Debian model, installs from the store's catalogue, reservations
// in the store, audio through libsndfile converted for the decoder, and one
// decoder per model loaded once for the life of the process.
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
#include "engine/pocketsphinx/model_store.h"
#include "engine/warmer.h"

namespace speech::ps {

class Decoder;

// A loaded decoder and the lock that gives one stream at a time its use.
struct LoadedModel {
  Model model;
  std::mutex use;
  std::atomic<int> waiting{0};  // transcriptions waiting for `use`
  std::unique_ptr<Decoder> decoder;
};

class PocketsphinxEngine final : public Engine,
                                 public std::enable_shared_from_this<PocketsphinxEngine> {
 public:
  // `store`: the model store directory, or absent for none (then only the
  // system model counts, nothing installs and reservations last only for
  // the process). Turns the library's logging off.
  static std::shared_ptr<PocketsphinxEngine> create(std::optional<std::filesystem::path> store);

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
  std::string backendName() override { return "pocketsphinx"; }
  EngineWording wording() override;
  // Loads the locale's model on a thread of its own and decodes a moment of
  // synthetic speech with it, so that the first transcription finds the
  // model loaded and paged in; a transcription that arrives meanwhile waits
  // for the same load, and the warming decode gives way to it. At most one
  // model warms at a time (a hint while one warms is dropped); a model
  // already warmed is not warmed again.
  void warmUp(const std::string& locale) override;
  void stopWarming() override;

  // The decoder of `locale`'s usable model, loading it on first use and
  // again only when the model's files change place (a new install). Throws
  // EngineError when there is no usable model or the library refuses it.
  // Any thread.
  std::shared_ptr<LoadedModel> loadModel(const std::string& locale);
  // The installs running in this process, reported as downloading.
  models::InstallingLocales& installing() { return installing_; }

 private:
  explicit PocketsphinxEngine(std::optional<std::filesystem::path> store);

  const std::optional<std::filesystem::path> store_;
  models::InstallingLocales installing_;
  models::LocaleReservations reservations_;
  std::mutex loadMutex_;  // held while a model loads
  std::map<std::string, std::shared_ptr<LoadedModel>> loaded_;

  void warm(const std::string& locale, std::stop_token stop);
  std::mutex warmMutex_;                 // guards warmed_
  std::shared_ptr<LoadedModel> warmed_;  // the model warmed last
  Warmer warmer_;                        // last: stopped and joined first
};

}  // namespace speech::ps
