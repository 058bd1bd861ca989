// focuscope-kwin-connect: opens a Wayland connection for focuscope, which
// KWin checks against this small executable rather than focuscope's own
// (kde/kwin_connection.h says why), and hands it over.
//
// Started by focuscope with one end of a socket pair on descriptor 3. It
// connects to the display of WAYLAND_DISPLAY, asks for the registry and makes
// one round trip (KWin decides on the restricted protocols while it announces
// its globals), then sends one message on descriptor 3: the globals as
// "NAME VERSION INTERFACE" lines, with the connection's socket attached. It
// makes no other object, so the registry has id 2 and the round trip's
// callback id 3 (focuscope takes the same ids). Exit status 0 once sent, 1
// when there is no display or the message cannot go.
//
// KWin trusts whatever this program connects, so it hands the connection
// only to the focuscope installed beside it: the process at the other end of
// descriptor 3 must run that executable. Anything else gets nothing (status
// 1) before a connection is made.
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/linux/kde/kwin_connection.h"

namespace {

// Plain buffers, no C++ library: the file KWin reads stays small.
struct Announced {
  char lines[64 * 1024];
  std::size_t length = 0;
  bool overflow = false;
  bool done = false;
};
Announced announcedGlobals;

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* announced = static_cast<Announced*>(data);
  if (!interface || !*interface || std::strchr(interface, ' ') || std::strchr(interface, '\n')) {
    return;
  }
  std::size_t room = sizeof announced->lines - announced->length;
  int n = std::snprintf(announced->lines + announced->length, room, "%u %u %s\n", name, version,
                        interface);
  if (n < 0 || static_cast<std::size_t>(n) >= room) {
    announced->overflow = true;
    return;
  }
  announced->length += static_cast<std::size_t>(n);
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

void onDone(void* data, wl_callback*, std::uint32_t) { static_cast<Announced*>(data)->done = true; }

bool handOver(int fd, Announced& announced) {
  // At least one byte, so that the descriptor always travels with data.
  if (announced.length == 0) announced.lines[announced.length++] = '\n';
  iovec part{announced.lines, announced.length};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  for (;;) {
    ssize_t sent = sendmsg(ax::atspi::kKwinConnectFd, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(announced.length)) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

// The executable a process runs, resolved; false when it cannot be read
// (ended, another user's) or has been replaced on disk since it started.
bool executableOf(const char* link, char (&path)[PATH_MAX]) {
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  constexpr char kDeleted[] = " (deleted)";
  constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
  std::size_t length = static_cast<std::size_t>(n);
  return !(length >= kDeletedLength && std::strcmp(path + length - kDeletedLength, kDeleted) == 0);
}

// Whether the peer on the hand-over descriptor runs the focuscope that
// stands beside this executable.
bool peerIsFocuscopeBesideUs() {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(ax::atspi::kKwinConnectFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.pid <= 0 || peer.uid != getuid()) {
    return false;
  }
  char own[PATH_MAX];
  if (!executableOf("/proc/self/exe", own)) return false;
  char* slash = std::strrchr(own, '/');
  if (!slash) return false;
  char sibling[PATH_MAX];
  int n =
      std::snprintf(sibling, sizeof sibling, "%.*s/focuscope", static_cast<int>(slash - own), own);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof sibling) return false;
  char expected[PATH_MAX];
  if (!realpath(sibling, expected)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(peer.pid));
  char actual[PATH_MAX];
  return executableOf(link, actual) && std::strcmp(actual, expected) == 0;
}

}  // namespace

int main() {
  // Nothing but the hand-over descriptor stays open beyond the standard ones.
  close_range(ax::atspi::kKwinConnectFd + 1, ~0U, 0);
  if (!peerIsFocuscopeBesideUs()) return 1;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return 1;
  static const wl_registry_listener registryEvents = {onGlobal, onGlobalRemove};
  static const wl_callback_listener callbackEvents = {onDone};
  wl_registry* registry = wl_display_get_registry(display);
  wl_callback* callback = wl_display_sync(display);
  if (!registry || !callback ||
      wl_proxy_get_id(reinterpret_cast<wl_proxy*>(registry)) !=
          ax::atspi::WaylandDisplay::kAdoptedRegistryId ||
      wl_proxy_get_id(reinterpret_cast<wl_proxy*>(callback)) !=
          ax::atspi::WaylandDisplay::kAdoptedCallbackId) {
    return 1;
  }
  wl_registry_add_listener(registry, &registryEvents, &announcedGlobals);
  wl_callback_add_listener(callback, &callbackEvents, &announcedGlobals);
  while (!announcedGlobals.done) {
    if (wl_display_dispatch(display) < 0) return 1;
  }
  // The connection is focuscope's from here: nothing more is sent or read on
  // it, and ending closes only this process's copy of the socket.
  if (announcedGlobals.overflow) return 1;
  return handOver(wl_display_get_fd(display), announcedGlobals) ? 0 : 1;
}
