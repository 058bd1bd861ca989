// The value reader, the watcher, the paste and the clipboard stage of the real
// focuscope binary against the project's GTK window.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
  EXPECT_EQ(r["bundleId"], DesktopSession::kind().bundleId);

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
  DesktopSession::setClipboard("pasted words");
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
  DesktopSession::command("set text " +
                          std::string("First line of notes\\nSecond line here\\nThird line"));
}

// Processes of this build's focuscope binaries in this test's session other
// than this test program (a clipboard owner left serving): their
// environment names the session's runtime directory.
int ownerProcesses(std::string* list = nullptr) {
  const std::string runtime = "XDG_RUNTIME_DIR=" + DesktopSession::env().at("XDG_RUNTIME_DIR");
  const std::filesystem::path bin = std::filesystem::path(focuscopeBin()).parent_path();
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    const std::string name = entry.path().filename().string();
    // Process ids only ("self" is this program), this one left out.
    if (error || name.find_first_not_of("0123456789") != std::string::npos ||
        name == std::to_string(getpid())) {
      continue;
    }
    if (exe.parent_path() != bin || exe.filename().string().rfind("focuscope", 0) != 0) continue;
    std::ifstream file(entry.path() / "environ");
    std::string variables((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (variables.find(runtime + '\0') != std::string::npos) {
      ++count;
      if (list) *list += name + " " + exe.string() + "\n";
    }
  }
  return count;
}

// A control that reports no selection to accessibility: the capture copies
// it with Control-C and gives the user's clipboard back afterwards, every
// type byte for byte, served after focuscope has ended. The user's clipboard
// holds text, HTML and 1.2 MiB of binary data, owned by the test window.
TEST_F(LinuxDesktopTest, SelectionThroughTheClipboardRestoresTheUsersClipboard) {
  DesktopSession::command("own 1258291");
  if (!DesktopSession::kind().pressKey.empty()) {
    shell(DesktopSession::kind().pressKey);
    for (int i = 0; i < 100 && DesktopSession::clipboardTypes().size() != 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  DesktopSession::command("disown");
  std::map<std::string, std::string> before = DesktopSession::clipboardContents();
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(before["text/html"], "<b>the user's clip</b>");
  ASSERT_EQ(before["application/x-focuscope-blob"].size(), 1258291u);
  const std::string plain = DesktopSession::kind().plainTextType;

  DesktopSession::command("focus canvas");
  nlohmann::json r = capture();
  EXPECT_EQ(r["focusedRole"], "AXGroup");
  EXPECT_EQ(r["selectedText"], "canvas selection");
  std::map<std::string, std::string> after = DesktopSession::clipboardContents();
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [type, data] : before) {
    EXPECT_TRUE(after.count(type) && after[type] == data) << type << " differs";
  }

  // Another client takes the clipboard: the owner that served the restore
  // ends.
  DesktopSession::setClipboard("the user clip");
  for (int i = 0; i < 100 && ownerProcesses() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string owners;
  EXPECT_EQ(ownerProcesses(&owners), 0) << owners;

  // Nothing selected in the text view: nothing copied, the clipboard as it was.
  DesktopSession::command("select text 0 0");
  r = capture();
  EXPECT_FALSE(r.contains("selectedText"));
  EXPECT_EQ(DesktopSession::clipboardData(plain), "the user clip");
}

}  // namespace
}  // namespace linuxtest
