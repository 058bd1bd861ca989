// The one place where AT-SPI's failures become the interface's error codes,
// and where the backend's requests are counted.
#pragma once

#include <dbus/dbus.h>
#include <glib.h>

#include <cstdint>

#include "ax/element.h"

namespace ax::atspi {

// To be called once after every AT-SPI call that goes to another process:
// counts the request, and converts and frees `error` (left null). Success
// when `error` is null; -25202 when the object or its application is gone;
// -25204 for a time-out and every other failure.
Error finishRequest(GError*& error);

// The same for a request made on the bus directly rather than through
// AT-SPI's calls: counts it, and converts and frees `failure` as AT-SPI's own
// failures are converted.
Error finishBusRequest(DBusError& failure);

// Whether `failure` says that the object offers no such method: an unknown
// method or interface.
bool isUnknownMethod(const DBusError& failure);

// A successful reply with its value. Out of line: inlined, the move of the
// value makes GCC 12 warn falsely (maybe-uninitialized) in sanitizer builds.
Reply valueReply(Value value);

// Requests finished in this process so far (for the benchmarks). Main thread.
std::int64_t requestCount();

}  // namespace ax::atspi
