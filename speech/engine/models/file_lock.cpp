#include "engine/models/file_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace speech::models {

Locked lockUnlessStopped(int fd, const std::function<bool()>& stopped) {
  std::chrono::milliseconds pause(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::held;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Locked::failed;
    if (stopped()) return Locked::stopped;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace speech::models
