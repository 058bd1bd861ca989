// The process's one connection to the accessibility bus, which every request
// to an application goes over. Main thread only.
#pragma once

#include <dbus/dbus.h>

#include <optional>
#include <string>

namespace ax::atspi {

// Where the accessibility bus is: the address a sandbox or the caller hands
// over (AT_SPI_BUS_ADDRESS), else `x11Address` (the X root window's, read
// by the caller on an X11 session), else the one the session bus's
// accessibility service tells (org.a11y.Bus GetAddress), asked within
// `timeoutMs`. Absent when none of them tells.
std::optional<std::string> locateAccessibilityBus(const std::optional<std::string>& x11Address,
                                                  int timeoutMs);

// Connects to the bus at `address` and says hello to it, once per process;
// false when that fails (then every request fails as for a gone object).
bool connectAccessibilityBus(const std::string& address);

// The connection, null before connectAccessibilityBus succeeded.
DBusConnection* accessibilityBus();

// Takes every message that came in besides the answers waited for (the
// bus's own signals, answers nobody waits for any more), so that a
// process that runs long keeps none of them.
void dropUnasked();

}  // namespace ax::atspi
