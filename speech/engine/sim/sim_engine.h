// The simulated speech framework: answers every engine operation from a
// Scenario, keeps installs and reservations as the platform would (the
// reservations in the scenario's state file, so that they outlive the
// process), logs every framework call, and reads audio files for real.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/engine.h"
#include "engine/sim/call_log.h"
#include "engine/sim/scenario.h"

namespace speech::sim {

class SimEngine final : public Engine, public std::enable_shared_from_this<SimEngine> {
 public:
  // `logPath`: where the call log goes, or absent for none. Reads the state
  // file when the scenario names one and it exists, else creates it from
  // `reserved`. Throws ScenarioError when the state file is unusable.
  static std::shared_ptr<SimEngine> create(Scenario scenario,
                                           const std::optional<std::string>& logPath);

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

  // Marks `locale` installed after a successful download. Any thread.
  void finishInstall(const std::string& locale);
  CallLog& log() { return log_; }

 private:
  SimEngine(Scenario scenario, const std::optional<std::string>& logPath);
  void saveReservations();  // needs mutex_

  const Scenario scenario_;
  CallLog log_;
  std::mutex mutex_;
  std::vector<std::string> installed_;
  std::map<std::string, AssetStatus> assets_;
  std::set<std::string> reserved_;
};

}  // namespace speech::sim
