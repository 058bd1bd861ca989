// The one way focuscope's programs write a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace focuscope {

// Writes all of `bytes` to `fd` with write(2), going on after short writes
// and after a signal interrupts one (EINTR). False when the descriptor fails
// or takes nothing.
bool writeAll(int fd, std::string_view bytes);

}  // namespace focuscope
