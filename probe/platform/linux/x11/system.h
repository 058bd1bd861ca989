// The X11 window system of the display DISPLAY names: the window manager's
// X properties for the front application, XTest for keys and the X
// CLIPBOARD. Main thread only.
#pragma once

#include <chrono>
#include <memory>

#include "common/window_system.h"

namespace ax::atspi {
struct Session;
}  // namespace ax::atspi

namespace ax::x11 {

// Connects to the X server and then to the accessibility bus the root
// window tells, the latter by `setUpBy`, and gives elements made on
// `session` (which outlives the system) the windows' titles. Without an X
// server an empty desktop: no front application, an empty pasteboard, every
// shortcut refused.
std::unique_ptr<common::WindowSystem> makeX11System(atspi::Session& session,
                                                    std::chrono::steady_clock::time_point setUpBy);

}  // namespace ax::x11
