// The speech engine over pocketsphinx: models from the model store and the
// system's Debian model, installs from the store's catalogue, reservations
// in the store, audio through libsndfile converted for the decoder, and one
// decoder per model loaded once for the life of the process.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/engine.h"
#include "engine/pocketsphinx/model_store.h"

namespace speech::ps {

class Decoder;

// A loaded decoder and the lock that gives one stream at a time its use.
struct LoadedModel {
  Model model;
  std::mutex use;
  std::unique_ptr<Decoder> decoder;
};

class PocketsphinxEngine final : public Engine, public std::enable_shared_from_this<PocketsphinxEngine> {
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
  bool reserve(const std::string& locale) override;
  void release(const std::string& locale) override;
  std::unique_ptr<AudioFile> openAudioFile(const std::string& path) override;
  std::shared_ptr<Analyzer> makeAnalyzer(const std::string& locale) override;
  std::string backendName() override { return "pocketsphinx"; }
  EngineWording wording() override;

  // The decoder of `locale`'s usable model, loading it on first use and
  // again only when the model's files change place (a new install). Throws
  // EngineError when there is no usable model or the library refuses it.
  // Any thread.
  std::shared_ptr<LoadedModel> loadModel(const std::string& locale);
  // Marks an install of `locale` running (reported as downloading) or done.
  void setInstalling(const std::string& locale, bool running);

 private:
  explicit PocketsphinxEngine(std::optional<std::filesystem::path> store);
  std::set<std::string> reservationsLocked();       // needs mutex_
  void saveReservationsLocked(const std::set<std::string>& locales);  // needs mutex_

  const std::optional<std::filesystem::path> store_;
  std::mutex mutex_;
  std::set<std::string> installing_;
  std::set<std::string> memoryReservations_;  // without a store
  std::mutex loadMutex_;                      // held while a model loads
  std::map<std::string, std::shared_ptr<LoadedModel>> loaded_;
};

}  // namespace speech::ps
