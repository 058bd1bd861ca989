// Terminals on the real focuscope binary: a VTE terminal window whose
// program in front records every byte and interrupt that reaches it. The
// paste arrives as the terminal's Control-Shift-V; a capture never sends it
// Control-C (an interrupt), and no copy keystroke at all.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ax/desktop.h"
#include "desktop_test.h"

namespace linuxtest {
namespace {

// What the recorder saw: the bytes that reached the program, the interrupts
// it got, and the Control keys the terminal window was handed.
struct Recorded {
  std::string bytes;
  int interrupts = 0;
  std::vector<std::string> keys;
};

Recorded readRecorder(const std::filesystem::path& log) {
  Recorded r;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("byte ", 0) == 0) {
      r.bytes += static_cast<char>(std::stoi(line.substr(5), nullptr, 16));
    } else if (line == "SIGINT") {
      ++r.interrupts;
    } else if (line.rfind("key ", 0) == 0) {
      r.keys.push_back(line.substr(4));
    }
  }
  return r;
}

// What the recorder saw once `bytes` reached the program, or after two
// seconds.
Recorded waitForBytes(const std::filesystem::path& log, const std::string& bytes) {
  Recorded r;
  for (int i = 0; i < 100 && r.bytes != bytes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = readRecorder(log);
  }
  return r;
}

// Two ways a terminal is known: its accessible role ("AXTerminal"), or, where
// accessibility reports something else (here a group, as some toolkits do),
// its window class in the terminal table.
struct TerminalCase {
  const char* name;
  std::vector<std::string> args;
  const char* focusedRole;
};

const TerminalCase kTerminals[] = {
    {"by role", {}, "AXTerminal"},
    {"by window class", {"--terminal-group", "--prgname", "xfce4-terminal"}, "AXGroup"},
};

class TerminalTest : public LinuxDesktopTest {
 protected:
  void TearDown() override { DesktopSession::closeTerminal(); }
};

TEST_F(TerminalTest, PasteReachesTheProgramInTheTerminal) {
  for (const TerminalCase& t : kTerminals) {
    SCOPED_TRACE(t.name);
    std::filesystem::path log = DesktopSession::openTerminal(t.args);
    DesktopSession::setClipboard("pasted into the terminal");
    EXPECT_EQ(capture({"--focused-only"})["focusedRole"], t.focusedRole);
    Output paste = runFocuscope({"--paste"});
    EXPECT_EQ(paste.exitStatus, 0);
    EXPECT_EQ(paste.out, "");
    EXPECT_EQ(paste.err, "[focuscope] paste: posted Cmd+V\n");
    Recorded r = waitForBytes(log, "pasted into the terminal");
    EXPECT_EQ(r.bytes, "pasted into the terminal");
    EXPECT_EQ(r.interrupts, 0);
    EXPECT_EQ(std::count(r.keys.begin(), r.keys.end(), "<Primary><Shift>v"), 1)
        << "keys: " << ::testing::PrintToString(r.keys);
    DesktopSession::closeTerminal();
  }
}

