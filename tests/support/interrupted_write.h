// A write that a signal interrupts: what a program's write-all helper must
// go on through.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

struct InterruptedWrite {
  bool returned = false;     // what the helper returned
  bool interrupted = false;  // the signal came while the helper waited
  std::string arrived;       // what reached the reader after the pipe's filling
};

// Calls `writeAll(fd, bytes)` on a thread of its own with `fd` a pipe that is
// already full (non-blocking when asked), signals that thread once it waits
// (a handler without SA_RESTART, so that the waiting call fails with EINTR),
// then drains the pipe.
InterruptedWrite writeThroughASignal(const std::function<bool(int, std::string_view)>& writeAll,
                                     std::string_view bytes, bool nonBlocking = false);

}  // namespace testsupport
