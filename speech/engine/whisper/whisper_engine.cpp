#include "engine/whisper/whisper_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/audio_file.h"
#include "engine/models/byte_progress.h"
#include "engine/models/hub.h"
#include "engine/models/store.h"

namespace speech::whisper {
namespace fs = std::filesystem;
namespace {

constexpr double kSampleRate = 16000;

using models::ByteProgress;

class HubInstall final : public InstallationRequest {
 public:
  HubInstall(std::shared_ptr<WhisperEngine> engine, std::string locale,
             const models::HubModel& model, fs::path store)
      : engine_(std::move(engine)),
        locale_(std::move(locale)),
        model_(model),
        store_(std::move(store)),
        progress_(std::make_shared<ByteProgress>(model.totalSize())) {}

  std::shared_ptr<InstallProgress> progress() override { return progress_; }

  void downloadAndInstall() override {
    models::InstallingLocales::Mark running(engine_->installing(), locale_);
    try {
      models::installHubModel(model_, models::hubEndpoint(), store_, progress_->state);
    } catch (const std::exception& e) {
      throw EngineError(e.what());
    }
  }

 private:
  const std::shared_ptr<WhisperEngine> engine_;
  const std::string locale_;
  const models::HubModel& model_;
  const fs::path store_;
  const std::shared_ptr<ByteProgress> progress_;
};

}  // namespace

bool isBelowSpeechLevel(const std::vector<float>& samples) {
  constexpr std::size_t kFrame = 320;  // 20 ms
  const double threshold = static_cast<double>(kSpeechLevel) * kSpeechLevel * kFrame;
  for (std::size_t at = 0; at < samples.size(); at += kFrame) {
    const std::size_t end = std::min(samples.size(), at + kFrame);
    double energy = 0;
    for (std::size_t i = at; i < end; ++i) energy += static_cast<double>(samples[i]) * samples[i];
    if (energy >= threshold * static_cast<double>(end - at) / kFrame) return false;
  }
  return true;
}

std::shared_ptr<WhisperEngine> WhisperEngine::create(std::optional<fs::path> store,
                                                     ModelSize size) {
  if (store) models::sweepStalePartials(*store);
  return std::shared_ptr<WhisperEngine>(new WhisperEngine(std::move(store), size));
}

WhisperEngine::WhisperEngine(std::optional<fs::path> store, ModelSize size)
    : store_(std::move(store)), size_(size), reservations_(store_) {}

// Not macOS: the version only has to tell the service that the framework is
// present, as it always is in a build with this engine.
OsVersion WhisperEngine::operatingSystemVersion() { return {26, 0, 0}; }

bool WhisperEngine::isAvailable() { return true; }

EngineWording WhisperEngine::wording() {
  return {
      .unavailable = "Whisper speech transcription is unavailable on this computer.",
      .languageUnsupported = "Whisper speech does not support the selected language.",
      .assetsUnavailable = "Whisper speech models are unavailable for this language.",
      .notInstalledAfterSetup =
          "The Whisper speech model is not installed yet. Please retry setup.",
      .modelUnavailable = "The Whisper speech model is unavailable. Please retry setup.",
      .reservationUnavailable = "No Whisper speech model reservation is available.",
  };
}

std::vector<std::string> WhisperEngine::supportedLocales() { return catalogueLocales(); }

std::vector<std::string> WhisperEngine::installedLocales() {
  std::vector<std::string> locales;
  if (!store_) return locales;
  // One look per directory: the multilingual model serves most locales.
  std::map<fs::path, bool> present;
  const fs::path models = *store_ / "models";
  for (const std::string& locale : catalogueLocales()) {
    bool installed = models::hasFiles(models / locale, modelFiles());
    if (!installed) {
      const fs::path shared = models / catalogueModel(locale, size_).directoryName();
      auto it = present.find(shared);
      if (it == present.end())
        it = present.emplace(shared, models::hasFiles(shared, modelFiles())).first;
      installed = it->second;
    }
    if (installed) locales.push_back(locale);
  }
  return locales;
}

std::optional<std::string> WhisperEngine::supportedLocaleEquivalent(const std::string& text) {
  return resolveLocale(text);
}

std::optional<fs::path> WhisperEngine::modelDirectory(const std::string& locale) {
  if (!store_ || !isCatalogued(locale)) return std::nullopt;
  const fs::path models = *store_ / "models";
  for (const fs::path& dir :
       {models / locale, models / catalogueModel(locale, size_).directoryName()}) {
    if (models::hasFiles(dir, modelFiles())) return dir;
  }
  return std::nullopt;
}

AssetStatus WhisperEngine::assetStatus(const std::string& locale) {
  if (!isCatalogued(locale)) return AssetStatus::unsupported;
  if (modelDirectory(locale)) return AssetStatus::installed;
  if (installing_.contains(locale)) return AssetStatus::downloading;
  return AssetStatus::supported;
}

std::unique_ptr<InstallationRequest> WhisperEngine::installationRequest(const std::string& locale) {
  if (!isCatalogued(locale))
    throw EngineError("The model catalogue lists no model for " + locale + ".");
  if (modelDirectory(locale)) return nullptr;
  if (!store_)
    throw EngineError("There is no model store: neither XDG_DATA_HOME nor HOME names a directory.");
  return std::make_unique<HubInstall>(shared_from_this(), locale, catalogueModel(locale, size_),
                                      *store_);
}

std::vector<std::string> WhisperEngine::reservedLocales() { return reservations_.reserved(); }

bool WhisperEngine::reserve(const std::string& locale, std::stop_token stop) {
  if (!isCatalogued(locale)) return false;
  return reservations_.reserve(locale, stop);
}

bool WhisperEngine::release(const std::string& locale, std::stop_token stop) {
  return reservations_.release(locale, stop);
}

std::unique_ptr<AudioFile> WhisperEngine::openAudioFile(const std::string& path) {
  return openSndFile(path);
}

std::shared_ptr<Analyzer> WhisperEngine::makeAnalyzer(const std::string& locale) {
  return makeWhisperAnalyzer(shared_from_this(), locale);
}

namespace {

// The recogniser's arithmetic threads: what OPENBLAS_NUM_THREADS says when it
// is set, else at most four. OpenBLAS would take every core, and its threads
// wait for work by spinning: on a busy machine a few threads finish a
// dictation many times sooner than all of them, and the decoder's products
// of one token gain nothing past a few.
int recognizerThreads() {
  const char* set = std::getenv("OPENBLAS_NUM_THREADS");
  if (set && *set) return 0;
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

}  // namespace

std::shared_ptr<LoadedModel> WhisperEngine::loadModel(const std::string& locale) {
  std::optional<fs::path> dir = modelDirectory(locale);
  if (!dir) throw EngineError("No usable speech model is installed for " + locale + ".");
  std::lock_guard lock(loadMutex_);
  auto it = loaded_.find(*dir);
  if (it != loaded_.end()) return it->second;
  auto loaded = std::make_shared<LoadedModel>();
  loaded->directory = *dir;
  try {
    loaded->recognizer = Recognizer::load(dir->string(), recognizerThreads());
  } catch (const std::exception& e) {
    throw EngineError(std::string("The speech model for ") + locale +
                      " cannot be loaded: " + e.what() + ".");
  }
  loaded_[*dir] = loaded;
  return loaded;
}

void WhisperEngine::warmUp(const std::string& locale) {
  warmer_.start([this, locale](std::stop_token stop) { warm(locale, stop); });
}

void WhisperEngine::stopWarming() { warmer_.stop(); }

void WhisperEngine::warm(const std::string& locale, std::stop_token stop) {
  try {
    std::shared_ptr<LoadedModel> model = loadModel(locale);
    bool fresh = false;
    {
      std::lock_guard lock(warmMutex_);
      fresh = !warmed_.contains(model->directory);
    }
    // A transcription that holds the model pages it in by itself.
    std::unique_lock use(model->use, std::defer_lock);
    if (fresh && !stop.stop_requested() && use.try_lock()) {
      // A second of quiet noise runs the encoder and a few decoder steps.
      std::vector<float> noise(static_cast<std::size_t>(kSampleRate));
      std::mt19937 random(1);
      std::uniform_real_distribution<float> level(-0.01f, 0.01f);
      for (float& s : noise) s = level(random);
      // Stops for the end of input, and for a transcription that wants the
      // model.
      std::stop_source yield;
      std::stop_callback onEnd(stop, [&] { yield.request_stop(); });
      std::stop_callback onWanted(model->wanted.get_token(), [&] { yield.request_stop(); });
      model->recognizer->transcribe(noise, modelLanguage(locale), yield.get_token(),
                                    [](const Segment&) {});
      std::lock_guard lock(warmMutex_);
      warmed_.insert(model->directory);
    }
  } catch (const std::exception&) {
    // A model that cannot be loaded is reported by the transcription that
    // needs it.
  }
}

}  // namespace speech::whisper
