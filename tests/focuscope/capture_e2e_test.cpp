#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/process.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

RunResult runSim(const std::string& world, std::vector<std::string> args = {},
                 std::map<std::string, std::string> env = {}) {
  TempDir dir;
  RunOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  options.env["FOCUSCOPE_SIM_DESKTOP"] = dir.write("world.json", world).string();
  return testsupport::run(FOCUSCOPE_SIM_BIN, options);
}

TEST(FocuscopeE2E, NoFrontApplication) {
  for (const char* program : {FOCUSCOPE_SIM_BIN, FOCUSCOPE_BIN}) {
    RunOptions options;
    options.env["FOCUSCOPE_SIM_DESKTOP"] = "";
    // No desktop for the real backend either, whatever the test runs under.
    options.env["DISPLAY"] = "";
    RunResult r = testsupport::run(program, options);
    EXPECT_EQ(r.exitStatus, 0) << program;
    EXPECT_EQ(r.out, "{}\n") << program;
    EXPECT_EQ(r.err, "[focuscope] no frontmost app\n") << program;
  }
}

}  // namespace

namespace {

// A hung application: every request runs into the 0.3-second messaging
// timeout the probe sets, or into the time left before the deadline, so both
// captures end at their deadlines with "app" and "bundleId" and without the
// hard timeout.
TEST(FocuscopeE2E, HungApplication) {
  const std::string world = R"({"frontmost":"slow","apps":[{"id":"slow","pid":42,
      "bundleId":"com.example.slow","name":"Slow","hang":true,"focused":"f",
      "windows":[{"id":"w","title":"Doc","children":[{"id":"f","role":"AXTextArea"}]}]}]})";
  RunResult full = runSim(world);
  EXPECT_EQ(full.exitStatus, 0);
  EXPECT_EQ(nlohmann::json::parse(full.out),
            nlohmann::json({{"app", "Slow"}, {"bundleId", "com.example.slow"}}));
  EXPECT_LT(full.wall.count(), 1.1 + 0.5);

  RunResult focused = runSim(world, {"--focused-only"});
  EXPECT_EQ(focused.exitStatus, 0);
  EXPECT_EQ(nlohmann::json::parse(focused.out),
            nlohmann::json({{"app", "Slow"}, {"bundleId", "com.example.slow"}}));
  EXPECT_EQ(focused.err, "");
  EXPECT_LT(focused.wall.count(), 0.6 + 0.5);
}

TEST(FocuscopeE2E, FocusKeysLeftOutWhenUnreadable) {
  RunResult r = runSim(R"({"frontmost":"ed","apps":[{"id":"ed","pid":7,"bundleId":"com.example.ed",
      "name":"Editor","focused":"f","windows":[{"id":"w","title":"Notes","children":[
        {"id":"f","role":"AXTextArea","value":"hello","selectedRange":[2,0],
         "settable":{"error":-25204}}]}]}]})",
                       {"--focused-only"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json({{"app", "Editor"},
                                                          {"bundleId", "com.example.ed"},
                                                          {"windowTitle", "Notes"},
                                                          {"focusedRole", "AXTextArea"}}));
}

TEST(FocuscopeE2E, BrokenWorldFileIsAnError) {
  TempDir dir;
  RunOptions options;
  options.env["FOCUSCOPE_SIM_DESKTOP"] =
      dir.write("broken.json", "{\n  \"apps\": [\n    {\"id\": }\n").string();
  RunResult r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
  EXPECT_EQ(r.exitStatus, 70);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("broken.json"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 3, column 12"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

  options.env["FOCUSCOPE_SIM_DESKTOP"] =
      dir.write("nopid.json", R"({"apps":[{"id":"x"}]})").string();
  r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
  EXPECT_EQ(r.exitStatus, 70);
  EXPECT_NE(r.err.find("/apps/0"), std::string::npos) << r.err;

  options.env["FOCUSCOPE_SIM_DESKTOP"] = (dir.path() / "missing.json").string();
  r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
  EXPECT_EQ(r.exitStatus, 70);
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// Text that is not valid UTF-8 (a Latin-1 title, a cut sequence) costs its bad
// bytes, each written as U+FFFD, and nothing else: every mode still writes its
// other keys.
TEST(FocuscopeE2E, InvalidUtf8FromTheApplicationIsRepairedInEveryMode) {
  // The title's bytes are "Caf\xE9 \xFF notes", the value's "draft \xC3".
  const std::string world = R"({"frontmost":"ed","apps":[{"id":"ed","pid":42,
      "bundleId":"com.example.ed","name":"Editor","focused":"f","focusedWindow":"w",
      "windows":[{"id":"w","role":"AXWindow","frame":[0,0,800,600],
        "attrs":{"AXTitle":{"base64":"Q2Fm6SD/IG5vdGVz"}},
        "children":[{"id":"f","role":"AXTextArea","frame":[0,0,400,200],"settable":true,
          "attrs":{"AXValue":{"base64":"ZHJhZnQgww=="}}}]}]}]})";
  const std::string title = "Caf\uFFFD \uFFFD notes";
  const std::string value = "draft \uFFFD";
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  for (const Case& c : std::vector<Case>{{{}, ""},
                                         {{"--focused-only"}, ""},
                                         {{"--read-focused-value"}, ""},
                                         {{"--watch-focused"}, "read\n"}}) {
    std::string name = c.args.empty() ? "capture" : c.args.front();
    TempDir dir;
    RunOptions options;
    options.args = c.args;
    options.input = c.input;
    options.env["FOCUSCOPE_SIM_DESKTOP"] = dir.write("world.json", world).string();
    RunResult r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
    EXPECT_EQ(r.exitStatus, 0) << name;
    std::string firstLine = r.out.substr(0, r.out.find('\n'));
    nlohmann::json out = nlohmann::json::parse(firstLine, nullptr, false);
    ASSERT_TRUE(out.is_object()) << name << ": " << r.out;
    EXPECT_EQ(out.value("app", ""), "Editor") << name << out;
    EXPECT_EQ(out.value("bundleId", ""), "com.example.ed") << name << out;
    EXPECT_EQ(out.value("windowTitle", ""), title) << name << out;
    EXPECT_EQ(out.value("focusedRole", ""), "AXTextArea") << name << out;
    if (name == "capture") {
      EXPECT_NE(out.value("axText", "").find(value), std::string::npos) << out;
    }
    if (name == "--read-focused-value") {
      EXPECT_EQ(out.value("value", ""), value) << out;
    }
    if (name == "--watch-focused") {
      nlohmann::json answer = nlohmann::json::parse(r.out.substr(firstLine.size() + 1));
      EXPECT_EQ(answer.value("value", ""), value) << r.out;
    }
  }
}

}  // namespace
