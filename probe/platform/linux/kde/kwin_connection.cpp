#include "kde/kwin_connection.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/beside_executable.h"
#include "common/readable.h"
#include "fake-input-client.h"
#include "plasma-window-management-client.h"

extern char** environ;

namespace ax::kde {
namespace {

// KWin's shell protocol: offered to every client, by KWin alone.
constexpr std::string_view kKwinShell = "org_kde_plasma_shell";
// The globals list is a few kilobytes; this is far beyond any compositor's.
constexpr std::size_t kMostGlobalsBytes = 256 * 1024;

// The helper beside this process's executable.
std::string helperPath() { return common::besideExecutable(kKwinConnectName); }

// Receives one of the helper's messages by `limit` into `body` (resized to
// what came), with the descriptor it carries, if any, in `socket`. False
// when none came whole.
bool receiveMessage(int fd, std::chrono::steady_clock::time_point limit, std::vector<char>& body,
                    int& socket) {
  socket = -1;
  if (!common::readableBy(fd, limit)) return false;
  iovec part{body.data(), body.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message;
  ssize_t got = focuscopeKwinReceive(fd, &part, control, sizeof control, &message);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
      std::memcpy(&socket, CMSG_DATA(header), sizeof socket);
    }
  }
  if (got <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    if (socket >= 0) close(socket);
    socket = -1;
    return false;
  }
  body.resize(static_cast<std::size_t>(got));
  return true;
}

// Answers the helper's challenge, then receives its connection, all within
// `bound`: the globals' lines and the socket. -1 when either did not come
// whole.
int receiveConnection(int fd, std::chrono::milliseconds bound, std::string& lines) {
  auto limit = std::chrono::steady_clock::now() + bound;
  std::vector<char> challenge(FOCUSCOPE_KWIN_CHALLENGE_BYTES + 1);
  int carried = -1;
  if (!receiveMessage(fd, limit, challenge, carried)) return -1;
  if (carried >= 0) close(carried);
  if (carried >= 0 || challenge.size() != FOCUSCOPE_KWIN_CHALLENGE_BYTES ||
      send(fd, challenge.data(), challenge.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(challenge.size())) {
    return -1;
  }
  std::vector<char> body(kMostGlobalsBytes);
  int socket = -1;
  if (!receiveMessage(fd, limit, body, socket)) return -1;
  if (socket < 0) return -1;
  lines.assign(body.data(), body.size());
  return socket;
}

}  // namespace

bool kwinWithheldProtocols(const common::WaylandDisplay& display) {
  return display.offers(kKwinShell) &&
         (!display.global(org_kde_kwin_fake_input_interface) ||
          !display.global(org_kde_plasma_window_management_interface));
}

KwinHelper::KwinHelper() {
  std::string helper = helperPath();
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) return;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
  // Above the helper's number, so that placing it there never clobbers ours.
  int theirs = fcntl(pair[1], F_DUPFD_CLOEXEC, kKwinConnectFd + 1);
  close(pair[1]);
  if (theirs < 0) {
    close(pair[0]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, theirs, kKwinConnectFd);
  char* argv[] = {helper.data(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(theirs);
  if (spawned != 0) {
    close(pair[0]);
    return;
  }
  pid_ = pid;
  socket_ = pair[0];
}

KwinHelper::~KwinHelper() { reap(true); }

void KwinHelper::reap(bool end) {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  if (pid_ <= 0) return;
  if (end) kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

std::unique_ptr<common::WaylandDisplay> KwinHelper::connection(std::chrono::milliseconds bound) {
  if (socket_ < 0) return nullptr;
  std::string lines;
  int socket = receiveConnection(socket_, bound, lines);
  // Once it has sent, the helper only ends.
  reap(socket < 0);
  if (socket < 0) return nullptr;
  auto display = std::make_unique<common::WaylandDisplay>();
  if (!display->adopt(socket, lines)) return nullptr;
  return display;
}

}  // namespace ax::kde
