// The simulated speech framework's scenario: a JSON file that fixes the
// operating-system version, availability, locales, model assets, downloads,
// reservations and recognition results.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace speech::sim {

// A scenario that cannot be used; what() names the problem and, for JSON
// syntax, the position.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InstallScript {
  std::vector<std::pair<double, double>> steps;  // [ms after start, fractionCompleted]
  std::int64_t totalUnitCount = 100;
  std::optional<std::string> fail;  // thrown after the last step
  bool noRequest = false;
  bool installs = true;
};

// How the platform answers a reservation of one locale.
struct ReserveAnswer {
  bool granted = true;
  std::optional<std::string> error;  // thrown instead of answering
  double delayMs = 0;                // the answer arrives this late (a grant stands already)
};

struct Recognition {
  std::vector<std::string> results;
  std::optional<std::string> fail;  // thrown after the listed results
};

struct Scenario {
  OsVersion osVersion{26, 0, 0};
  bool available = true;
  std::vector<std::string> supportedLocales;
  std::map<std::string, std::string> equivalents;
  std::vector<std::string> installed;
  std::map<std::string, AssetStatus> assets;
  std::map<std::string, InstallScript> install;
  std::vector<std::string> reserved;
  std::map<std::string, ReserveAnswer> reserve;
  std::optional<std::string> stateFile;
  Recognition recognition;                    // for any file
  std::map<std::string, Recognition> byFile;  // keyed by the file's base name
  double resultDelayMs = 0;
  bool bestFormat = true;
  std::optional<std::string> prepareError;
};

// Reads a scenario from JSON text. Throws ScenarioError for malformed JSON
// or a member of the wrong type.
Scenario parseScenario(const std::string& text);

// Reads the scenario file at `path`; throws ScenarioError naming the file.
Scenario loadScenario(const std::string& path);

// The scenario of a machine without the framework: available false.
Scenario unavailableScenario();

}  // namespace speech::sim
