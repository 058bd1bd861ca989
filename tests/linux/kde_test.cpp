// focuscope on KDE Plasma's KWin: the installed focuscope, which KWin's
// .desktop file names, gets the fake-input keyboard and the window list; a
// focuscope no .desktop file names gets neither, and pastes through
// EditableText instead.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "desktop_test.h"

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

// The KWin helper hands the connection KWin trusts only to the focuscope
// beside it: started by any other program (this test), it connects nothing
// and sends nothing back.
TEST_F(KdeTest, KwinHelperServesNoOtherProgram) {
  const std::string helper = std::string(FOCUSCOPE_KDE_PREFIX) + "/bin/focuscope-kwin-connect";
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
  char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  char byte = 0;
  EXPECT_EQ(read(pair[0], &byte, 1), 0) << "the helper answered another program";
  close(pair[0]);

  // The focuscope beside it still gets KWin's window list through it.
  nlohmann::json r = capture();
  EXPECT_TRUE(r.contains("bundleId")) << r.dump();
}

}  // namespace
}  // namespace linuxtest
