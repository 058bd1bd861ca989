// A library that, once loaded into a process, creates the file that
// FOCUSCOPE_PRELOAD_MARK names: the tests' probe of what LD_PRELOAD reaches.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded() {
  const char* mark = std::getenv("FOCUSCOPE_PRELOAD_MARK");
  if (!mark) return;
  int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace
