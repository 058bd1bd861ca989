#include "stages/window_stage.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "platform/sim/sim_desktop.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

TEST(TimingLine, PiecesInOrderDurationsTruncated) {
  WalkStats stats{7, 5, 120, true, 12.9, 0.4, 3.0};
  EXPECT_EQ(timingLine(stats, 4000),
            "[ax-timing] bfs=12ms secondary=0ms group=3ms nodes=7 frags=5 chars=120 "
            "softLimit=4000 softLimitHit=true\n");
  EXPECT_EQ(timingLine(WalkStats{}, 2200),
            "[ax-timing] bfs=0ms secondary=0ms group=0ms nodes=0 frags=0 chars=0 "
            "softLimit=2200 softLimitHit=false\n");
}

// A full capture in process, in virtual time, of one application "x" with the
// given bundle identifier, window (JSON) and focused element id.
struct Captured {
  ResultMap result;
  std::vector<std::string> diagnostics;
  std::string log;
  const std::string* get(const char* key) const { return result.get(key); }
  std::string value(const char* key) const { return get(key) ? *get(key) : "<absent>"; }
};

Captured capture(const std::string& bundleId, const std::string& windows,
                 const std::string& focused = "", double latencyMs = 0) {
  auto desktop =
      SimDesktop::fromJson(R"({"frontmost":"x","apps":[{"id":"x","pid":9,"name":"X","bundleId":")" +
                               bundleId + R"(","latencyMs":)" + std::to_string(latencyMs) +
                               (focused.empty() ? "" : R"(,"focused":")" + focused + "\"") +
                               R"(,"windows":[)" + windows + "]}]}",
                           sim::virtualTime());
  desktop->enableMemoryLog();
  Captured run;
  run.result = *captureContext(*desktop, false, desktop->now() + kFullBudget,
                               [&](std::string_view line) { run.diagnostics.emplace_back(line); });
  run.log = desktop->memoryLog();
  return run;
}

std::string softLimitOf(const Captured& run) {
  if (run.diagnostics.size() != 1) return "<no timing line>";
  const std::string& line = run.diagnostics[0];
  std::size_t at = line.find("softLimit=");
  return line.substr(at + 10, line.find(' ', at) - at - 10);
}

const std::string kPage = R"({"id":"w","role":"AXWindow","title":"Page","frame":[0,0,1000,800],
    "children":[
      {"role":"AXToolbar","children":[
        {"role":"AXTextField","subrole":"AXAddressField","value":"https://example.org/a/b"}]},
      {"role":"AXGroup","children":[{"id":"page","role":"AXWebArea","frame":[0,100,1000,700],
        "children":[{"role":"AXStaticText","value":"Welcome","frame":[10,110,100,20]}]}]}]})";

TEST(WindowStage, BrowserGetsAddressAndWebLimits) {
  Captured run = capture("com.apple.Safari", kPage);
  EXPECT_EQ(run.value("url"), "https://example.org/a/b");
  EXPECT_EQ(run.value("axText"), "Welcome");  // the walk starts at the web area
  EXPECT_EQ(softLimitOf(run), "4000");
}

TEST(WindowStage, WebAreaInAnyApplicationGivesWebModeWithoutAddress) {
  Captured run = capture("com.example.reader", kPage);
  EXPECT_EQ(run.get("url"), nullptr);
  EXPECT_EQ(run.value("axText"), "Welcome");
  EXPECT_EQ(softLimitOf(run), "4000");
}

std::string deepText(int depth, const std::string& text) {
  std::string inner = R"({"role":"AXStaticText","value":")" + text + R"("})";
  for (int i = 1; i < depth; ++i) inner = R"({"role":"AXGroup","children":[)" + inner + "]}";
  return inner;
}

TEST(WindowStage, MailWalksDeeperAndCleansTheRecipient) {
  const std::string window = R"({"id":"w","role":"AXWindow","title":"Compose","children":[
      {"role":"AXStaticText","value":"To: A new user <new.user@example.com>, ops@example.com"},
      {"role":"AXStaticText","value":"Subject: Keys"},)" +
                             deepText(20, "deep line") + "]}";
  Captured mail = capture("com.apple.mail", window);
  EXPECT_EQ(mail.value("recipient"), "A new user new.user, ops");
  EXPECT_EQ(mail.value("subject"), "Keys");
  EXPECT_NE(mail.value("axText").find("deep line"), std::string::npos);
  EXPECT_EQ(softLimitOf(mail), "2200");

  Captured other = capture("com.example.notes", window);
  EXPECT_EQ(other.get("recipient"), nullptr);
  EXPECT_EQ(other.value("axText").find("deep line"), std::string::npos);  // depth 10

  Captured commas = capture("com.apple.mail", R"({"id":"w","children":[
      {"role":"AXStaticText","value":"To: , ,"}]})");
  EXPECT_EQ(commas.value("recipient"), "");  // set empty: left out at output
}

TEST(WindowStage, ChatRecipientFromTheTitleOnly) {
  Captured run = capture("com.tinyspeck.slackmacgap", R"({"id":"w","title":"design - Acme - Slack",
      "children":[{"role":"AXTextField","title":"To","value":"not read as mail"}]})");
  EXPECT_EQ(run.value("recipient"), "design - Acme");
  EXPECT_EQ(run.log.find(R"("attr":"AXTitle","element":"x/0/0")"), std::string::npos);
}

TEST(WindowStage, FocusedLinesFirst) {
  Captured run = capture("com.example.ed", R"({"id":"w","role":"AXWindow","frame":[0,0,800,600],
      "children":[
        {"role":"AXStaticText","value":"Header","frame":[0,0,800,20]},
        {"role":"AXGroup","frame":[0,300,800,100],"children":[
          {"id":"f","role":"AXTextArea","value":"typing here","frame":[10,310,700,40]}]},
        {"role":"AXStaticText","value":"Footer","frame":[0,500,800,20]}]})",
                         "f");
  EXPECT_EQ(run.value("axText"), "typing here\nHeader\nFooter");
  EXPECT_EQ(run.value("focusedText"), "typing here");
}

TEST(WindowStage, NoWindowNoTimingLine) {
  Captured run = capture("com.example.empty", "", "");
  EXPECT_TRUE(run.diagnostics.empty());
  EXPECT_EQ(run.get("windowTitle"), nullptr);
  EXPECT_EQ(run.get("axText"), nullptr);
}

TEST(WindowStage, WalkPastTheDeadlineStillReportsButSkipsTheFocusRead) {
  std::string children;
  for (int i = 0; i < 200; ++i) {
    if (i) children += ",";
    children += R"({"role":"AXStaticText","value":"line )" + std::to_string(i) + R"("})";
  }
  // Below the web-area search's depth; at 10 ms per request the 0.9-second
  // budget runs out inside the walk.
  for (int i = 0; i < 7; ++i) children = R"({"role":"AXGroup","children":[)" + children + "]}";
  Captured run = capture("com.example.slow",
                         R"({"id":"w","title":"Slow","children":[)" + children + "]}", "w", 10);
  EXPECT_NE(run.value("axText").find("line 0"), std::string::npos);
  EXPECT_EQ(run.value("axText").find("line 199"), std::string::npos);
  ASSERT_EQ(run.diagnostics.size(), 1u);
  EXPECT_EQ(run.get("focusedRole"), nullptr);
}

}  // namespace
}  // namespace focuscope
