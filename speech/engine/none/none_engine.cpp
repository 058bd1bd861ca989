// The engine of a machine without an on-device recogniser: the framework is
// there (so requests reach the service) but reports itself unavailable, and
// every other operation fails.
#include "engine/engine.h"

namespace speech {
namespace {

constexpr const char* kNoEngine = "No speech recognition engine is built into this program.";

class NoneEngine final : public Engine {
 public:
  OsVersion operatingSystemVersion() override { return {26, 0, 0}; }
  bool isAvailable() override { return false; }
  std::vector<std::string> supportedLocales() override { return {}; }
  std::vector<std::string> installedLocales() override { return {}; }
  std::optional<std::string> supportedLocaleEquivalent(const std::string&) override {
    return std::nullopt;
  }
  AssetStatus assetStatus(const std::string&) override { return AssetStatus::unsupported; }
  std::unique_ptr<InstallationRequest> installationRequest(const std::string&) override {
    throw EngineError(kNoEngine);
  }
  std::vector<std::string> reservedLocales() override { return {}; }
  bool reserve(const std::string&, std::stop_token) override { return false; }
  bool release(const std::string&, std::stop_token) override { return true; }
  std::unique_ptr<AudioFile> openAudioFile(const std::string&) override {
    throw EngineError(kNoEngine);
  }
  std::shared_ptr<Analyzer> makeAnalyzer(const std::string&) override {
    throw EngineError(kNoEngine);
  }
  EngineWording wording() override {
    EngineWording w;
    w.unavailable =
        "Speech transcription is unavailable: no recognition engine is built into this program.";
    w.languageUnsupported = "Speech transcription does not support the selected language.";
    w.assetsUnavailable = "No speech model is available for this language.";
    w.notInstalledAfterSetup = "The speech model is not installed yet. Please retry setup.";
    w.modelUnavailable = "The speech model is unavailable. Please retry setup.";
    w.reservationUnavailable = "No speech model reservation is available.";
    return w;
  }
};

}  // namespace

std::shared_ptr<Engine> makeEngine() { return std::make_shared<NoneEngine>(); }

// This engine starts no run of its own.
std::optional<int> runEngineHelperIfAsked(int /*argc*/, char** /*argv*/) { return std::nullopt; }

}  // namespace speech
