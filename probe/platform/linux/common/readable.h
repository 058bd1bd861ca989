// Waiting for a descriptor to have something to read, by a deadline.
#pragma once

#include <chrono>

namespace ax::common {

// Whether `fd` becomes readable (data, its end or an error) by `limit`; a
// signal during the wait does not end it early.
bool readableBy(int fd, std::chrono::steady_clock::time_point limit);

}  // namespace ax::common
