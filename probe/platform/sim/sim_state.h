// What a simulated desktop and its element handles share: the world (read
// again when its file changes), the clock (real or virtual), the messaging
// time-outs in force and the request log. Used from one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "ax/desktop.h"
#include "platform/sim/request_log.h"
#include "platform/sim/sim_options.h"
#include "platform/sim/world.h"

namespace focuscope::sim {

inline constexpr double kDefaultTimeoutSeconds = 6.0;

inline ax::Duration fromMs(double ms) {
  return std::chrono::duration_cast<ax::Duration>(std::chrono::duration<double, std::milli>(ms));
}

// Identifies one version of a world file.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// Absent when the file cannot be examined.
std::optional<FileStamp> stampOf(const std::string& path);

struct SimState {
  SimOptions options;
  // The world file, when the world came from one, and the version loaded.
  std::optional<std::string> path;
  std::optional<FileStamp> stamp;
  World world;
  // Counts reloads: handles keep what they resolved while it stays the same.
  std::uint64_t generation = 0;

  ax::Instant start = ax::Clock::now();
  ax::Duration virtualElapsed{0};

  // Messaging time-outs set on elements (by application id and element
  // name), on application elements (by pid) and on the system-wide element;
  // kept apart so that a request finds its bound without building a key.
  std::map<std::string, float, std::less<>> elementTimeouts;
  std::map<std::int32_t, float> appTimeouts;
  std::optional<float> systemTimeout;

  RequestLog log;

  ax::Instant now() const {
    return options.virtualTime ? start + virtualElapsed : ax::Clock::now();
  }
  // Sleeps in real time; advances the clock in virtual time.
  void wait(ax::Duration d) {
    if (d <= ax::Duration::zero()) return;
    if (options.virtualTime) {
      virtualElapsed += d;
    } else {
      std::this_thread::sleep_for(d);
    }
  }
  double msSinceStart() const {
    return std::chrono::duration<double, std::milli>(now() - start).count();
  }
  bool logging() const { return log.on(); }

  // Reads the world file again when it has changed since it was loaded; a
  // file that does not load keeps the last good world.
  void maybeReload() {
    if (path) reloadIfChanged();
  }

  // The time-out bounding a request of application `pid`: the element's own
  // (`elementKey` is null for application elements), else the application's,
  // else the system-wide one, else the default.
  float timeoutFor(const std::string* elementKey, std::int32_t pid) const {
    if (elementKey && !elementTimeouts.empty()) {
      if (auto it = elementTimeouts.find(*elementKey); it != elementTimeouts.end()) {
        return it->second;
      }
    }
    if (auto it = appTimeouts.find(pid); it != appTimeouts.end()) return it->second;
    if (systemTimeout) return *systemTimeout;
    return static_cast<float>(kDefaultTimeoutSeconds);
  }

 private:
  void reloadIfChanged();
};

}  // namespace focuscope::sim
