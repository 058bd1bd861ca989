// The world-file loaders of both simulated platforms: the desktop's world
// (focuscope-sim) and the speech framework's scenario (orvane-speech-sim).
// Any input must load or fail with the loader's own error; any other
// exception, a crash or undefined behaviour is a fault. A desktop that loads
// is also asked, in virtual time, for its front application, focused element
// and window, so that a loaded world is a usable one.
#include <cstdint>
#include <string>

#include "ax/attributes.h"
#include "ax/readers.h"
#include "engine/sim/scenario.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto desktop = focuscope::sim::SimDesktop::fromJson(text, focuscope::sim::virtualTime());
    if (auto front = desktop->frontmostApplication()) {
      ax::Element app = desktop->application(front->pid);
      app.setMessagingTimeout(0.3f);
      if (auto focused = ax::axValue(app, ax::attr::kFocusedUIElement);
          focused && focused->element()) {
        (void)ax::axString(*focused->element(), ax::attr::kValue);
        (void)ax::axString(*focused->element(), ax::attr::kSelectedText);
      }
      if (auto window = ax::frontWindow(app)) {
        (void)ax::batchRead(*window);
        (void)ax::axChildren(*window);
      }
    }
    (void)desktop->pasteboard().changeCount();
  } catch (const focuscope::sim::WorldError&) {
  }
  try {
    (void)speech::sim::parseScenario(text);
  } catch (const speech::sim::ScenarioError&) {
  }
  return 0;
}
