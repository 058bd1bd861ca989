// The one way orvane-speech writes a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace speech {

// Writes all of `bytes` to `fd` with write(2), going on after short writes
// and after a signal interrupts one (EINTR), and waiting while a
// non-blocking descriptor is full. False when the descriptor fails, with
// errno set (EIO when it took nothing).
bool writeAll(int fd, std::string_view bytes);

}  // namespace speech
