// What the user keeps when the capture meets a clipboard it cannot restore
// for sure: owners that are slow, hung, flooding, mismatched or endless
// (hostile_owner.cpp), focuscope installed without its clipboard owner, and
// an editor that copies the caret's line when nothing is selected.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop_test.h"
#include "support/process.h"
#include "x11_selection.h"

namespace linuxtest {
namespace {

using namespace std::chrono_literals;

// A program started in the session with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child startWithPipe(const std::vector<std::string>& args) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  pid_t pid = spawnInSession(args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  return {pid, ends[0]};
}

// Reads until the end of output or `limit`.
std::string readOut(int fd, std::chrono::milliseconds limit, std::string_view until = {}) {
  std::string text;
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!until.empty() && text.find(until) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) != 1) continue;
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

void stop(Child& child) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  close(child.out);
  child = {};
}

// The capture's keys, kept whatever the clipboard does, without a copy.
void expectKeysWithoutCopy(const std::string& out, const std::string& err,
                           const std::string& name) {
  EXPECT_EQ(err.find("hard timeout"), std::string::npos) << name << ": " << err;
  ASSERT_FALSE(out.empty()) << name;
  nlohmann::json r = nlohmann::json::parse(out);
  EXPECT_EQ(r.value("bundleId", ""), DesktopSession::kind().bundleId) << name << " " << r;
  EXPECT_EQ(r.value("windowTitle", ""), "Focuscope test window") << name << " " << r;
  EXPECT_FALSE(r.contains("selectedText")) << name << " " << r;
}

class HostileClipboardTest : public LinuxDesktopTest {
 protected:
  void TearDown() override {
    if (!IsSkipped()) DesktopSession::command("focus text");
  }
};

// X11 owners that would lose the user's clipboard or stall the capture: the
// capture sends no copy keystroke (the owner keeps the selection, so nothing
// was copied over it) and keeps its keys; an owner that answers at all still
// serves the same bytes afterwards.
TEST_F(HostileClipboardTest, OwnersThatCannotBeRestoredSurelyAreLeftAlone) {
  struct Case {
    std::string session;
    std::string mode;
    std::string servedAfter;  // "": not asked (the owner does not answer whole)
  };
  const std::vector<Case> cases = {
      {"x11", "slow", "hostile clip"},  {"x11", "hung", ""},
      {"x11", "flood", "hostile clip"}, {"x11", "mismatch", ""},
      {"x11", "endless-incr", ""},      {"wayland", "endless", ""},
  };
  int run = 0;
  for (const Case& c : cases) {
    if (c.session != DesktopSession::kind().name) continue;
    ++run;
    Child owner =
        startWithPipe({HOSTILE_OWNER_BIN, c.session == "x11" ? "--x11" : "--wayland", c.mode});
    ASSERT_NE(readOut(owner.out, 5s, "ready\n").find("ready"), std::string::npos) << c.mode;
    unsigned long ownerWindow =
        c.session == "x11" ? clipboardOwnerWindow(DesktopSession::env().at("DISPLAY")) : 0;
    DesktopSession::command("focus canvas");
    Output o = runFocuscope({});
    EXPECT_EQ(o.exitStatus, 0) << c.mode;
    expectKeysWithoutCopy(o.out, o.err, c.mode);
    if (c.session == "x11") {
      EXPECT_EQ(clipboardOwnerWindow(DesktopSession::env().at("DISPLAY")), ownerWindow) << c.mode;
    } else {
      std::vector<std::string> types = DesktopSession::clipboardTypes();
      EXPECT_NE(std::find(types.begin(), types.end(), "application/x-hostile"), types.end())
          << c.mode;
    }
    if (!c.servedAfter.empty()) {
      EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), c.servedAfter)
          << c.mode;
    }
    stop(owner);
  }
  if (run == 0) GTEST_SKIP() << "no hostile owner for this session";
}

// focuscope installed without focuscope-clipboard-owner beside it cannot put
// a clipboard back once it ends: it sends no copy keystroke, and the user's
// clipboard stays as it was, byte for byte.
TEST_F(HostileClipboardTest, WithoutTheOwnerHelperNoCopyIsMade) {
  testsupport::TempDir dir;
  std::filesystem::path alone = dir.path() / "focuscope";
  std::filesystem::copy_file(FOCUSCOPE_BIN, alone);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all,
                               std::filesystem::perm_options::add);
  if (DesktopSession::kind().name == "kde") {
    // KWin gives its keyboard only to an executable a .desktop file names:
    // the KWin helper beside the copy, named where the user's own entries go.
    std::filesystem::path helper = dir.path() / "focuscope-kwin-connect";
    std::filesystem::copy_file(
        std::filesystem::path(FOCUSCOPE_BIN).parent_path() / "focuscope-kwin-connect", helper);
    std::filesystem::path entries =
        std::filesystem::path(DesktopSession::env().at("XDG_DATA_HOME")) / "applications";
    std::filesystem::create_directories(entries);
    std::ofstream(entries / "focuscope-alone.desktop")
        << "[Desktop Entry]\nType=Application\nName=focuscope alone\nExec=" << helper.string()
        << "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,"
           "org_kde_plasma_window_management\n";
    // KWin notices a new entry within a few seconds: once it does, the copy
    // gets the window list (and the keyboard with it).
    for (int i = 0; i < 50; ++i) {
      Output value = runProgramWith(alone.string(), {"--read-focused-value"}, {});
      if (value.out.find("\"bundleId\"") != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
  }
  DesktopSession::setClipboard("the user clip \xE2\x82\xAC");
  DesktopSession::command("focus canvas");
  Child focuscope = startWithPipe({alone.string()});
  std::string out = readOut(focuscope.out, 5s);
  int status = 0;
  waitpid(focuscope.pid, &status, 0);
  close(focuscope.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expectKeysWithoutCopy(out, "", "without the owner");
  EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType),
            "the user clip \xE2\x82\xAC");
}

// A text view that copies the caret's whole line on Control-C when nothing is
// selected: the capture reports no selection, and the user's clipboard is put
// back. A real selection in it is still reported.
TEST_F(HostileClipboardTest, LineCopyIsNoSelection) {
  DesktopSession::command("linecopy on");
  DesktopSession::setClipboard("the user clip");
  DesktopSession::command("select text 25 25");  // in "Second line here"
  nlohmann::json r = capture();
  EXPECT_FALSE(r.contains("selectedText")) << r;
  EXPECT_EQ(r.value("focusedRole", ""), "AXTextArea") << r;
  std::string kept;
  for (int i = 0; i < 50 && kept != "the user clip"; ++i) {
    kept = DesktopSession::clipboardData(DesktopSession::kind().plainTextType);
    if (kept != "the user clip") std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(kept, "the user clip");
  DesktopSession::command("select text 20 26");
  EXPECT_EQ(capture().value("selectedText", ""), "Second");
  DesktopSession::command("linecopy off");
  DesktopSession::command("select text 6 6");
}

}  // namespace
}  // namespace linuxtest
