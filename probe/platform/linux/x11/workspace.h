// The front application of this desktop: the process of the active X window
// (as the window manager reports it), its application id and its name on
// the AT-SPI desktop. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "ax/desktop.h"

namespace ax::atspi {

// Absent without an X display, without an active window, or when the active
// window names no process. The name falls back to the window's application
// id when AT-SPI cannot give one (an application without accessibility, or
// one that does not answer).
std::optional<RunningApp> frontmostApplication(Display* display);

}  // namespace ax::atspi
