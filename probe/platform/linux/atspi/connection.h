// The process's one connection to the accessibility bus, which every request
// to an application goes over, and the pairing of requests with their
// answers. Main thread only.
//
// Anyone on the bus may send this process a message, answers included: the
// bus passes on method returns nobody asked for, and libdbus pairs an answer
// with its request by serial alone. Here an answer counts only when it comes
// from the connection the request went to (or is the bus daemon's error for
// it); any other message is dropped as it is read.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atspi/bus_address.h"
#include "common/dbus.h"

namespace ax::atspi {

using Message = common::dbus::Message;

using BusClock = std::chrono::steady_clock;

// Where the accessibility bus is: the address a sandbox or the caller hands
// over (AT_SPI_BUS_ADDRESS), else `x11Address` (the X root window's, read
// by the caller on an X11 session), else the one the session bus's
// accessibility service tells (org.a11y.Bus GetAddress), asked by `by`. An
// address that names anything but local sockets (bus_address.h) is passed
// over as if that source told none. Empty when none of them tells.
std::vector<LocalSocket> locateAccessibilityBus(const std::optional<std::string>& x11Address,
                                                BusClock::time_point by);

// Connects to the bus at the first of `sockets` that answers and says hello
// to it, once per process, all by `by` however the peer behaves (a socket
// that never accepts, a bus that never speaks); false when that fails (then
// every request fails as for a gone object).
bool connectAccessibilityBus(const std::vector<LocalSocket>& sockets, BusClock::time_point by);

// Both steps: connects to the bus locateAccessibilityBus finds, all by `by`.
// Without a bus every request fails as for a gone application: the desktop
// then answers as an empty one.
void connectAccessibility(const std::optional<std::string>& x11Address, BusClock::time_point by);

// The connection, null before connectAccessibilityBus succeeded.
DBusConnection* accessibilityBus();

// Sends `call` on the accessibility bus, to be answered within `timeoutMs`
// by the connection that owns its destination (a unique name; the bus
// daemon; the owner of a well-known name, asked of the bus daemon once per
// name); the request's serial, 0 when it cannot be sent.
std::uint32_t sendRequest(DBusMessage* call, int timeoutMs);

// Waits until the answer to the request `serial` has come from the one it
// went to, or until its timeout, and takes it (null on timeout or when the
// bus is gone). The request is done either way.
Message takeAnswer(std::uint32_t serial);

// Forgets the request `serial` untaken: an answer to it is dropped.
void forgetRequest(std::uint32_t serial);

// Blocks until `fd` is readable, has hung up or failed, reading the
// accessibility bus meanwhile and dropping what no request waits for.
void waitForInputDraining(int fd);

}  // namespace ax::atspi
