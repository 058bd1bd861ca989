// The instant from which no request of the process to another one starts
// and by which every one ends (Desktop::setRequestDeadline): one for the
// accessibility bus, the session bus and the keyboards. Every loop of
// requests tests it before each request, so that one request of the
// caller's that runs many of the backend's stops there too. Main thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace ax::common {

// Sets the deadline; Clock::time_point::max() lifts it.
void setRequestDeadline(std::chrono::steady_clock::time_point deadline);
// The deadline in force (max() when none is).
std::chrono::steady_clock::time_point requestDeadline();
// Whether a request may start now: strictly before the deadline.
bool requestTimeLeft();
// How many times the deadline has been set: each setting begins the next
// read of the desktop, which is what a reader that keeps facts for one read
// counts by.
std::uint64_t requestDeadlineSettings();

}  // namespace ax::common
