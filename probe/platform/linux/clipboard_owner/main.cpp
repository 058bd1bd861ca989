// focuscope-clipboard-owner: serves the clipboard items focuscope restored
// after focuscope has ended.
//
//   focuscope-clipboard-owner --x11|--wayland [--display NAME] [--since TIME]
//
// The items arrive on descriptor 3 (items.h); "1" is written to
// descriptor 4 once the selection is owned. The owner keeps no descriptor of
// the process that started it, leaves its session and process group, works
// from "/", and ends when another client takes the selection or the display
// goes away. Exit status 0 after serving; 1 when it cannot set itself up or
// take the selection; 2 for a wrong command line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

#include "clipboard_owner/servers.h"

namespace {

using ax::clipboard_owner::kOwnerItemsFd;
using ax::clipboard_owner::kOwnerReadyFd;

constexpr int kFirstUnneededFd = kOwnerReadyFd + 1;

// Closes every descriptor from kFirstUnneededFd up: whatever the host leaked
// into focuscope (its output pipe at any number, without close-on-exec) must
// not stay open here, or the host waits for an end of file that never comes.
bool closeInheritedDescriptors() {
  if (close_range(kFirstUnneededFd, ~0U, 0) == 0) return true;
  // Kernels before 5.9: the descriptors /proc lists.
  if (DIR* dir = opendir("/proc/self/fd")) {
    std::vector<int> open;
    while (dirent* entry = readdir(dir)) {
      int fd = atoi(entry->d_name);
      if (fd >= kFirstUnneededFd && fd != dirfd(dir)) open.push_back(fd);
    }
    closedir(dir);
    for (int fd : open) close(fd);
    return true;
  }
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0) return false;
  for (long fd = kFirstUnneededFd; fd < limit; ++fd) close(static_cast<int>(fd));
  return true;
}

// Standard input, output and error on /dev/null: the owner writes nothing, and
// must not hold the host's pipes.
bool nullStandardDescriptors() {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) return false;
  bool ok = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != null && dup2(null, fd) != fd) ok = false;
  }
  if (null > 2) close(null);
  return ok;
}

struct Transport {
  std::string_view option;
  ax::clipboard_owner::OwnerServer serve;
};

// One line per display server the owner can serve.
constexpr Transport kTransports[] = {
    {"--x11", ax::clipboard_owner::serveX11Clipboard},
    {"--wayland", ax::clipboard_owner::serveWaylandClipboard},
};

}  // namespace

int main(int argc, char** argv) {
  if (!closeInheritedDescriptors() || !nullStandardDescriptors() || chdir("/") != 0) return 1;
  // A broken ready pipe (focuscope gave up waiting) must not end the owner.
  signal(SIGPIPE, SIG_IGN);

  ax::clipboard_owner::OwnerServer serve = nullptr;
  ax::clipboard_owner::OwnerSetup setup;
  setup.readyFd = kOwnerReadyFd;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--display" && i + 1 < argc) {
      setup.display = argv[++i];
      continue;
    }
    if (arg == "--since" && i + 1 < argc) {
      setup.since = strtoul(argv[++i], nullptr, 10);
      continue;
    }
    bool known = false;
    for (const Transport& transport : kTransports) {
      if (arg == transport.option) {
        serve = transport.serve;
        known = true;
      }
    }
    if (!known) return 2;
  }
  if (!serve) return 2;

  // Forked off and reparented, the owner leaves no zombie behind in a host
  // that runs long; in a session of its own, signals to the host's process
  // group (an interrupt at its terminal, a kill of the group) do not reach it.
  // The fork comes first, so that the started process ends at once and the
  // host's wait for it is short whatever the items' size.
  pid_t child = fork();
  if (child < 0) return 1;
  if (child > 0) _exit(0);
  setsid();

  std::optional<ax::clipboard_owner::OwnerItems> items =
      ax::clipboard_owner::readOwnerItems(kOwnerItemsFd);
  close(kOwnerItemsFd);
  if (!items) return 1;
  return serve(*items, setup);
}
