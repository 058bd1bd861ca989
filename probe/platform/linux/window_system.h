// What the Linux desktop asks of the window system of the session, X11 or
// Wayland: the front application, the clipboard and keyboard events. The
// accessibility tree itself comes from AT-SPI on both. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "ax/desktop.h"

namespace ax::atspi {

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The front application now (asks afresh on every call).
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  virtual Pasteboard& pasteboard() = 0;
  virtual Keyboard& keyboard() = 0;
};

// The Wayland session of WAYLAND_DISPLAY (wayland/session.cpp). Without a
// compositor that answers, an empty desktop: no front application, an empty
// pasteboard, no key events.
std::unique_ptr<WindowSystem> makeWaylandSystem();

}  // namespace ax::atspi
