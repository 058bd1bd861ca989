#include "platform/sim/sim_state.h"

#include <sys/stat.h>

namespace focuscope::sim {

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void SimState::reloadIfChanged() {
  std::optional<FileStamp> current = stampOf(*path);
  if (current == stamp) return;
  try {
    world = loadWorldFile(*path);
    stamp = current;
    ++generation;
  } catch (const WorldError&) {
    // A file caught half-written keeps the last good world; the next request
    // tries again.
  }
}

}  // namespace focuscope::sim
