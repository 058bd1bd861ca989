// The front application of this desktop: the process of the active X window
// (as the window manager reports it), its application id and its name on
// the AT-SPI desktop. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ax/desktop.h"
#include "x11/windows.h"

namespace ax::atspi {
struct Session;
}  // namespace ax::atspi

namespace ax::x11 {

// Absent without an X display, without an active window, or when the active
// window names no process. The name falls back to the window's application
// id when AT-SPI cannot give one (an application without accessibility, or
// one that does not answer). The application looked up on the AT-SPI
// desktop is handed to the next application element of its process made on
// `session` (application.h).
std::optional<RunningApp> frontmostApplication(XServer* server, atspi::Session& session);

// The title of the active X window when it belongs to `pid`; absent without
// a display or when another process owns it.
std::optional<std::string> frontWindowTitle(XServer* server, std::int32_t pid);

// The title of the window of process `pid`: its active one when it has
// several, else its only one; absent without a display or such a window.
std::optional<std::string> processWindowTitle(XServer* server, std::int32_t pid);

}  // namespace ax::x11
