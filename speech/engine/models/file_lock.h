// Exclusive flock(2) locks that the waiting side can give up: another
// process holding a lock for ever (stopped, or hung on a file system) must
// not hold this one for ever too.
#pragma once

#include <functional>

namespace speech::models {

enum class Locked { held, stopped, failed };

// Takes the exclusive lock of the open file `fd`: at once when it is free,
// else trying again every few milliseconds (at most 50 ms apart) until it
// is free or `stopped()` turns true, which is asked only while another
// holds the lock. `failed` leaves flock's errno.
Locked lockUnlessStopped(int fd, const std::function<bool()>& stopped);

}  // namespace speech::models
