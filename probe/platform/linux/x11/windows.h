// What the X server and the window manager say about top-level windows: the
// active one, and each one's process, title and application id. Every call is
// one or two round trips to the X server; a window that vanished gives absent
// (the desktop ignores X errors). Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ax::atspi {

// _NET_ACTIVE_WINDOW of the root window; absent without a window manager or
// with no active window.
std::optional<Window> activeWindow(Display* display);
// _NET_CLIENT_LIST: the managed top-level windows.
std::vector<Window> clientWindows(Display* display);
// _NET_WM_PID.
std::optional<std::int32_t> windowPid(Display* display, Window window);
// _NET_WM_NAME, else WM_NAME.
std::optional<std::string> windowTitle(Display* display, Window window);
// GTK's application id (_GTK_APPLICATION_ID), else the class of WM_CLASS.
std::optional<std::string> applicationId(Display* display, Window window);
// Every name the window goes by: GTK's application id, the instance and the
// class of WM_CLASS (those it has, non-empty, in that order).
std::vector<std::string> windowNames(Display* display, Window window);
// Asks the X server for every atom these lookups name, in one round trip;
// Xlib keeps them, so that no later lookup waits for an atom of its own.
void internWindowAtoms(Display* display);
// The accessibility bus's address as the session publishes it on the root
// window (AT_SPI_BUS); absent when it does not.
std::optional<std::string> accessibilityBusAddress(Display* display);

}  // namespace ax::atspi
