// How a simulated desktop runs: in real or virtual time, with or without a
// request log file.
#pragma once

#include <optional>
#include <string>

namespace focuscope::sim {

struct SimOptions {
  bool virtualTime = false;
  std::optional<std::string> logPath;
};

// Options for unit tests and benchmarks: virtual time, no log file.
inline SimOptions virtualTime() {
  SimOptions options;
  options.virtualTime = true;
  return options;
}

}  // namespace focuscope::sim
