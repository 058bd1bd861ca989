/* focuscope-kwin-connect: opens a Wayland connection for focuscope, which
 * KWin checks against this small executable rather than focuscope's own
 * (kde/kwin_connection.h says why), and hands it over.
 *
 * Started by focuscope with one end of a socket pair on descriptor 3. It
 * connects to the display of WAYLAND_DISPLAY, asks for the registry and makes
 * one round trip (KWin decides on the restricted protocols while it announces
 * its globals), then sends one message on descriptor 3: the globals as
 * "NAME VERSION INTERFACE" lines, with the connection's socket attached. It
 * makes no other object, so the registry has id 2 and the round trip's
 * callback id 3 (focuscope takes the same ids), and it reads no event past
 * the round trip's end: the rest are focuscope's. Exit status 0 once sent, 1
 * when there is no display, the peer is not focuscope or the message cannot
 * go.
 *
 * KWin trusts whatever this program connects, so it hands the connection
 * only to the focuscope installed beside it, and only when that focuscope is
 * this process's parent and holds the other end of descriptor 3 now:
 *  - before anything is connected, the parent runs that executable and made
 *    the socket pair (SO_PEERCRED);
 *  - after the round trip, the parent sends back a random challenge, and the
 *    kernel stamps the sender's process on the answer (SO_PASSCRED).
 * The first alone can be passed: a pair's credentials name the process that
 * made it, a process keeps its id across exec, and another program may make
 * the pair, keep its other end in a child and then exec focuscope. Only an
 * answer to a challenge sent after the parent is seen to run focuscope shows
 * that focuscope itself holds that end.
 *
 * It speaks the few Wayland messages it needs itself and is linked
 * statically (kwin_connect_main.c is C with no library but the C library's
 * calls), so that no dynamic loader runs in it: no library that the
 * environment names (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT) is loaded into
 * the process KWin trusts. Once KWin has decided (it reads this process's
 * executable through /proc while it does), it makes itself non-dumpable, so
 * that no other process of the user's can attach to it or take its
 * descriptors while it holds the connection. A program that traces it from
 * its start is not kept out: no process can keep out the code that debugs
 * it. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "kde/kwin_connect_protocol.h"

enum {
  kHandOverFd = FOCUSCOPE_KWIN_CONNECT_FD,
  kChallengeBytes = FOCUSCOPE_KWIN_CHALLENGE_BYTES,
  kDisplayId = 1,
  kRegistryId = FOCUSCOPE_KWIN_REGISTRY_ID,
  kCallbackId = FOCUSCOPE_KWIN_CALLBACK_ID,
  /* libwayland's bound of one message, header included. */
  kMostMessageBytes = 4096,
  /* How long the compositor and focuscope may take in all: focuscope ends
   * the helper far sooner, this only bounds a helper left behind. */
  kBoundMs = 5000,
};

/* The globals as lines; plain buffers, no allocation. */
static char announced[64 * 1024];
static size_t announcedLength;
static int64_t deadlineMs;

static int64_t nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Waits until `fd` is readable, at most until the deadline. */
static int readable(int fd) {
  for (;;) {
    int64_t left = deadlineMs - nowMs();
    if (left <= 0) return 0;
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, (int)left);
    if (r < 0 && errno == EINTR) continue;
    return r == 1;
  }
}

/* Reads exactly `size` bytes of the stream `fd`. */
static int readExactly(int fd, void* buffer, size_t size) {
  char* at = buffer;
  while (size > 0) {
    if (!readable(fd)) return 0;
    ssize_t got = read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    at += got;
    size -= (size_t)got;
  }
  return 1;
}

