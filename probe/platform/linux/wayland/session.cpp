// The Wayland window system: one connection to the compositor shared by the
// foreign-toplevel list, the virtual keyboard and the data-control
// clipboard, each of which works only where the compositor offers its
// protocol.
#include <memory>

#include "platform/linux/atspi/terminal.h"
#include "platform/linux/wayland/clipboard.h"
#include "platform/linux/wayland/display.h"
#include "platform/linux/wayland/keyboard.h"
#include "platform/linux/wayland/toplevels.h"
#include "platform/linux/wayland/workspace.h"
#include "platform/linux/window_system.h"

namespace ax::atspi {
namespace {

class WaylandSystem final : public WindowSystem {
 public:
  WaylandSystem()
      : connected_(display_.connect()),
        clipboard_(connected_ ? &display_ : nullptr),
        keyboard_(connected_ ? &display_ : nullptr, [this] { return focusStyle(); }) {
    if (connected_) toplevels_ = std::make_unique<WaylandToplevels>(display_);
  }

  std::optional<RunningApp> frontmostApplication() override {
    if (!connected_) return std::nullopt;
    return waylandFrontmostApplication(toplevels_.get());
  }
  Pasteboard& pasteboard() override { return clipboard_; }
  Keyboard& keyboard() override { return keyboard_; }

 private:
  // The style of the focus now: the front application's process and its
  // toplevel's app id.
  ShortcutStyle focusStyle() {
    FrontWindow front;
    if (std::optional<RunningApp> app = frontmostApplication()) {
      front.pid = app->pid;
      if (app->bundleId) front.names.push_back(*app->bundleId);
    }
    return shortcutStyle(front);
  }

  // Declared first: destroyed last, after every object made on it.
  WaylandDisplay display_;
  bool connected_;
  std::unique_ptr<WaylandToplevels> toplevels_;
  WaylandClipboard clipboard_;
  WaylandKeyboard keyboard_;
};

}  // namespace

std::unique_ptr<WindowSystem> makeWaylandSystem() { return std::make_unique<WaylandSystem>(); }

}  // namespace ax::atspi
