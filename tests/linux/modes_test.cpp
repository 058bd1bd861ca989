// The value reader, the watcher, the paste and the clipboard stage of the real
// focuscope binary against the project's GTK window.
#include <chrono>
#include <thread>

#include "desktop_test.h"

namespace linuxtest {
namespace {

const std::string kNotes = "First line of notes\nSecond line here\nThird line";

TEST_F(LinuxDesktopTest, ValueReaderReadsTheWholeText) {
  DesktopSession::command("focus text");
  nlohmann::json r = capture({"--read-focused-value"});
  EXPECT_EQ(r["value"], kNotes);
  EXPECT_EQ(r["focusedRole"], "AXTextArea");
  EXPECT_EQ(r["windowTitle"], "Focuscope test window");
  EXPECT_EQ(r["bundleId"], "org.focuscope.TestWindow");

  // A check box has a numeric value: no "value" key.
  DesktopSession::command("focus check");
  r = capture({"--read-focused-value"});
  EXPECT_EQ(r["focusedRole"], "AXCheckBox");
  EXPECT_FALSE(r.contains("value"));

  DesktopSession::command("set entry ");
  DesktopSession::command("focus entry");
  r = capture({"--read-focused-value"});
  EXPECT_EQ(r["value"], "");
  DesktopSession::command("set entry a new user");
  DesktopSession::command("focus text");
}

// The held field's value follows edits; a new title, then another
// application in front, make "stillFocused" false.
TEST_F(LinuxDesktopTest, WatcherFollowsTheHeldFieldThroughRetitleAndSwitch) {
  DesktopSession::command("focus entry");
  Conversation watch({"--watch-focused"});
  nlohmann::json first = nlohmann::json::parse(watch.receive());
  EXPECT_EQ(first["initial"], true);
  EXPECT_EQ(first["value"], "a new user");
  EXPECT_EQ(first["stillFocused"], true);
  EXPECT_EQ(first["focusedRole"], "AXTextField");

  DesktopSession::command("set entry a new user types");
  watch.send("read");
  nlohmann::json edited = nlohmann::json::parse(watch.receive());
  EXPECT_FALSE(edited.contains("initial"));
  EXPECT_EQ(edited["value"], "a new user types");
  EXPECT_EQ(edited["stillFocused"], true);

  DesktopSession::command("title Focuscope test window (edited)");
  watch.send("read");
  nlohmann::json retitled = nlohmann::json::parse(watch.receive());
  EXPECT_EQ(retitled["stillFocused"], false);
  EXPECT_EQ(retitled["windowTitle"], "Focuscope test window");

  DesktopSession::command("title Focuscope test window");
  DesktopSession::openOtherWindow();
  watch.send("read");
  nlohmann::json away = nlohmann::json::parse(watch.receive());
  EXPECT_EQ(away["stillFocused"], false);
  EXPECT_EQ(away["value"], "a new user types");
  watch.send("quit");
  EXPECT_EQ(watch.finish(), 0);
  DesktopSession::closeOtherWindow();
  DesktopSession::command("set entry a new user");
  DesktopSession::command("focus text");
}

TEST_F(LinuxDesktopTest, PasteIntoTheTextView) {
  shell("printf 'pasted words' | xclip -selection clipboard -i >/dev/null 2>&1");
  DesktopSession::command("set text Notes: ");
  DesktopSession::command("select text 7 7");
  Output paste = runFocuscope({"--paste"});
  EXPECT_EQ(paste.exitStatus, 0);
  EXPECT_EQ(paste.out, "");
  EXPECT_EQ(paste.err, "[focuscope] paste: posted Cmd+V\n");
  nlohmann::json r;
  for (int i = 0; i < 50; ++i) {
    r = capture({"--read-focused-value"});
    if (r["value"] == "Notes: pasted words") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(r["value"], "Notes: pasted words");
  DesktopSession::command("set text " + std::string("First line of notes\\nSecond line here\\nThird line"));
}

// A control that reports no selection to accessibility: the capture copies
// it with Control-C and gives the user's clipboard back afterwards, served
// after focuscope has ended.
TEST_F(LinuxDesktopTest, SelectionThroughTheClipboardRestoresTheUsersClipboard) {
  shell("printf 'the user clip' | xclip -selection clipboard -i >/dev/null 2>&1");
  DesktopSession::command("focus canvas");
  nlohmann::json r = capture();
  EXPECT_EQ(r["focusedRole"], "AXGroup");
  EXPECT_EQ(r["selectedText"], "canvas selection");
  EXPECT_EQ(shell("xclip -selection clipboard -o"), "the user clip");

  // Nothing selected in the text view: nothing copied, the clipboard as it was.
  DesktopSession::command("select text 0 0");
  r = capture();
  EXPECT_FALSE(r.contains("selectedText"));
  EXPECT_EQ(shell("xclip -selection clipboard -o"), "the user clip");
}

}  // namespace
}  // namespace linuxtest