static int writeAll(int fd, const void* buffer, size_t size) {
  const char* at = buffer;
  while (size > 0) {
    ssize_t sent = send(fd, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return 0;
    at += sent;
    size -= (size_t)sent;
  }
  return 1;
}

/* The executable a process runs, resolved; false when it cannot be read
 * (ended, another user's) or has been replaced on disk since it started. */
static int executableOf(const char* link, char path[PATH_MAX]) {
  ssize_t n = readlink(link, path, PATH_MAX - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  static const char kDeleted[] = " (deleted)";
  size_t deletedLength = sizeof kDeleted - 1;
  size_t length = (size_t)n;
  return !(length >= deletedLength && strcmp(path + length - deletedLength, kDeleted) == 0);
}

/* Whether process `pid` runs the focuscope that stands beside this
 * executable. */
static int runsFocuscopeBesideUs(pid_t pid) {
  char own[PATH_MAX];
  if (!executableOf("/proc/self/exe", own)) return 0;
  char* slash = strrchr(own, '/');
  if (!slash) return 0;
  char sibling[PATH_MAX];
  int n = snprintf(sibling, sizeof sibling, "%.*s/focuscope", (int)(slash - own), own);
  if (n < 0 || (size_t)n >= sizeof sibling) return 0;
  char expected[PATH_MAX];
  if (!realpath(sibling, expected)) return 0;
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", (int)pid);
  char actual[PATH_MAX];
  return executableOf(link, actual) && strcmp(actual, expected) == 0;
}

/* Whether descriptor 3 is a socket pair's end that `parent`, of this user,
 * made, and `parent` runs focuscope. */
static int parentLooksRight(pid_t parent) {
  int domain = 0, type = 0;
  socklen_t size = sizeof domain;
  if (getsockopt(kHandOverFd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) {
    return 0;
  }
  size = sizeof type;
  if (getsockopt(kHandOverFd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET) {
    return 0;
  }
  struct ucred peer = {0};
  size = sizeof peer;
  if (getsockopt(kHandOverFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid != parent ||
      peer.uid != getuid()) {
    return 0;
  }
  return parent > 1 && runsFocuscopeBesideUs(parent);
}

/* Whether `parent` answers a fresh challenge on descriptor 3 itself. */
static int parentAnswers(pid_t parent) {
  int on = 1;
  if (setsockopt(kHandOverFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return 0;
  unsigned char challenge[kChallengeBytes];
  size_t have = 0;
  while (have < sizeof challenge) {
    ssize_t got = getrandom(challenge + have, sizeof challenge - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    have += (size_t)got;
  }
  if (!writeAll(kHandOverFd, challenge, sizeof challenge) || !readable(kHandOverFd)) return 0;
  unsigned char answer[kChallengeBytes];
  struct iovec part = {answer, sizeof answer};
  /* Room for the credentials and a few descriptors, which are closed. */
  _Alignas(
      struct cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred)) + CMSG_SPACE(8 * sizeof(int))];
  struct msghdr message;
  ssize_t got = focuscopeKwinReceive(kHandOverFd, &part, control, sizeof control, &message);
  if (got < 0) return 0;
  int fromParent = 0;
  for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET) continue;
    if (header->cmsg_type == SCM_CREDENTIALS &&
        header->cmsg_len == CMSG_LEN(sizeof(struct ucred))) {
      struct ucred sender;
      memcpy(&sender, CMSG_DATA(header), sizeof sender);
      fromParent = sender.pid == parent && sender.uid == getuid();
    } else if (header->cmsg_type == SCM_RIGHTS) {
      size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        memcpy(&fd, CMSG_DATA(header) + i * sizeof fd, sizeof fd);
        close(fd);
      }
    }
  }
  return fromParent && got == (ssize_t)sizeof answer &&
         (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
         memcmp(answer, challenge, sizeof answer) == 0;
}

/* The compositor's socket: WAYLAND_DISPLAY as a path, or as a name in
 * XDG_RUNTIME_DIR ("wayland-0" when unset). -1 when there is none. */
static int connectDisplay(void) {
  const char* name = getenv("WAYLAND_DISPLAY");
  if (!name || !*name) name = "wayland-0";
  struct sockaddr_un address = {0};
  address.sun_family = AF_UNIX;
  int n;
  if (name[0] == '/') {
    n = snprintf(address.sun_path, sizeof address.sun_path, "%s", name);
  } else {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return -1;
    n = snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", runtime, name);
  }
  if (n < 0 || (size_t)n >= sizeof address.sun_path) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* One global of the registry, as a line; ill-formed ones are left out. */
static int addGlobal(const uint32_t* words, size_t count) {
  if (count < 3) return 0;
  uint32_t name = words[0];
  uint32_t length = words[1];
  size_t padded = ((size_t)length + 3) / 4;
  if (length == 0 || count != 2 + padded + 1) return 0;
  const char* interface = (const char*)(words + 2);
  uint32_t version = words[2 + padded];
  if (interface[length - 1] != '\0' || strlen(interface) != length - 1) return 0;
  if (length == 1 || strchr(interface, ' ') || strchr(interface, '\n')) return 1;
  size_t room = sizeof announced - announcedLength;
  int n = snprintf(announced + announcedLength, room, "%u %u %s\n", name, version, interface);
  if (n < 0 || (size_t)n >= room) return 0;
  announcedLength += (size_t)n;
  return 1;
}

/* Asks for the registry and one round trip, and reads the events up to the
 * round trip's end. */
static int roundTrip(int fd) {
  const uint32_t requests[] = {
      kDisplayId, (12u << 16) | 1u, kRegistryId, /* wl_display.get_registry */
      kDisplayId, (12u << 16) | 0u, kCallbackId, /* wl_display.sync */
  };
  if (!writeAll(fd, requests, sizeof requests)) return 0;
  static uint32_t body[kMostMessageBytes / 4];
  for (;;) {
    uint32_t header[2];
    if (!readExactly(fd, header, sizeof header)) return 0;
    uint32_t object = header[0];
    uint32_t opcode = header[1] & 0xffffu;
    uint32_t size = header[1] >> 16;
    if (size < sizeof header || size > kMostMessageBytes || size % 4 != 0) return 0;
    if (!readExactly(fd, body, size - sizeof header)) return 0;
    size_t count = (size - sizeof header) / 4;
    if (object == kDisplayId) {
      /* An error ends the connection; delete_id needs nothing here. */
      if (opcode != 1) return 0;
    } else if (object == kRegistryId) {
      /* global_remove (1) of a global announced a moment ago: focuscope
       * binds what it finds and fails like any client on a removed one. */
      if (opcode == 0 && !addGlobal(body, count)) return 0;
    } else if (object == kCallbackId && opcode == 0) {
      return 1;
    } else {
      return 0;
    }
  }
}

static int handOver(int fd) {
  /* At least one byte, so that the descriptor always travels with data. */
  if (announcedLength == 0) announced[announcedLength++] = '\n';
  struct iovec part = {announced, announcedLength};
  _Alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {0};
  struct msghdr message = {0};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &fd, sizeof fd);
  for (;;) {
    ssize_t sent = sendmsg(kHandOverFd, &message, MSG_NOSIGNAL);
    if (sent == (ssize_t)announcedLength) return 1;
    if (sent < 0 && errno == EINTR) continue;
    return 0;
  }
}

int main(void) {
  deadlineMs = nowMs() + kBoundMs;
  /* Nothing but the hand-over descriptor stays open beyond the standard
   * ones. */
  syscall(SYS_close_range, kHandOverFd + 1, ~0u, 0);
  pid_t parent = getppid();
  if (!parentLooksRight(parent)) return 1;
  int display = connectDisplay();
  if (display < 0 || !roundTrip(display)) return 1;
  /* KWin has decided: from here the connection is one it trusts. */
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return 1;
  /* While this process is the parent's child, its id names no other. */
  if (!parentAnswers(parent) || getppid() != parent) return 1;
  /* The connection is focuscope's from here: nothing more is sent or read
   * on it, and ending closes only this process's copy of the socket. */
  return handOver(display) ? 0 : 1;
}
