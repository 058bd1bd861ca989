// The simulated desktop: an ax::Desktop driven by a world file (or a world
// given as text), with per-application latency, hung applications, messaging
// time-outs, vanished elements and a request log. Runs in real time (the
// binaries: waits really sleep, so deadlines and the hard timeout are real) or
// in virtual time (unit tests and benchmarks: a wait advances the clock).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ax/desktop.h"
#include "platform/sim/sim_options.h"
#include "platform/sim/world.h"

namespace focuscope::sim {

struct SimState;
class SimPasteboard;
class SimKeyboard;

class SimDesktop final : public ax::Desktop {
 public:
  // Loads the file now; throws WorldError when it is missing or malformed.
  // Later requests read it again whenever its modification time or size has
  // changed.
  static std::unique_ptr<SimDesktop> fromFile(const std::string& path, SimOptions options = {});
  // A world given as JSON text, never reloaded. Throws WorldError.
  static std::unique_ptr<SimDesktop> fromJson(const std::string& json, SimOptions options = {});
  // The desktop without a front application.
  static std::unique_ptr<SimDesktop> empty(SimOptions options = {});

  ~SimDesktop() override;

  ax::Element systemWide() override;
  ax::Element application(std::int32_t pid) override;
  std::optional<ax::RunningApp> frontmostApplication() override;
  ax::Pasteboard& pasteboard() override;
  ax::Keyboard& keyboard() override;
  ax::Instant now() override;
  void sleepFor(ax::Duration d) override;

  // For tests: the log lines written so far when logging to memory (no log
  // path), and the element reached by id or path.
  const std::string& memoryLog() const;
  void enableMemoryLog();
  ax::Element element(const std::string& appId, const std::string& name);

 private:
  explicit SimDesktop(std::shared_ptr<SimState> state);
  std::shared_ptr<SimState> state_;  // shared with the element handles
  std::unique_ptr<SimPasteboard> pasteboard_;
  std::unique_ptr<SimKeyboard> keyboard_;
};

}  // namespace focuscope::sim
