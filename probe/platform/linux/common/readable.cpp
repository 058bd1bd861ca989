#include "common/readable.h"

#include <poll.h>

#include <cerrno>

namespace ax::common {

bool readableBy(int fd, std::chrono::steady_clock::time_point limit) {
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    return r == 1;
  }
}

}  // namespace ax::common
