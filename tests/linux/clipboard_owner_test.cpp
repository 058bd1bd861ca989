// The clipboard owner that serves the user's restored clipboard after
// focuscope has ended: what the host, the user's other applications and the
// machine see of it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "ax/desktop.h"
#include "clipboard_owner/launcher.h"
#include "desktop_test.h"
#include "keys/clipboard.h"
#include "support/process.h"
#include "x11_selection.h"

namespace linuxtest {
namespace {

using namespace std::chrono_literals;

// A sanitizer's runtime adds several MiB to every process.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kRuntimeKiB = 16 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr long kRuntimeKiB = 16 * 1024;
#else
constexpr long kRuntimeKiB = 8 * 1024;
#endif
#else
constexpr long kRuntimeKiB = 8 * 1024;
#endif

// A file's bytes; empty when it cannot be read (a process under /proc may
// end while it is read).
std::string readText(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The owner processes serving `display` (zombies have no command line).
std::vector<pid_t> ownersOf(const std::string& display) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    pid_t pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string cmdline = readText("/proc/" + std::to_string(pid) + "/cmdline");
    std::string program = cmdline.substr(0, cmdline.find('\0'));
    if (program.ends_with(ax::clipboard_owner::kClipboardOwnerName) &&
        cmdline.find(std::string("--display\0", 10) + display + '\0') != std::string::npos) {
      pids.push_back(pid);
    }
  }
  if (proc) closedir(proc);
  return pids;
}

// The one owner of `display`, once the owner it replaced has gone; 0 when
// there is none within a few seconds.
pid_t soleOwner(const std::string& display) {
  for (int i = 0; i < 250; ++i) {
    std::vector<pid_t> pids = ownersOf(display);
    if (pids.size() == 1) return pids[0];
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string status = readText("/proc/" + std::to_string(pid) + "/status");
    if (status.empty() || status.find("State:\tZ") != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Resident memory of a process, in KiB.
long residentKiB(pid_t pid) {
  std::string status = readText("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

std::string display() { return DesktopSession::env().at("DISPLAY"); }

// Runs a command that puts the user's clipboard in place (xclip) and waits
// until it owns the selection.
void setUsersClipboard(const std::string& command) {
  unsigned long before = clipboardOwnerWindow(display());
  shell(command + " >/dev/null 2>&1");
  for (int i = 0; i < 250 && clipboardOwnerWindow(display()) == before; ++i) {
    std::this_thread::sleep_for(20ms);
  }
}

std::string clipboardAs(const std::string& type) {
  return shell("xclip -selection clipboard -o -t " + type + " 2>/dev/null");
}

// Bytes of every value, zeros included, that no encoding step may change.
std::string binaryBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  while (bytes.size() < size) bytes += static_cast<char>(random() & 0xff);
  return bytes;
}

// Lines of text, as a long document copied by a user would give.
std::string textBytes(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "Line " + std::to_string(line) + " of a long document, caf\xC3\xA9 and \xE2\x82\xAC.\n";
  }
  text.resize(size);
  return text;
}

// The owner's X11 server, against the X server's own view of the selection
// (its owner windows, its timestamps). The Wayland server is checked by the
// clipboard end-to-end test of modes_test.cpp on the Wayland session.
class ClipboardOwnerTest : public LinuxDesktopTest {
 protected:
  void SetUp() override {
    LinuxDesktopTest::SetUp();
    if (IsSkipped()) return;
    if (DesktopSession::kind().name != "x11") GTEST_SKIP() << "the X11 server of the owner";
  }

  // A capture that copies from the canvas and restores the user's clipboard,
  // which `setClipboard` puts in place before each attempt. A copy that lands
  // after the capture's short wait is not restored (the clipboard stage's
  // rule), so a loaded machine may need another attempt.
  void captureWithCopy(const std::function<void()>& setClipboard) {
    nlohmann::json r;
    for (int attempt = 0; attempt < 3 && !r.contains("selectedText"); ++attempt) {
      setClipboard();
      DesktopSession::command("focus canvas");
      r = capture();
    }
    EXPECT_EQ(r["selectedText"], "canvas selection");
  }
  void TearDown() override {
    if (!IsSkipped()) DesktopSession::command("focus text");
  }
};

// A host whose output pipe reached focuscope at a high descriptor without
// close-on-exec (as some hosts leak them) reads to the end of focuscope's
// output as soon as focuscope has ended, while the owner serves on; the owner
// holds little memory of its own.
TEST_F(ClipboardOwnerTest, HostSeesEndOfOutputWhileTheSmallOwnerServes) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &raised);
  const int high = static_cast<int>(std::min<rlim_t>(1500, raised.rlim_cur - 1));
  setrlimit(RLIMIT_NOFILE, &limit);
  if (high < 1024) GTEST_SKIP() << "descriptors are limited to " << raised.rlim_cur;

  // focuscope with its output on a pipe that also sits at `high`: what it
  // wrote, whether the end of file came, and when.
  struct Run {
    std::string out;
    bool ended = false;
    double seconds = 0;
  };
  auto run = [&] {
    Run r;
    setrlimit(RLIMIT_NOFILE, &raised);
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(dup2(ends[1], high), high);  // no close-on-exec
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    auto start = std::chrono::steady_clock::now();
    pid_t focuscope = spawnInSession({focuscopeBin()}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    close(high);
    setrlimit(RLIMIT_NOFILE, &limit);
    while (std::chrono::steady_clock::now() - start < 10s) {
      pollfd p{ends[0], POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char chunk[4096];
      ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n <= 0) {
        r.ended = true;
        break;
      }
      r.out.append(chunk, static_cast<std::size_t>(n));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(ends[0]);
    if (!r.ended) kill(focuscope, SIGKILL);
    waitpid(focuscope, nullptr, 0);
    return r;
  };
  // A copy that lands after the capture's short wait is not restored (the
  // clipboard stage's rule): a loaded machine may need another attempt.
  Run r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    setUsersClipboard("printf 'the user clip' | xclip -selection clipboard -i");
    DesktopSession::command("focus canvas");
    r = run();
    if (!r.ended || r.out.find("selectedText") != std::string::npos) break;
  }
  EXPECT_TRUE(r.ended) << "no end of file within 10 s";
  // The capture's budget and its hard timeout, with slack for a loaded machine.
  EXPECT_LT(r.seconds, 5.0);
  EXPECT_EQ(nlohmann::json::parse(r.out)["selectedText"], "canvas selection");

  EXPECT_EQ(clipboardAs("UTF8_STRING"), "the user clip");
  pid_t owner = soleOwner(display());
  ASSERT_GT(owner, 0);
  long rss = residentKiB(owner);
  EXPECT_GT(rss, 0);
  // focuscope itself holds more than this (a fork of it would).
  EXPECT_LT(rss, kRuntimeKiB) << "the owner holds " << rss << " KiB";
  // Its own session and process group, its working directory "/".
  EXPECT_EQ(getsid(owner), owner);
  char cwd[64] = {};
  EXPECT_GT(readlink(("/proc/" + std::to_string(owner) + "/cwd").c_str(), cwd, sizeof cwd - 1), 0);
  EXPECT_STREQ(cwd, "/");
}

void expectServedByteForByte(const ax::clipboard_owner::OwnerItems& items) {
  for (const auto& [type, bytes] : items) {
    std::string served = clipboardAs(type);
    EXPECT_EQ(served.size(), bytes.size()) << type;
    EXPECT_TRUE(served == bytes) << type;
  }
}

// The owner's memory follows what it serves, not the heap of the process
// that restored the clipboard (which held the items twice over, and its own
// libraries).
void expectOwnerHoldsAbout(std::size_t bytes) {
  pid_t owner = soleOwner(display());
  ASSERT_GT(owner, 0);
  EXPECT_LT(residentKiB(owner), static_cast<long>(bytes / 1024) + 2 * kRuntimeKiB);
}

// Text, HTML and an image come back byte for byte, every type, after
// focuscope has ended.
TEST_F(ClipboardOwnerTest, EveryTypeServedByteForByteAfterFocuscopeEnds) {
  const ax::clipboard_owner::OwnerItems items = {
      {"UTF8_STRING", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"text/html", "<meta charset=\"utf-8\"><b>caf\xC3\xA9</b>"},
      {"image/png", binaryBytes(300 * 1024, 7)}};
  // The user's application offering three types.
  captureWithCopy([&] {
    ASSERT_TRUE(ax::clipboard_owner::startClipboardOwner(
        {ax::clipboard_owner::OwnerTransport::x11, display()}, items, 5s));
  });
  expectServedByteForByte(items);
  expectOwnerHoldsAbout(300 * 1024);
  // Several types in one request (MULTIPLE); one the user never had.
  std::vector<std::optional<std::string>> both =
      convertMultiple(display(), {"text/html", "text/rtf", "UTF8_STRING"});
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0], items[1].second);
  EXPECT_FALSE(both[1]);
  EXPECT_EQ(both[2], items[0].second);
}

// An item larger than one X request is read from the user's application
// (xclip) and served back in increments, byte for byte, once the process
// that restored it has let go of the display. The clipboard stage's own
// steps run here in process, with waits a loaded machine cannot exceed: the
// capture's budget may not fit reading 20 MiB twice over on such a machine.
TEST_F(ClipboardOwnerTest, LargeItemServedInIncrementsAfterTheRestorerEnds) {
  const ax::clipboard_owner::OwnerItems items = {{"UTF8_STRING", textBytes(std::size_t{20} << 20)}};
  testsupport::TempDir dir;
  std::filesystem::path file = dir.path() / "clip";
  std::ofstream(file, std::ios::binary) << items[0].second;
  setUsersClipboard("xclip -selection clipboard -i -t UTF8_STRING " + file.string());
  DesktopSession::command("focus canvas");

  exportSessionEnv();
  std::unique_ptr<ax::Desktop> desktop = ax::makeDesktop();
  ax::Pasteboard& board = desktop->pasteboard();
  std::int64_t before = board.changeCount();
  std::vector<ax::PasteboardItem> snapshot =
      focuscope::snapshotPasteboard(*desktop, ax::Instant::max())
          .value_or(std::vector<ax::PasteboardItem>{});
  ASSERT_EQ(snapshot.size(), 1u);
  ASSERT_EQ(snapshot[0].types.size(), 1u);
  EXPECT_TRUE(snapshot[0].types[0].second == items[0].second);
  focuscope::sendCmdC(desktop->keyboard());
  for (int i = 0; i < 500 && board.changeCount() <= before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(board.stringForType(ax::kPlainTextType, {}), "canvas selection");
  unsigned long copier = clipboardOwnerWindow(display());
  board.clearContents();
  // The restore's own result is not waited for here: on a slow machine the
  // owner may report after focuscope's bound, and serves all the same.
  board.writeItems(snapshot);
  desktop.reset();
  for (int i = 0; i < 500; ++i) {
    unsigned long now = clipboardOwnerWindow(display());
    if (now != 0 && now != copier) break;
    std::this_thread::sleep_for(20ms);
  }

  expectServedByteForByte(items);
  expectOwnerHoldsAbout(items[0].second.size());
}

// The owner ends when another client takes the selection, and when the
// display it serves goes away (here a second desktop, stopped by the test).
TEST_F(ClipboardOwnerTest, OwnerEndsWhenTheSelectionIsTakenOrTheDisplayGoesAway) {
  const ax::clipboard_owner::OwnerItems items = {{"UTF8_STRING", "served until taken"}};
  ASSERT_TRUE(ax::clipboard_owner::startClipboardOwner(
      {ax::clipboard_owner::OwnerTransport::x11, display()}, items, 5s));
  pid_t owner = soleOwner(display());
  ASSERT_GT(owner, 0);
  EXPECT_EQ(clipboardAs("UTF8_STRING"), "served until taken");
  ASSERT_TRUE(takeClipboard(display()));
  EXPECT_TRUE(endsWithin(owner, 5s));

  testsupport::TempDir dir;
  std::string script = std::string(DESKTOP_DIR) + "/session.sh";
  testsupport::RunOptions start;
  start.args = {script, "start", (dir.path() / "desktop").string()};
  ASSERT_EQ(testsupport::run("/bin/bash", start).exitStatus, 0);
  std::string env = readText((dir.path() / "desktop" / "env").string());
  std::size_t at = env.find("DISPLAY=");
  std::string other = env.substr(at + 8, env.find('\n', at) - at - 8);
  bool started = ax::clipboard_owner::startClipboardOwner(
      {ax::clipboard_owner::OwnerTransport::x11, other}, items, 5s);
  pid_t otherOwner = soleOwner(other);
  testsupport::RunOptions stop;
  stop.args = {script, "stop", (dir.path() / "desktop").string()};
  testsupport::run("/bin/bash", stop);
  EXPECT_TRUE(started);
  ASSERT_GT(otherOwner, 0);
  bool ended = endsWithin(otherOwner, 5s);
  EXPECT_TRUE(ended);
  if (!ended) kill(otherOwner, SIGKILL);
}

// An owner that starts after another client has copied never takes the
// selection from it: it asks for the selection as of the restore's time.
TEST_F(ClipboardOwnerTest, LateOwnerNeverReplacesANewerCopy) {
  unsigned long restoreTime = serverTimeNow(display());
  ASSERT_NE(restoreTime, 0u);
  std::this_thread::sleep_for(20ms);      // server times count milliseconds
  ASSERT_TRUE(takeClipboard(display()));  // the user copies something else
  EXPECT_FALSE(ax::clipboard_owner::startClipboardOwner(
      {ax::clipboard_owner::OwnerTransport::x11, display(), restoreTime},
      {{"UTF8_STRING", "too late"}}, 5s));
  EXPECT_NE(clipboardAs("UTF8_STRING"), "too late");
  for (int i = 0; i < 250 && !ownersOf(display()).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ownersOf(display()).empty());
}

}  // namespace
}  // namespace linuxtest
