// focuscope on KDE Plasma's KWin: the installed focuscope, which KWin's
// .desktop file names, gets the fake-input keyboard and the window list; a
// focuscope no .desktop file names gets neither, and pastes through
// EditableText instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "desktop_test.h"
#include "kde/kwin_connect_protocol.h"

namespace linuxtest {
namespace {

class KdeTest : public LinuxDesktopTest {
 protected:
  void SetUp() override {
    LinuxDesktopTest::SetUp();
    if (IsSkipped()) return;
    if (DesktopSession::kind().name != "kde") GTEST_SKIP() << "a KDE session only";
  }

  // The text view's value once it equals `want` (the edit reaches
  // accessibility a little later), else its last value.
  static std::string textViewValue(const std::string& want) {
    std::string value;
    for (int i = 0; i < 50; ++i) {
      nlohmann::json r = capture({"--read-focused-value"});
      value = r.value("value", "");
      if (value == want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return value;
  }
};

// Without any keyboard the paste edits the focused text: the selection is
// replaced by the clipboard's text. No copy keystroke is made, so a
// selection that accessibility does not report stays unread, and the user's
// clipboard is untouched.
TEST_F(KdeTest, UnlistedFocuscopePastesThroughEditableText) {
  DesktopSession::setClipboard("pasted words");
  DesktopSession::command("set text Notes: old words");
  DesktopSession::command("select text 7 16");
  Output paste = runProgramWith(FOCUSCOPE_BIN, {"--paste"}, {});
  EXPECT_EQ(paste.exitStatus, 0);
  EXPECT_EQ(paste.err, "[focuscope] paste: posted Cmd+V\n");
  EXPECT_EQ(textViewValue("Notes: pasted words"), "Notes: pasted words");

  // At the caret, with nothing selected.
  DesktopSession::command("select text 0 0");
  paste = runProgramWith(FOCUSCOPE_BIN, {"--paste"}, {});
  EXPECT_EQ(paste.err, "[focuscope] paste: posted Cmd+V\n");
  EXPECT_EQ(textViewValue("pasted wordsNotes: pasted words"), "pasted wordsNotes: pasted words");

  // D-Bus carries valid UTF-8 only: an ill-formed byte arrives as U+FFFD,
  // and the text ends at a zero byte.
  DesktopSession::command("set text ");
  const char raw[] = "caf\xE9 au lait\0 and more";
  DesktopSession::setClipboard(std::string(raw, sizeof raw - 1));
  paste = runProgramWith(FOCUSCOPE_BIN, {"--paste"}, {});
  EXPECT_EQ(paste.err, "[focuscope] paste: posted Cmd+V\n");
  EXPECT_EQ(textViewValue("caf\uFFFD au lait"), "caf\uFFFD au lait");

  // A control that is not editable text: today's failure, nothing changed.
  DesktopSession::command("focus button");
  paste = runProgramWith(FOCUSCOPE_BIN, {"--paste"}, {});
  EXPECT_EQ(paste.exitStatus, 0);
  EXPECT_EQ(paste.err, "[focuscope] paste: failed to create CGEvents\n");

  // An empty clipboard gives nothing to insert: the same failure.
  DesktopSession::command("focus text");
  DesktopSession::setClipboard("");
  paste = runProgramWith(FOCUSCOPE_BIN, {"--paste"}, {});
  EXPECT_EQ(paste.err, "[focuscope] paste: failed to create CGEvents\n");

  DesktopSession::command("focus canvas");
  DesktopSession::setClipboard("the user clip");
  Output o = runProgramWith(FOCUSCOPE_BIN, {}, {});
  nlohmann::json r = nlohmann::json::parse(o.out);
  EXPECT_EQ(r["focusedRole"], "AXGroup");
  EXPECT_FALSE(r.contains("selectedText"));
  // Without the window list there is no bundle id.
  EXPECT_FALSE(r.contains("bundleId"));
  EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user clip");

  DesktopSession::command("set text First line of notes\\nSecond line here\\nThird line");
  DesktopSession::command("focus text");
}

// What the holder of the other end of the KWin helper's socket pair saw.
struct HelperSeen {
  bool challenged = false;   // the helper's challenge, answered by the holder
  bool connection = false;   // KWin's connection, handed over
  bool inspectable = false;  // the helper's executable readable through /proc meanwhile
  bool anythingElse = false;
};

// Reads the helper's messages on `fd` until it closes or 10 s pass, and
// answers a challenge by sending it back, as focuscope would but from this
// process. Only async-signal-safe calls: it runs in a forked child too.
HelperSeen readHelper(int fd, char* buffer, std::size_t size) {
  HelperSeen seen;
  // The sender's process comes with each message.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return seen;
    iovec part{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0) return seen;
    bool carried = false;
    pid_t sender = 0;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_CREDENTIALS) {
        ucred credentials;
        std::memcpy(&credentials, CMSG_DATA(h), sizeof credentials);
        sender = credentials.pid;
      }
      if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
      carried = true;
      for (std::size_t i = 0; i < (h->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(h) + i * sizeof received, sizeof received);
        close(received);
      }
    }
    if (carried) {
      seen.connection = true;
    } else if (got == FOCUSCOPE_KWIN_CHALLENGE_BYTES) {
      seen.challenged = true;
      // Past KWin's check the helper holds a connection KWin trusts: no
      // other process of the user's may look into it.
      char link[32] = "/proc/";
      char* at = link + 6;
      char digits[12];
      int count = 0;
      for (pid_t n = sender; n > 0 && count < 11; n /= 10) digits[count++] = '0' + n % 10;
      while (count > 0) *at++ = digits[--count];
      std::memcpy(at, "/exe", 5);
      char target[256];
      seen.inspectable = sender > 0 && readlink(link, target, sizeof target) > 0;
      send(fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
    } else {
      seen.anythingElse = true;
    }
  }
}

// An environment for execve, from the session's with `extra` added.
class ExecEnvironment {
 public:
  explicit ExecEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all = DesktopSession::env();
    for (const auto& [name, value] : extra) all[name] = value;
    for (const auto& [name, value] : all) strings_.push_back(name + "=" + value);
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The KWin helper, started by this test program with one end of a socket
// pair: it serves no program but focuscope. Its exit status and what the
// other end saw.
std::pair<int, HelperSeen> startHelperHere(ExecEnvironment& env) {
  const std::string helper = std::string(FOCUSCOPE_KDE_PREFIX) + "/bin/focuscope-kwin-connect";
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return {-1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], FOCUSCOPE_KWIN_CONNECT_FD);
  char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, env.get());
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (spawned != 0) {
    close(pair[0]);
    return {-1, {}};
  }
  std::vector<char> buffer(256 * 1024);
  HelperSeen seen = readHelper(pair[0], buffer.data(), buffer.size());
  close(pair[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen};
}

// The socket-pair trick: a process makes the pair, keeps its other end in a
// child (and, with `keepEnd`, open across exec as well), starts the helper
// with this end once it runs focuscope, and then execs the focuscope beside
// the helper (which watches until its input ends). The pair's credentials
// then name focuscope, the helper's parent; only the child can read.
HelperSeen startHelperThroughFocuscope(ExecEnvironment& env, bool keepEnd) {
  const std::string helper = std::string(FOCUSCOPE_KDE_PREFIX) + "/bin/focuscope-kwin-connect";
  const std::string focuscope = std::string(FOCUSCOPE_KDE_PREFIX) + "/bin/focuscope";
  char* helperArgv[] = {const_cast<char*>(helper.c_str()), nullptr};
  char* focuscopeArgv[] = {const_cast<char*>(focuscope.c_str()),
                           const_cast<char*>("--watch-focused"), nullptr};
  std::vector<char> buffer(256 * 1024);
  int report[2];
  int input[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) return {};
  const pid_t front = fork();
  if (front == 0) {
    int pair[2];
    int gate[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0 ||
        pipe2(gate, O_CLOEXEC) != 0) {
      _exit(127);
    }
    if (fork() == 0) {
      close(pair[1]);
      close(gate[0]);
      close(gate[1]);
      HelperSeen seen = readHelper(pair[0], buffer.data(), buffer.size());
      const char line[] = {seen.challenged ? 'c' : '-', seen.connection ? 'f' : '-',
                           seen.inspectable ? 'i' : '-', seen.anythingElse ? '?' : '-'};
      _exit(write(report[1], line, sizeof line) == sizeof line ? 0 : 1);
    }
    if (fork() == 0) {
      close(pair[0]);
      close(gate[1]);
      // Its parent runs focuscope once the gate closes.
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      dup2(pair[1], FOCUSCOPE_KWIN_CONNECT_FD);
      execve(helper.c_str(), helperArgv, env.get());
      _exit(127);
    }
    close(gate[0]);
    close(pair[1]);
    if (keepEnd) {
      fcntl(pair[0], F_SETFD, 0);
    } else {
      close(pair[0]);
    }
    dup2(input[0], 0);
    execve(focuscope.c_str(), focuscopeArgv, env.get());
    _exit(127);
  }
  close(report[1]);
  close(input[0]);
  HelperSeen seen;
  char line[4] = {};
  pollfd p{report[0], POLLIN, 0};
  if (front > 0 && poll(&p, 1, 20000) == 1 && read(report[0], line, sizeof line) == sizeof line) {
    seen = {line[0] == 'c', line[1] == 'f', line[2] == 'i', line[3] == '?'};
  } else {
    ADD_FAILURE() << "no report from the pair's other end";
  }
  close(report[0]);
  close(input[1]);
  if (front > 0) {
    kill(front, SIGKILL);
    waitpid(front, nullptr, 0);
  }
  return seen;
}

// The KWin helper hands the connection KWin trusts only to the focuscope
// beside it that started it and holds the other end of its socket pair now,
// and runs no library the environment names.
TEST_F(KdeTest, KwinHelperServesOnlyTheFocuscopeThatStartedIt) {
  const std::filesystem::path mark =
      std::filesystem::temp_directory_path() / ("focuscope-preload-" + std::to_string(getpid()));
  std::filesystem::remove(mark);
  ExecEnvironment plain({});
  ExecEnvironment preloaded({{"LD_PRELOAD", PRELOAD_MARK_LIB}, {"FOCUSCOPE_PRELOAD_MARK", mark}});

  struct Case {
    const char* name;
    std::function<HelperSeen()> start;
    bool challenged;
  };
  const std::vector<Case> cases = {
      {"started by another program",
       [&] {
         auto [status, seen] = startHelperHere(plain);
         EXPECT_EQ(status, 1);
         return seen;
       },
       false},
      {"started by another program, a library preloaded",
       [&] {
         auto [status, seen] = startHelperHere(preloaded);
         EXPECT_EQ(status, 1);
         EXPECT_FALSE(std::filesystem::exists(mark)) << "the preloaded library ran in the helper";
         return seen;
       },
       false},
      {"the pair made before focuscope's exec, its other end in a child",
       [&] { return startHelperThroughFocuscope(plain, false); }, true},
      {"the same, focuscope holding that end too",
       [&] { return startHelperThroughFocuscope(plain, true); }, true},
  };
  for (const Case& c : cases) {
    HelperSeen seen = c.start();
    EXPECT_FALSE(seen.connection) << c.name << ": the helper handed KWin's connection over";
    EXPECT_EQ(seen.challenged, c.challenged) << c.name;
    EXPECT_FALSE(seen.inspectable) << c.name << ": the helper could be looked into";
    EXPECT_FALSE(seen.anythingElse) << c.name;
  }
  std::filesystem::remove(mark);

  // The focuscope beside it still gets KWin's window list through it.
  nlohmann::json r = capture();
  EXPECT_TRUE(r.contains("bundleId")) << r.dump();
}

}  // namespace
}  // namespace linuxtest
