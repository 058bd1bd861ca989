// orvane-speech-sim: the simulated framework of the scenario file named by
// ORVANE_SPEECH_SIM, logging to ORVANE_SPEECH_SIM_LOG. Only this layer reads
// the environment.
#include <cstdlib>
#include <string>

#include "engine/sim/sim_engine.h"

namespace speech {

std::shared_ptr<Engine> makeEngine() {
  std::optional<std::string> logPath;
  if (const char* log = std::getenv("ORVANE_SPEECH_SIM_LOG"); log && *log) logPath = log;
  const char* path = std::getenv("ORVANE_SPEECH_SIM");
  try {
    sim::Scenario scenario = path && *path ? sim::loadScenario(path) : sim::unavailableScenario();
    return sim::SimEngine::create(std::move(scenario), logPath);
  } catch (const sim::ScenarioError& e) {
    throw EngineSetupError(std::string("orvane-speech-sim: scenario file ") + e.what());
  }
}

// The simulated framework starts no run of its own.
std::optional<int> runEngineHelperIfAsked(int /*argc*/, char** /*argv*/) { return std::nullopt; }

}  // namespace speech
