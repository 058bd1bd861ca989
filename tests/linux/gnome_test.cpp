// focuscope on GNOME's compositor (headless mutter), which offers none of
// the wlroots protocols: keys and the clipboard go through mutter's remote
// desktop service. What a user of GNOME must be able to rely on: the copy
// keystroke only when the clipboard comes back whole, and no remote desktop
// session (GNOME Shell's screen-sharing indicator) left behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop_test.h"
#include "support/session_script.h"

namespace linuxtest {
namespace {

class GnomeDesktopTest : public LinuxDesktopTest {
 protected:
  void SetUp() override {
    LinuxDesktopTest::SetUp();
    if (DesktopSession::kind().name != "gnome") GTEST_SKIP() << "a GNOME session only";
  }

  // The remote desktop sessions open now, by object path (the test
  // desktop's keyboard holder among them).
  static std::vector<std::string> openSessions() {
    std::string tree = shell(
        "gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop "
        "--object-path /org/gnome/Mutter/RemoteDesktop/Session --only-properties 2>/dev/null");
    std::vector<std::string> nodes;
    std::size_t at = 0;
    while ((at = tree.find("node ", at)) != std::string::npos) {
      std::size_t end = tree.find_first_of(" {\n", at + 5);
      nodes.push_back(tree.substr(at + 5, end - at - 5));
      at = end;
    }
    return nodes;
  }
};

// A plain-text clipboard is copied over and handed back to mutter, which
// serves it after focuscope has ended: the user pastes what they had.
TEST_F(GnomeDesktopTest, SelectionThroughTheClipboardRestoresAPlainTextClipboard) {
  const std::string plain = DesktopSession::kind().plainTextType;
  const std::vector<std::string> sessionsBefore = openSessions();
  DesktopSession::setClipboard("the user's clip \xE2\x9C\x93");
  DesktopSession::command("focus canvas");
  nlohmann::json r = capture();
  EXPECT_EQ(r["bundleId"], "org.focuscope.TestWindow");
  EXPECT_EQ(r["focusedRole"], "AXGroup");
  EXPECT_EQ(r["selectedText"], "canvas selection");
  EXPECT_EQ(DesktopSession::clipboardTypes(), std::vector<std::string>{plain});
  EXPECT_EQ(DesktopSession::clipboardData(plain), "the user's clip \xE2\x9C\x93");
  EXPECT_EQ(openSessions(), sessionsBefore);

  // An empty clipboard is empty again afterwards.
  shell("/usr/bin/python3 " DESKTOP_DIR "/gnome_remote.py clear");
  ASSERT_TRUE(DesktopSession::clipboardTypes().empty());
  r = capture();
  EXPECT_EQ(r["selectedText"], "canvas selection");
  EXPECT_TRUE(DesktopSession::clipboardTypes().empty());
  DesktopSession::command("focus text");
}

// An X client owning the clipboard on Xwayland (xclip, as a user's script
// would set it): mutter offers its text with the X selection's TARGETS, which
// is no content. The selection is still read, and the text comes back.
TEST_F(GnomeDesktopTest, SelectionThroughTheClipboardWhenAnXClientOwnsIt) {
  const std::string plain = DesktopSession::kind().plainTextType;
  auto display = DesktopSession::env().find("DISPLAY");
  ASSERT_TRUE(display != DesktopSession::env().end() && !display->second.empty())
      << "mutter's Xwayland";
  // Xwayland's clients find their authority where mutter wrote it.
  shell(
      "XAUTHORITY=$(ls \"$XDG_RUNTIME_DIR\"/.mutter-Xwaylandauth.* | head -n 1); "
      "export XAUTHORITY; printf 'an X clip' | xclip -selection clipboard -i >/dev/null 2>&1");
  std::vector<std::string> types;
  for (int i = 0; i < 50; ++i) {
    types = DesktopSession::clipboardTypes();
    if (!types.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(std::find(types.begin(), types.end(), "TARGETS"), types.end())
      << "mutter lists the X owner's TARGETS";
  DesktopSession::command("focus canvas");
  nlohmann::json r = capture();
  EXPECT_EQ(r["focusedRole"], "AXGroup");
  EXPECT_EQ(r["selectedText"], "canvas selection");
  EXPECT_EQ(DesktopSession::clipboardData(plain), "an X clip");
  DesktopSession::command("focus text");
}

// Another client owning the clipboard through mutter (gnome_remote.py own
// with `args`), ended with the object.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(const std::string& args) {
    const std::filesystem::path log = DesktopSession::dir() / "owner.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {"/usr/bin/python3", DESKTOP_DIR "/gnome_remote.py", "own"};
    if (!args.empty()) argv.push_back(args);
    pid_ = spawnInSession(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 250 && testsupport::readWholeFile(log).find("owning") == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ClipboardOwner() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

// Rich text beside the text (an editor's copy) would be lost once
// focuscope's session ends: no copy keystroke is sent, and the editor keeps
// the clipboard with both types. An owner that never sends its text holds
// the snapshot up to the capture's deadline only: no copy either.
TEST_F(GnomeDesktopTest, InsertLeavesAClipboardThatCannotComeBackWholeAlone) {
  DesktopSession::command("focus text");
  DesktopSession::command("set text Notes: ");
  DesktopSession::command("select text 7 7");
  ClipboardOwner editor("");
  const std::vector<std::string> rich = {"text/plain;charset=utf-8", "text/html"};
  ASSERT_EQ(DesktopSession::clipboardTypes(), rich);
  Output o = runFocuscope({"--insert"}, "dictated words");
  EXPECT_EQ(o.exitStatus, 0);
  EXPECT_EQ(nlohmann::json::parse(o.out),
            (nlohmann::json{
                {"inserted", false}, {"method", "none"}, {"reason", "clipboard_not_restorable"}}));
  EXPECT_EQ(o.err, "[focuscope] insert: the clipboard could not be given back whole\n");
  EXPECT_EQ(capture({"--read-focused-value"})["value"], "Notes: ");
  EXPECT_EQ(DesktopSession::clipboardTypes(), rich);
  EXPECT_EQ(DesktopSession::clipboardData("text/html"), "<b>the user's clip</b>");
  DesktopSession::command("set text First line of notes\\nSecond line here\\nThird line");
}

TEST_F(GnomeDesktopTest, ClipboardThatCannotComeBackWholeIsLeftAlone) {
  DesktopSession::command("focus canvas");
  {
    ClipboardOwner editor("");
    const std::vector<std::string> rich = {"text/plain;charset=utf-8", "text/html"};
    EXPECT_EQ(DesktopSession::clipboardTypes(), rich);
    nlohmann::json r = capture();
    EXPECT_EQ(r["focusedRole"], "AXGroup");
    EXPECT_FALSE(r.contains("selectedText"));
    EXPECT_EQ(DesktopSession::clipboardTypes(), rich);
    EXPECT_EQ(DesktopSession::clipboardData("text/html"), "<b>the user's clip</b>");
  }
  {
    ClipboardOwner hung("--hang");
    Output o = runFocuscope({});
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    nlohmann::json r = nlohmann::json::parse(o.out);
    EXPECT_EQ(r["focusedRole"], "AXGroup");
    EXPECT_FALSE(r.contains("selectedText"));
    EXPECT_EQ(DesktopSession::clipboardTypes(),
              std::vector<std::string>{"text/plain;charset=utf-8"});
  }
  DesktopSession::command("focus text");
}

// The remote desktop sessions asked for while it lives (dbus-monitor on the
// session bus), each of which GNOME Shell shows with its indicator.
class SessionWatch {
 public:
  SessionWatch() : log_(DesktopSession::dir() / "sessions.log") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = spawnInSession({"/usr/bin/dbus-monitor", "--session",
                           "type='method_call',interface='org.gnome.Mutter.RemoteDesktop',"
                           "member='CreateSession'"},
                          &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Watching once the monitor has its name (its first lines).
    for (int i = 0;
         i < 250 && testsupport::readWholeFile(log_).find("NameLost") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SessionWatch() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // How many sessions were asked for so far.
  std::size_t created() const {
    // Let the monitor write what it has seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string text = testsupport::readWholeFile(log_);
    std::size_t n = 0;
    for (std::size_t at = text.find("member=CreateSession"); at != std::string::npos;
         at = text.find("member=CreateSession", at + 1)) {
      ++n;
    }
    return n;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = 0;
};

// A capture at a caret with nothing selected, as accessibility reports it,
// sends no copy and so shows no sharing indicator; a control that reports
// no selection to accessibility is still copied from.
TEST_F(GnomeDesktopTest, NoCopyWhereAccessibilityReportsNothingSelected) {
  DesktopSession::command("focus text");
  DesktopSession::command("select text 5 5");
  {
    SessionWatch watch;
    nlohmann::json r = capture();
    EXPECT_EQ(r["focusedRole"], "AXTextArea");
    EXPECT_TRUE(r.contains("focusedText")) << r.dump();
    EXPECT_FALSE(r.contains("selectedText")) << r.dump();
    EXPECT_EQ(watch.created(), 0u);
  }
  DesktopSession::command("focus canvas");
  {
    SessionWatch watch;
    nlohmann::json r = capture();
    EXPECT_EQ(r["selectedText"], "canvas selection");
    // The clipboard's session and the keystroke's.
    EXPECT_GE(watch.created(), 1u);
  }
  DesktopSession::command("focus text");
}

// Every keystroke's session is stopped when its keys are up.
TEST_F(GnomeDesktopTest, PasteLeavesNoRemoteDesktopSessionOpen) {
  const std::vector<std::string> before = openSessions();
  ASSERT_FALSE(before.empty()) << "the test desktop's keyboard holder";
  DesktopSession::setClipboard("one more");
  DesktopSession::command("set text Notes: ");
  DesktopSession::command("select text 0 6");
  Output paste = runFocuscope({"--paste"});
  EXPECT_EQ(paste.err, "[focuscope] paste: posted Cmd+V\n");
  nlohmann::json r;
  for (int i = 0; i < 50; ++i) {
    r = capture({"--read-focused-value"});
    if (r["value"] == "one more ") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(r["value"], "one more ");
  EXPECT_EQ(openSessions(), before);
  DesktopSession::command("set text " +
                          std::string("First line of notes\\nSecond line here\\nThird line"));
}

}  // namespace
}  // namespace linuxtest
