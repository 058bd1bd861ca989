// What the service and its commands share: a few fields, all under `mutex`,
// the service's one lock. A command takes the lock only to read or write
// these fields, never across a call into the engine or a write to the output.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "protocol.h"

namespace speech {

struct CommandState {
  std::mutex mutex;
  // Belong to the running long command; the service clears them when it ends.
  std::shared_ptr<InstallProgress> installationProgress;  // what a cancel stops
  std::optional<Status> installingStatus;                 // reported by "status"
  std::shared_ptr<Analyzer> analyzer;                     // what a cancel stops
  // Live as long as the process.
  std::optional<std::vector<std::string>> supportedLocales;  // never empty
  std::map<std::string, std::string> mappedLocales;          // language text -> locale
};

}  // namespace speech
