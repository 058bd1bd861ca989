// The one place where failed requests become the interface's error codes,
// and where the backend's requests are counted.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>

#include "ax/element.h"

namespace ax::atspi {

// To be called once after every request to another process: counts the
// request, and converts and frees `failure`. Success when it is not set;
// -25202 when the object or its application is gone; -25204 for a time-out
// and every other failure.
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
