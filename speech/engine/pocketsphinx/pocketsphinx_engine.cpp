#include "engine/pocketsphinx/pocketsphinx_engine.h"

#include <algorithm>
#include <stdexcept>

#include "engine/audio_file.h"
#include "engine/pocketsphinx/analyzer.h"
#include "engine/pocketsphinx/catalogue.h"
#include "engine/pocketsphinx/decoder.h"
#include "engine/pocketsphinx/install_request.h"
#include "engine/pocketsphinx/installer.h"
#include "engine/models/locale_match.h"
#include "engine/pocketsphinx/model_check.h"
#include "engine/models/reservations.h"

namespace speech::ps {
namespace fs = std::filesystem;

using models::matchLocale;
namespace {

bool sameFiles(const Model& a, const Model& b) {
  return a.acousticModel == b.acousticModel && a.dictionary == b.dictionary &&
         a.languageModel == b.languageModel && a.grammar == b.grammar;
}

}  // namespace

std::shared_ptr<PocketsphinxEngine> PocketsphinxEngine::create(std::optional<fs::path> store) {
  silenceLibraryLogging();
  if (store) sweepAbandonedInstalls(*store);
  return std::shared_ptr<PocketsphinxEngine>(new PocketsphinxEngine(std::move(store)));
}

PocketsphinxEngine::PocketsphinxEngine(std::optional<fs::path> store)
    : store_(std::move(store)), reservations_(store_) {}

// Not macOS: the version only has to tell the service that the framework is
// present, as it always is in a build with this engine.
OsVersion PocketsphinxEngine::operatingSystemVersion() { return {26, 0, 0}; }

bool PocketsphinxEngine::isAvailable() { return true; }

EngineWording PocketsphinxEngine::wording() {
  return {
      .unavailable = "Pocketsphinx speech transcription is unavailable on this computer.",
      .languageUnsupported = "Pocketsphinx speech does not support the selected language.",
      .assetsUnavailable = "Pocketsphinx speech models are unavailable for this language.",
      .notInstalledAfterSetup =
          "The pocketsphinx speech model is not installed yet. Please retry setup.",
      .modelUnavailable = "The pocketsphinx speech model is unavailable. Please retry setup.",
      .reservationUnavailable = "No pocketsphinx speech model reservation is available.",
  };
}

std::vector<std::string> PocketsphinxEngine::supportedLocales() {
  std::set<std::string> locales;
  for (const auto& [locale, model] : usableModels(store_)) locales.insert(locale);
  if (store_) {
    for (const auto& [locale, entry] : readCatalogue(*store_)) locales.insert(locale);
  }
  return {locales.begin(), locales.end()};
}

std::vector<std::string> PocketsphinxEngine::installedLocales() {
  std::vector<std::string> locales;
  for (const auto& [locale, model] : usableModels(store_)) locales.push_back(locale);
  return locales;
}

std::optional<std::string> PocketsphinxEngine::supportedLocaleEquivalent(const std::string& text) {
  return matchLocale(text, supportedLocales());
}

AssetStatus PocketsphinxEngine::assetStatus(const std::string& locale) {
  if (usableModels(store_).contains(locale)) return AssetStatus::installed;
  if (installing_.contains(locale)) return AssetStatus::downloading;
  if (store_ && readCatalogue(*store_).contains(locale)) return AssetStatus::supported;
  return AssetStatus::unsupported;
}

std::unique_ptr<InstallationRequest> PocketsphinxEngine::installationRequest(
    const std::string& locale) {
  if (usableModels(store_).contains(locale)) return nullptr;
  if (!store_)
    throw EngineError("There is no model store: neither XDG_DATA_HOME nor HOME names a directory.");
  std::map<std::string, CatalogueEntry> catalogue = readCatalogue(*store_);
  auto it = catalogue.find(locale);
  if (it == catalogue.end())
    throw EngineError("The model catalogue lists no model for " + locale + ".");
  return makeInstallRequest(shared_from_this(), it->second, *store_);
}

std::vector<std::string> PocketsphinxEngine::reservedLocales() { return reservations_.reserved(); }

bool PocketsphinxEngine::reserve(const std::string& locale, std::stop_token stop) {
  std::vector<std::string> supported = supportedLocales();
  if (std::find(supported.begin(), supported.end(), locale) == supported.end()) return false;
  return reservations_.reserve(locale, stop);
}

bool PocketsphinxEngine::release(const std::string& locale, std::stop_token stop) {
  return reservations_.release(locale, stop);
}

std::unique_ptr<AudioFile> PocketsphinxEngine::openAudioFile(const std::string& path) {
  return openSndFile(path);
}

std::shared_ptr<Analyzer> PocketsphinxEngine::makeAnalyzer(const std::string& locale) {
  return makePocketsphinxAnalyzer(shared_from_this(), locale);
}

std::shared_ptr<LoadedModel> PocketsphinxEngine::loadModel(const std::string& locale) {
  std::map<std::string, Model> models = usableModels(store_);
  auto model = models.find(locale);
  if (model == models.end())
    throw EngineError("No usable speech model is installed for " + locale + ".");
  std::lock_guard lock(loadMutex_);
  auto it = loaded_.find(locale);
  if (it != loaded_.end() && sameFiles(it->second->model, model->second)) return it->second;
  auto loaded = std::make_shared<LoadedModel>();
  loaded->model = model->second;
  try {
    checkModelFiles(model->second);
  } catch (const std::runtime_error& e) {
    throw EngineError(e.what());
  }
  // A model of the store is tried in a child process first: a damaged one
  // must not end this process when it is loaded (as a warm-up after a status
  // would). The system's model is Debian's own.
  if (!model->second.directory.empty() && !modelLoadsInChildProcess(model->second)) {
    throw EngineError("The speech model for " + locale + " cannot be loaded.");
  }
  try {
    loaded->decoder = std::make_unique<Decoder>(model->second);
  } catch (const std::runtime_error& e) {
    throw EngineError(e.what());
  }
  loaded_[locale] = loaded;
  return loaded;
}

void PocketsphinxEngine::warmUp(const std::string& locale) {
  warmer_.start([this, locale](std::stop_token stop) { warm(locale, stop); });
}

void PocketsphinxEngine::stopWarming() { warmer_.stop(); }

void PocketsphinxEngine::warm(const std::string& locale, std::stop_token stop) {
  try {
    std::shared_ptr<LoadedModel> model = loadModel(locale);
    bool fresh = false;
    {
      std::lock_guard lock(warmMutex_);
      fresh = warmed_ != model;
    }
    // A transcription that holds the model warms it by itself.
    std::unique_lock use(model->use, std::defer_lock);
    if (fresh && !stop.stop_requested() && use.try_lock()) {
      model->decoder->warmUp([&] { return !stop.stop_requested() && model->waiting.load() == 0; });
      std::lock_guard lock(warmMutex_);
      warmed_ = model;
    }
  } catch (const std::exception&) {
    // A model that cannot be loaded is reported by the transcription that
    // needs it.
  }
}

}  // namespace speech::ps