// The insertion pastes with the terminal's keys too; the user's clipboard is
// back once the terminal has read the text.
TEST_F(TerminalTest, InsertReachesTheProgramInTheTerminal) {
  for (const TerminalCase& t : kTerminals) {
    SCOPED_TRACE(t.name);
    std::filesystem::path log = DesktopSession::openTerminal(t.args);
    DesktopSession::setClipboard("the user clip");
    EXPECT_EQ(capture({"--focused-only"})["focusedRole"], t.focusedRole);
    Output o = runFocuscope({"--insert"}, "dictated into the terminal");
    EXPECT_EQ(o.exitStatus, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(nlohmann::json::parse(o.out),
              (nlohmann::json{{"inserted", true}, {"method", "paste"}, {"reason", "ok"}}));
    Recorded r = waitForBytes(log, "dictated into the terminal");
    EXPECT_EQ(r.bytes, "dictated into the terminal");
    EXPECT_EQ(r.interrupts, 0);
    EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user clip");
    DesktopSession::closeTerminal();
  }
}

// With nothing selected, the window given Control-Shift-C passes it on to the
// terminal, which makes an interrupt of it (as terminal applications do when
// their copy has nothing to copy); Control-C would interrupt in any case. A
// group role is text-like, so the capture's clipboard stage runs there.
TEST_F(TerminalTest, CaptureNeverInterruptsTheProgramInTheTerminal) {
  for (const TerminalCase& t : kTerminals) {
    SCOPED_TRACE(t.name);
    std::filesystem::path log = DesktopSession::openTerminal(t.args);
    DesktopSession::setClipboard("the user clip");
    nlohmann::json r = capture();
    EXPECT_EQ(r["focusedRole"], t.focusedRole);
    EXPECT_FALSE(r.contains("selectedText"));
    EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user clip");
    // Keys already posted have reached the terminal once a later request
    // to the same window has been answered.
    capture({"--focused-only"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Recorded rec = readRecorder(log);
    EXPECT_EQ(rec.interrupts, 0);
    EXPECT_EQ(rec.bytes, "");
    EXPECT_TRUE(rec.keys.empty()) << ::testing::PrintToString(rec.keys);
    DesktopSession::closeTerminal();
  }
}

// The keyboard itself refuses a terminal's copy, so that the clipboard stage
// does not wait for a copy that cannot come; the paste it sends.
TEST_F(TerminalTest, KeyboardRefusesTheCopyInATerminal) {
  exportSessionEnv();
  for (const TerminalCase& t : kTerminals) {
    SCOPED_TRACE(t.name);
    std::filesystem::path log = DesktopSession::openTerminal(t.args);
    DesktopSession::setClipboard("the user clip");
    EXPECT_EQ(capture({"--focused-only"})["focusedRole"], t.focusedRole);
    std::unique_ptr<ax::Desktop> desktop = ax::makeDesktop();
    // As focuscope sets it before every mode.
    desktop->systemWide().setMessagingTimeout(0.3f);
    EXPECT_EQ(desktop->keyboard().send(ax::Shortcut::kCopy, ax::Duration::zero()),
              ax::ShortcutResult::kRefused);
    EXPECT_EQ(desktop->keyboard().send(ax::Shortcut::kPaste, std::chrono::milliseconds(10)),
              ax::ShortcutResult::kSent);
    Recorded r = waitForBytes(log, "the user clip");
    EXPECT_EQ(r.bytes, "the user clip");
    EXPECT_EQ(r.interrupts, 0);
    DesktopSession::closeTerminal();
  }
}

// A selection the terminal reports to accessibility is read from there.
TEST_F(TerminalTest, SelectionInTheTerminalIsReadWithoutAKeystroke) {
  std::filesystem::path log = DesktopSession::openTerminal({});
  {
    std::ofstream control(DesktopSession::dir() / "terminal", std::ios::app);
    control << "select term\n";
  }
  nlohmann::json r;
  for (int i = 0; i < 50 && !r.contains("selectedText"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = capture();
  }
  EXPECT_EQ(r["selectedText"], "focuscope test terminal");
  Recorded rec = readRecorder(log);
  EXPECT_EQ(rec.interrupts, 0);
  EXPECT_TRUE(rec.keys.empty()) << ::testing::PrintToString(rec.keys);
}

}  // namespace
}  // namespace linuxtest

namespace linuxtest {
namespace {

// Sets KWin's keyboard layout (its kxkbrc in the session's configuration,
// then the signal that makes KWin read it again).
void setKwinLayout(const std::string& layout, const std::string& variant) {
  std::filesystem::path config = DesktopSession::env().at("XDG_CONFIG_HOME");
  std::filesystem::create_directories(config);
  std::ofstream(config / "kxkbrc")
      << "[Layout]\nLayoutList=" << layout << "\nVariantList=" << variant << "\nUse=true\n";
  shell("dbus-send --session --type=signal /Layouts org.kde.keyboard.reloadConfig");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// KWin's fake input goes through the user's layout: on Dvorak the key that
// types "v" is not the US one, and the paste still arrives as Control-Shift-V.
TEST_F(TerminalTest, KwinPasteFollowsTheUsersLayout) {
  if (DesktopSession::kind().name != "kde") GTEST_SKIP() << "a KDE session only";
  setKwinLayout("us", "dvorak");
  std::filesystem::path log = DesktopSession::openTerminal({});
  DesktopSession::setClipboard("typed on dvorak");
  Output paste = runFocuscope({"--paste"});
  EXPECT_EQ(paste.err, "[focuscope] paste: posted Cmd+V\n");
  Recorded r = waitForBytes(log, "typed on dvorak");
  setKwinLayout("us", "");
  EXPECT_EQ(r.bytes, "typed on dvorak");
  EXPECT_EQ(std::count(r.keys.begin(), r.keys.end(), "<Primary><Shift>v"), 1)
      << "keys: " << ::testing::PrintToString(r.keys);
}

}  // namespace
}  // namespace linuxtest
