// The host's text inserted by the real focuscope binary into the project's
// GTK window, and the user's clipboard afterwards, every type byte for byte.
#include <chrono>
#include <map>
#include <thread>

#include "desktop_test.h"

namespace linuxtest {
namespace {

// The test window owns the clipboard with text, HTML and 64 KiB of binary
// data (on Wayland from a key press, as toolkits take it there).
std::map<std::string, std::string> ownRichClipboard() {
  DesktopSession::command("own 65536");
  if (!DesktopSession::kind().pressKey.empty()) {
    shell(DesktopSession::kind().pressKey);
    for (int i = 0; i < 100 && DesktopSession::clipboardTypes().size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  DesktopSession::command("disown");
  return DesktopSession::clipboardContents();
}

// The focused value once it equals `want`, else its last value.
std::string focusedValue(const std::string& want) {
  std::string value;
  for (int i = 0; i < 50; ++i) {
    Output o = runFocuscope({"--read-focused-value"});
    value = nlohmann::json::parse(o.out).value("value", "");
    if (value == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return value;
}

nlohmann::json outcome(bool inserted, const char* method, const char* reason) {
  return {{"inserted", inserted}, {"method", method}, {"reason", reason}};
}

nlohmann::json insert(const std::string& text) {
  Output o = runFocuscope({"--insert"}, text);
  EXPECT_EQ(o.exitStatus, 0);
  return nlohmann::json::parse(o.out);
}

const std::string kNotes = "First line of notes\\nSecond line here\\nThird line";

// The text arrives once at the caret and the clipboard is the user's again.
// GNOME keeps plain text only once its owner is gone: there the rich
// clipboard is left alone (gnome_test.cpp), a plain one comes back.
TEST_F(LinuxDesktopTest, InsertIntoTheTextViewGivesTheClipboardBack) {
  DesktopSession::command("focus text");
  const std::string words = "dictated wörds ✓";
  std::map<std::string, std::string> before;
  if (DesktopSession::kind().name != "gnome") {
    DesktopSession::command("set text Notes: ");
    DesktopSession::command("select text 7 7");
    before = ownRichClipboard();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before["text/html"], "<b>the user's clip</b>");
    EXPECT_EQ(insert(words), outcome(true, "paste", "ok"));
    EXPECT_EQ(focusedValue("Notes: " + words), "Notes: " + words);
    EXPECT_EQ(DesktopSession::clipboardContents(), before);
  }

  // A plain-text clipboard, and a selection the text replaces.
  DesktopSession::setClipboard("the user clip");
  before = DesktopSession::clipboardContents();
  DesktopSession::command("set text Notes: old words");
  DesktopSession::command("select text 7 16");
  EXPECT_EQ(insert(words), outcome(true, "paste", "ok"));
  EXPECT_EQ(focusedValue("Notes: " + words), "Notes: " + words);
  EXPECT_EQ(DesktopSession::clipboardContents(), before);
  DesktopSession::command("set text " + kNotes);
}

// Nothing is done for input that is no text: the value and the clipboard
// stay.
TEST_F(LinuxDesktopTest, InsertOfInvalidInputDoesNothing) {
  DesktopSession::command("focus text");
  DesktopSession::command("set text Notes: ");
  DesktopSession::command("select text 7 7");
  DesktopSession::setClipboard("the user clip");
  Output o = runFocuscope({"--insert"}, "bad \xFF byte");
  EXPECT_EQ(o.exitStatus, 0);
  EXPECT_EQ(nlohmann::json::parse(o.out), outcome(false, "none", "invalid_utf8"));
  EXPECT_EQ(o.err, "[focuscope] insert: the input is not valid UTF-8\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(focusedValue("Notes: "), "Notes: ");
  EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user clip");
  DesktopSession::command("set text " + kNotes);
}

}  // namespace
}  // namespace linuxtest
