#include "platform/sim/sim_desktop.h"

#include "platform/sim/sim_elements.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_pasteboard.h"
#include "platform/sim/sim_state.h"

namespace focuscope::sim {

SimDesktop::SimDesktop(std::shared_ptr<SimState> state) : state_(std::move(state)) {
  if (state_->options.logPath) state_->log.openFile(*state_->options.logPath);
  pasteboard_ = std::make_unique<SimPasteboard>(*state_);
  keyboard_ = std::make_unique<SimKeyboard>(*state_, *pasteboard_);
}

SimDesktop::~SimDesktop() = default;

std::unique_ptr<SimDesktop> SimDesktop::fromFile(const std::string& path, SimOptions options) {
  auto state = std::make_shared<SimState>();
  state->options = std::move(options);
  state->path = path;
  state->stamp = stampOf(path);
  state->world = loadWorldFile(path);
  return std::unique_ptr<SimDesktop>(new SimDesktop(std::move(state)));
}

std::unique_ptr<SimDesktop> SimDesktop::fromJson(const std::string& json, SimOptions options) {
  auto state = std::make_shared<SimState>();
  state->options = std::move(options);
  state->world = parseWorld(json, "world");
  return std::unique_ptr<SimDesktop>(new SimDesktop(std::move(state)));
}

std::unique_ptr<SimDesktop> SimDesktop::empty(SimOptions options) {
  auto state = std::make_shared<SimState>();
  state->options = std::move(options);
  return std::unique_ptr<SimDesktop>(new SimDesktop(std::move(state)));
}

ax::Element SimDesktop::systemWide() { return systemWideElement(state_); }

ax::Element SimDesktop::application(std::int32_t pid) { return applicationElement(state_, pid); }

std::optional<ax::RunningApp> SimDesktop::frontmostApplication() {
  state_->maybeReload();
  const World& world = state_->world;
  if (!world.frontmost) return std::nullopt;
  const App* app = world.appById(*world.frontmost);
  if (!app) return std::nullopt;
  return ax::RunningApp{app->pid, app->bundleId, app->name};
}

ax::Pasteboard& SimDesktop::pasteboard() { return *pasteboard_; }
ax::Keyboard& SimDesktop::keyboard() { return *keyboard_; }
ax::Instant SimDesktop::now() { return state_->now(); }
void SimDesktop::sleepFor(ax::Duration d) { state_->wait(d); }

const std::string& SimDesktop::memoryLog() const { return state_->log.memory(); }
void SimDesktop::enableMemoryLog() { state_->log.keepInMemory(); }

ax::Element SimDesktop::element(const std::string& appId, const std::string& name) {
  return nodeElement(state_, appId, name);
}

}  // namespace focuscope::sim
