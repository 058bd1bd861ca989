// The real focuscope binary against the project's GTK window.
#include <signal.h>

#include "desktop_test.h"
#include "x11_window_property.h"

namespace linuxtest {
namespace {

constexpr const char* kPassword = "hunter2-secret-pw";

TEST_F(LinuxDesktopTest, FullCaptureReportsTheFocusedTextView) {
  DesktopSession::command("focus text");
  nlohmann::json r = capture();
  EXPECT_EQ(r["app"], "focuscope-testwin");
  EXPECT_EQ(r["bundleId"], DesktopSession::kind().bundleId);
  EXPECT_EQ(r["windowTitle"], "Focuscope test window");
  EXPECT_EQ(r["focusedRole"], "AXTextArea");
  EXPECT_EQ(r["focusedEditable"], "true");
  // The excerpt around the caret: the whole of so short a text.
  EXPECT_EQ(r["focusedText"], "First line of notes\nSecond line here\nThird line");
  // The visible text holds the labels, the entry, the text view, the check
  // box and the button, and of the password field only its label: neither
  // its text nor its length.
  std::string text = r.value("axText", "");
  for (const char* expected :
       {"Name: a new user", "Notes: First line of notes", "Remember me", "Send", "Password:"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
  }
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find("\u25CF"), std::string::npos) << text;
}

// A caret behind 700 emoji (1,400 UTF-16 code units, 700 AT-SPI characters):
// the excerpt is cut around the caret, which only works when the backend
// converts AT-SPI's offsets.
TEST_F(LinuxDesktopTest, ExcerptAroundACaretBehindEmoji) {
  std::string text;
  for (int i = 0; i < 700; ++i) text += "\xF0\x9F\x98\x80";
  text += "CARET" + std::string(700, 'x');
  DesktopSession::command("set text " + text);
  DesktopSession::command("select text 705 705");
  nlohmann::json r = capture();
  std::string excerpt = r.value("focusedText", "");
  EXPECT_NE(excerpt.find("CARET"), std::string::npos) << excerpt;
  EXPECT_NE(excerpt.find("\xF0\x9F\x98\x80"), std::string::npos);
  EXPECT_NE(excerpt.find("xxx"), std::string::npos);
  DesktopSession::command("set text First line of notes\\nSecond line here\\nThird line");
}

TEST_F(LinuxDesktopTest, FocusedOnlyFollowsFocusAndTitle) {
  DesktopSession::command("title Focused only check");
  struct Case {
    const char* widget;
    const char* role;
    const char* editable;
  };
  for (Case c : {Case{"entry", "AXTextField", "true"}, Case{"check", "AXCheckBox", "false"},
                 Case{"button", "AXButton", "false"}}) {
    DesktopSession::command(std::string("focus ") + c.widget);
    nlohmann::json r = capture({"--focused-only"});
    EXPECT_EQ(r["windowTitle"], "Focused only check") << c.widget;
    EXPECT_EQ(r["focusedRole"], c.role) << c.widget;
    EXPECT_EQ(r["focusedEditable"], c.editable) << c.widget;
  }
  DesktopSession::command("title Focuscope test window");
}

TEST_F(LinuxDesktopTest, SelectedTextOfTheFocusedControl) {
  DesktopSession::command("select entry 2 5");
  nlohmann::json r = capture();
  EXPECT_EQ(r["selectedText"], "new");
  DesktopSession::command("select entry 0 0");
}

// The password field's text, and its length, appear in no output of any
// mode, whatever is selected in it (GTK reports its text as bullets).
TEST_F(LinuxDesktopTest, PasswordFieldIsNeverRead) {
  DesktopSession::command("select password 0 8");
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"--focused-only"}, {"--read-focused-value"}}) {
    Output o = runFocuscope(args);
    EXPECT_EQ(o.out.find(kPassword), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("hunter2"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("\u25CF"), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find("hunter2"), std::string::npos) << o.err;
  }
  nlohmann::json r = capture({"--focused-only"});
  EXPECT_EQ(r["focusedRole"], "AXTextField");
  // Focused and selected: no selection, not even masked, is reported and no
  // copy keystroke reaches it, so the user's clipboard stays as it was.
  DesktopSession::setClipboard("the user clip");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--focused-only"}}) {
    r = capture(args);
    EXPECT_FALSE(r.contains("selectedText")) << r;
    EXPECT_EQ(r.value("axText", "").find("\u25CF"), std::string::npos) << r;
  }
  EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user clip");
  DesktopSession::command("focus text");
}

// A stopped application answers nothing: every request runs into the
// messaging timeout, and the capture still ends within its budget and the
// hard timeout's margin (0.9 + 0.2 s; the rest is slack for a busy machine).
TEST_F(LinuxDesktopTest, StoppedApplicationDoesNotHoldTheCapture) {
  DesktopSession::command("focus text");
  // KWin takes its time to let a permitted executable in (longer the larger
  // the executable), before any capture starts: that start-up is measured
  // apart and added.
  double startup = 0;
  if (DesktopSession::kind().name == "kde") startup = runFocuscope({"--focused-only"}).seconds;
  ASSERT_EQ(kill(DesktopSession::windowPid(), SIGSTOP), 0);
  Output full = runFocuscope({});
  Output focused = runFocuscope({"--focused-only"});
  ASSERT_EQ(kill(DesktopSession::windowPid(), SIGCONT), 0);
  for (const Output& o : {full, focused}) {
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_NO_THROW({ [[maybe_unused]] auto parsed = nlohmann::json::parse(o.out); }) << o.out;
  }
  EXPECT_LT(full.seconds, startup + 1.1 + 0.6);
  EXPECT_LT(focused.seconds, startup + 0.6 + 0.6);
}

// A window property holding bytes that are not UTF-8 (GTK's application id,
// which the X server keeps as the client set it) costs those bytes, each
// written as U+FFFD, and no other key, in every mode.
TEST_F(LinuxDesktopTest, WindowPropertyWithInvalidUtf8IsRepaired) {
  if (DesktopSession::kind().name != "x11") GTEST_SKIP() << "an X11 window property";
  const std::string display = DesktopSession::env().at("DISPLAY");
  const char* property = "_GTK_APPLICATION_ID";
  std::optional<std::string> original = activeWindowText(display, property);
  ASSERT_TRUE(original);
  DesktopSession::command("focus entry");
  ASSERT_TRUE(setActiveWindowText(display, property, "UTF8_STRING", "org.example.Caf\xE9\xFF"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--focused-only"}, {"--read-focused-value"}}) {
    std::string name = args.empty() ? "capture" : args.front();
    nlohmann::json r = capture(args);
    EXPECT_EQ(r.value("bundleId", ""), "org.example.Caf\uFFFD\uFFFD") << name << r;
    EXPECT_EQ(r.value("app", ""), "focuscope-testwin") << name << r;
    EXPECT_TRUE(r.contains("windowTitle")) << name << r;
    EXPECT_EQ(r.value("focusedRole", ""), "AXTextField") << name << r;
  }
  setActiveWindowText(display, property, "UTF8_STRING", *original);
}

}  // namespace
}  // namespace linuxtest
