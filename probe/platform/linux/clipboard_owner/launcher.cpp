#include "clipboard_owner/launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/beside_executable.h"
#include "common/readable.h"
#include "common/mime_types.h"

extern char** environ;

namespace ax::clipboard_owner {
namespace {

// A descriptor closed at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void release() { fd_ = -1; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The owner binary beside this process's executable.
std::string ownerPath() { return common::besideExecutable(kClipboardOwnerName); }

// The same descriptor moved above the owner's fixed numbers, so that placing
// one of them on its number never overwrites the other.
int aboveOwnerFds(int fd) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, kOwnerReadyFd + 1);
  close(fd);
  return moved;
}

// Waits for the owner's one byte until `bound`; true when it says it owns the
// selection. End of file (the owner ended) or silence is false.
bool awaitReady(int fd, std::chrono::milliseconds bound) {
  auto limit = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (!common::readableBy(fd, limit)) return false;
    char byte = 0;
    ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && byte == '1';
  }
}

}  // namespace

bool clipboardOwnerAvailable() {
  std::string path = ownerPath();
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

bool startClipboardOwner(const OwnerTarget& target, const OwnerItems& items,
                         std::chrono::milliseconds readyBound, int* reads) {
  if (reads) *reads = -1;
  std::string path = ownerPath();
  if (path.empty()) return false;

  // The items go into a memfd before the owner starts: focuscope never blocks
  // on the owner reading them, and may end before it has.
  Fd memfd(memfd_create("focuscope-clipboard-items", MFD_CLOEXEC));
  if (memfd.get() < 0) return false;
  memfd.reset(aboveOwnerFds(memfd.get()));
  if (memfd.get() < 0 || !writeOwnerItems(memfd.get(), items)) return false;
  int readyEnds[2];
  if (pipe2(readyEnds, O_CLOEXEC) != 0) return false;
  Fd readyRead(readyEnds[0]);
  Fd readyWrite(aboveOwnerFds(readyEnds[1]));
  if (readyWrite.get() < 0) return false;

  // Everything the child of posix_spawn does is prepared here: it only places
  // the two descriptors, resets signals and executes.
  std::vector<std::string> args = {path,
                                   target.transport == OwnerTransport::x11 ? "--x11" : "--wayland"};
  if (!target.display.empty()) {
    args.push_back("--display");
    args.push_back(target.display);
  }
  if (target.since != 0) {
    args.push_back("--since");
    args.push_back(std::to_string(target.since));
  }
  if (reads) args.push_back("--report-reads");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, memfd.get(), kOwnerItemsFd);
  posix_spawn_file_actions_adddup2(&actions, readyWrite.get(), kOwnerReadyFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  memfd.reset();
  readyWrite.reset();
  if (failed != 0) return false;

  bool owns = awaitReady(readyRead.get(), readyBound);
  // The started process forks the owner off first thing and ends, so this
  // wait is short; an owner that has not reported yet goes on alone.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (owns && reads) {
    *reads = readyRead.get();
    readyRead.release();
  }
  return owns;
}

void ownerReads(int fd, std::uint64_t& count, std::uint64_t above,
                std::chrono::steady_clock::time_point until) {
  if (fd < 0) return;
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    int timeout = count > above ? 0 : static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r != 1 || !(p.revents & POLLIN)) return;
    char bytes[64];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) count += bytes[i] == 'r' ? 1 : 0;
  }
}

OwnerItems plainTextItems(OwnerTransport transport, const std::string& text) {
  OwnerItems items;
  const std::string mime = common::kPlainTextMime;
  if (transport == OwnerTransport::x11) {
    items = {{"UTF8_STRING", text}, {mime, text}};
  } else {
    items = {{mime, text}, {"UTF8_STRING", text}};
  }
  items.push_back({"text/plain", text});
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) items.push_back({"STRING", text});
  return items;
}

}  // namespace ax::clipboard_owner
