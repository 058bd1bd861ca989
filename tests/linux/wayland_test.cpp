// focuscope on a Wayland compositor that offers none of the protocols it
// uses beyond the core ones (headless weston: no foreign-toplevel list, no
// virtual keyboard, no data-control clipboard), reading the accessibility
// tree of the Wayland test session.
#include <chrono>
#include <thread>

#include "desktop_test.h"

namespace linuxtest {
namespace {

TEST_F(LinuxDesktopTest, CompositorWithoutTheProtocolsFailsCleanly) {
  if (DesktopSession::kind().name != "wayland") GTEST_SKIP() << "a Wayland session only";
  std::string why;
  std::optional<std::string> bare = DesktopSession::startBareCompositor(why);
  if (!bare) GTEST_SKIP() << "no compositor without the protocols: " << why;
  const std::map<std::string, std::string> env = {{"WAYLAND_DISPLAY", *bare}};

  // No key event can be made: the failure line, nothing posted, status 0.
  DesktopSession::setClipboard("the user clip");
  DesktopSession::command("set text Notes: ");
  DesktopSession::command("select text 7 7");
  Output paste = runFocuscopeWith({"--paste"}, env);
  EXPECT_EQ(paste.exitStatus, 0);
  EXPECT_EQ(paste.out, "");
  EXPECT_EQ(paste.err, "[focuscope] paste: failed to create CGEvents\n");

  // The insertion needs no keys: the text goes in through EditableText, and
  // the clipboard is not touched.
  Output inserted = runProgramWith(focuscopeBin(), {"--insert"}, env, "dictated words");
  EXPECT_EQ(inserted.exitStatus, 0);
  EXPECT_EQ(nlohmann::json::parse(inserted.out),
            (nlohmann::json{{"inserted", true}, {"method", "accessibility"}, {"reason", "ok"}}));
  std::string edited;
  for (int i = 0; i < 50 && edited != "Notes: dictated words"; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    edited = nlohmann::json::parse(runFocuscope({"--read-focused-value"}).out).value("value", "");
  }
  EXPECT_EQ(edited, "Notes: dictated words");
  EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user clip");

  // The front application from AT-SPI alone (the application whose frame is
  // active), without a bundle id; the clipboard stage is skipped, and the
  // user's clipboard stays as it was.
  DesktopSession::command("focus canvas");
  Output o = runFocuscopeWith({}, env);
  EXPECT_EQ(o.exitStatus, 0);
  nlohmann::json r = nlohmann::json::parse(o.out);
  EXPECT_EQ(r["app"], "focuscope-testwin");
  EXPECT_FALSE(r.contains("bundleId"));
  EXPECT_EQ(r["windowTitle"], "Focuscope test window");
  EXPECT_EQ(r["focusedRole"], "AXGroup");
  EXPECT_FALSE(r.contains("selectedText"));
  EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user clip");

  // The value reader needs none of the protocols.
  DesktopSession::command("set text First line of notes\\nSecond line here\\nThird line");
  DesktopSession::command("focus text");
  Output value = runFocuscopeWith({"--read-focused-value"}, env);
  EXPECT_EQ(nlohmann::json::parse(value.out)["value"],
            "First line of notes\nSecond line here\nThird line");
}

}  // namespace
}  // namespace linuxtest
