#include "common/beside_executable.h"

#include <limits.h>
#include <unistd.h>

namespace ax::common {

std::string besideExecutable(std::string_view name) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  path += name;
  return path;
}

}  // namespace ax::common
