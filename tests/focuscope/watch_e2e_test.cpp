// The value reader and the focus watcher as the host sees them: one JSON
// object, or one JSON line per "read" while the desktop changes underneath.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "world_run.h"

namespace {

using nlohmann::json;
using testsupport::RunOptions;
using testsupport::Session;
using testsupport::TempDir;
using worldrun::jsonLines;
using worldrun::runWorld;

// An editor whose window holds `elements`, with `focused` focused, and a
// second application in the background.
std::string editor(const std::string& elements, const std::string& focused = "f",
                   const std::string& title = "Draft", const std::string& frontmost = "ed",
                   const std::string& appExtra = "") {
  std::string focus = focused.empty() ? "" : R"("focused":")" + focused + R"(",)";
  return R"({"frontmost":")" + frontmost + R"(","apps":[
      {"id":"ed","pid":7,"bundleId":"com.example.ed","name":"Editor",)" +
         focus + appExtra + R"("windows":[{"id":"w","title":")" + title + R"(","children":[)" +
         elements + R"(]}]},
      {"id":"other","pid":8,"bundleId":"com.example.other","name":"Other",
       "windows":[{"id":"ow","title":"Elsewhere"}]}],
      "pasteboard":{"items":[{"public.utf8-plain-text":"keep me"}]}})";
}

TEST(ReadFocusedValue, Cases) {
  struct Case {
    const char* name;
    std::string world;
    json expected;
  };
  const std::vector<Case> cases = {
      {"empty field",
       editor(R"({"id":"f","role":"AXTextField","value":""})"),
       {{"app", "Editor"},
        {"bundleId", "com.example.ed"},
        {"windowTitle", "Draft"},
        {"focusedRole", "AXTextField"},
        {"value", ""}}},
      {"check box",
       editor(R"({"id":"f","role":"AXCheckBox","value":1})"),
       {{"app", "Editor"},
        {"bundleId", "com.example.ed"},
        {"windowTitle", "Draft"},
        {"focusedRole", "AXCheckBox"}}},
      {"button without value",
       editor(R"({"id":"f","role":"AXButton"})"),
       {{"app", "Editor"},
        {"bundleId", "com.example.ed"},
        {"windowTitle", "Draft"},
        {"focusedRole", "AXButton"}}},
      {"no focused element",
       editor(R"({"id":"f","role":"AXTextArea","value":"x"})", ""),
       {{"app", "Editor"}, {"bundleId", "com.example.ed"}, {"windowTitle", "Draft"}}},
      {"multi-line document, untitled window",
       editor(
           R"({"id":"f","role":"AXTextArea","value":"Dear team,\n\n\tsee \"notes\" \/ plans  \n"})",
           "f", ""),
       {{"app", "Editor"},
        {"bundleId", "com.example.ed"},
        {"focusedRole", "AXTextArea"},
        {"value", "Dear team,\n\n\tsee \"notes\" / plans  \n"}}},
      {"application without bundle id or name",
       R"({"frontmost":"x","apps":[{"id":"x","pid":9,"focused":"f",
           "windows":[{"id":"w","children":[{"id":"f","value":"v"}]}]}]})",
       {{"value", "v"}}},
  };
  for (const Case& c : cases) {
    auto run = runWorld(c.world, {"--read-focused-value"});
    EXPECT_EQ(run.result.exitStatus, 0) << c.name;
    EXPECT_EQ(run.result.err, "") << c.name;
    ASSERT_EQ(std::count(run.result.out.begin(), run.result.out.end(), '\n'), 1) << c.name;
    EXPECT_EQ(run.result.out.back(), '\n') << c.name;
    EXPECT_EQ(json::parse(run.result.out), c.expected) << c.name;
    EXPECT_LE(run.ops("copy").size(), 6u) << c.name;
    EXPECT_TRUE(run.ops("key").empty()) << c.name;
    EXPECT_TRUE(run.ops("pasteboard").empty()) << c.name;
  }
}

TEST(ReadFocusedValue, NoFrontApplication) {
  auto run = runWorld(editor(R"({"id":"f","value":"x"})", "f", "Draft", "nobody"),
                      {"--read-focused-value"});
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(run.result.out, "{}\n");
  EXPECT_EQ(run.result.err, "");
}

TEST(ReadFocusedValue, WinsOverTheWatcher) {
  auto run = runWorld(editor(R"({"id":"f","value":"x"})"),
                      {"--watch-focused", "--read-focused-value"}, "read\n");
  EXPECT_EQ(run.result.out,
            R"({"app":"Editor","bundleId":"com.example.ed","windowTitle":"Draft","value":"x"})"
            "\n");
}

// A watcher session on a world file that the test rewrites between reads.
class WatchSession {
 public:
  explicit WatchSession(const std::string& world,
                        std::vector<std::string> args = {"--watch-focused"}) {
    RunOptions options;
    options.args = std::move(args);
    options.env["FOCUSCOPE_SIM_DESKTOP"] = dir_.write("world.json", world).string();
    options.env["FOCUSCOPE_SIM_LOG"] = (dir_.path() / "log").string();
    session_.emplace(FOCUSCOPE_SIM_BIN, options);
  }
  void change(const std::string& world) { dir_.write("world.json", world); }
  // Sends `input` and parses the next line; null when none came.
  json ask(const std::string& input = "read\n") {
    if (!input.empty()) session_->send(input);
    std::optional<std::string> line = session_->readLine();
    if (!line) return nullptr;
    return json::parse(*line);
  }
  testsupport::RunResult finish() { return session_->finish(); }
  std::vector<json> log() const {
    return worldrun::parseLog(testsupport::readFile(dir_.path() / "log"));
  }

 private:
  TempDir dir_;
  std::optional<Session> session_;
};

json line(const std::string& value, bool stillFocused, bool initial = false,
          const std::string& title = "Draft", const std::string& role = "AXTextArea") {
  json out = {{"bundleId", "com.example.ed"}, {"app", "Editor"}, {"windowTitle", title},
              {"focusedRole", role},          {"value", value},  {"stillFocused", stillFocused}};
  if (initial) out["initial"] = true;
  return out;
}

std::string field(const std::string& value) {
  return R"({"id":"f","role":"AXTextArea","value":")" + value +
         R"("},{"id":"g","role":"AXTextField","value":"other"})";
}

TEST(WatchFocused, FollowsTheHeldFieldWhileTheDesktopChanges) {
  WatchSession watch(editor(field("Hello")));
  EXPECT_EQ(watch.ask(""), line("Hello", true, true));

  watch.change(editor(field("Hello there")));
  EXPECT_EQ(watch.ask(), line("Hello there", true));

  // The focus moves within the window: still the held field's value.
  watch.change(editor(field("Hello there"), "g"));
  EXPECT_EQ(watch.ask(), line("Hello there", true));

  watch.change(editor(field("Hello there!"), "f", "Draft", "other"));
  EXPECT_EQ(watch.ask(), line("Hello there!", false));

  watch.change(editor(field("Hello there!"), "f", "Draft - Edited"));
  EXPECT_EQ(watch.ask(), line("Hello there!", false));

  // Ignored lines get no answer; "read" ended by CR LF does.
  watch.change(editor(field("Back")));
  EXPECT_EQ(watch.ask("READ\n read\n\nread \nread\r\n"), line("Back", true));

  // The window with the field is closed: the answer says so and is the last.
  watch.change(R"({"frontmost":"ed","apps":[{"id":"ed","pid":7,"bundleId":"com.example.ed",
      "name":"Editor","windows":[]}]})");
  EXPECT_EQ(watch.ask(), json({{"bundleId", "com.example.ed"},
                               {"app", "Editor"},
                               {"windowTitle", "Draft"},
                               {"focusedRole", "AXTextArea"},
                               {"invalid", true}}));
  testsupport::RunResult end = watch.finish();
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(end.err, "");
  for (const json& entry : watch.log()) {
    EXPECT_NE(entry["op"], "key");
    EXPECT_NE(entry["op"], "pasteboard");
  }
}

TEST(WatchFocused, ApplicationWithoutWindowAtStart) {
  // The window list is hidden from the application element at first.
  const std::string hidden = R"("attrs":{"AXWindows":[],"AXFocusedWindow":null},)";
  WatchSession watch(editor(field("note"), "f", "Draft", "ed", hidden));
  EXPECT_EQ(watch.ask(""), line("note", false, true, ""));
  EXPECT_EQ(watch.ask(), line("note", false, false, ""));
  // A window titled otherwise than the empty start title does not count.
  watch.change(editor(field("note")));
  EXPECT_EQ(watch.ask(), line("note", false, false, ""));
  testsupport::RunResult end = watch.finish();
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.out, "");
}

TEST(WatchFocused, InputFraming) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t answers;  // besides the initial line
  };
  const std::vector<Case> cases = {
      {"two reads", "read\nread\n", 2},
      {"end of input right away", "", 0},
      {"last read without line feed", "read\nread", 2},
      {"quit ends", "read\nquit\nread\n", 1},
      {"other lines ignored", "READ\n read\nread \n\nreadread\nquit\r\n", 0},
      {"carriage return and line feed", "read\r\nread\r\n", 2},
  };
  for (const Case& c : cases) {
    auto run = runWorld(editor(field("v")), {"--watch-focused"}, c.input);
    EXPECT_EQ(run.result.exitStatus, 0) << c.name;
    EXPECT_EQ(run.result.err, "") << c.name;
    std::vector<json> lines = jsonLines(run.result.out);
    ASSERT_EQ(lines.size(), c.answers + 1) << c.name;
    EXPECT_EQ(lines[0], line("v", true, true)) << c.name;
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], line("v", true)) << c.name;
  }
}

TEST(WatchFocused, EndsOnAnUnansweredOrVanishedElement) {
  struct Case {
    const char* name;
    std::string world;
    json first;
  };
  const std::vector<Case> cases = {
      {"held element does not answer in time",
       editor(R"({"id":"f","role":"AXTextArea","value":"slow","latencyMs":400})"),
       {{"bundleId", "com.example.ed"},
        {"app", "Editor"},
        {"windowTitle", "Draft"},
        {"focusedRole", ""},
        {"initial", true},
        {"invalid", true}}},
      {"held element gone",
       editor(R"({"id":"f","role":"AXTextArea","gone":true})"),
       {{"bundleId", "com.example.ed"},
        {"app", "Editor"},
        {"windowTitle", "Draft"},
        {"focusedRole", ""},
        {"initial", true},
        {"invalid", true}}},
  };
  for (const Case& c : cases) {
    auto run = runWorld(c.world, {"--watch-focused"}, "read\nread\n");
    EXPECT_EQ(run.result.exitStatus, 0) << c.name;
    EXPECT_EQ(jsonLines(run.result.out), std::vector<json>{c.first}) << c.name;
  }
}

TEST(WatchFocused, HeldValueThatIsNoTextIsEmpty) {
  auto run = runWorld(editor(R"({"id":"f","role":"AXCheckBox","value":1})"), {"--watch-focused"},
                      "read\n");
  EXPECT_EQ(jsonLines(run.result.out),
            (std::vector<json>{line("", true, true, "Draft", "AXCheckBox"),
                               line("", true, false, "Draft", "AXCheckBox")}));
}

TEST(WatchFocused, FatalLines) {
  struct Case {
    const char* name;
    std::string world;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"no front application", editor(field("v"), "f", "Draft", "nobody"),
       "{\"error\":\"no frontmost app\",\"fatal\":true}\n"},
      {"no focused element", editor(field("v"), ""),
       "{\"error\":\"no focused element\",\"fatal\":true}\n"},
  };
  for (const Case& c : cases) {
    auto run = runWorld(c.world, {"--watch-focused", "--focused-only"}, "read\n");
    EXPECT_EQ(run.result.exitStatus, 0) << c.name;
    EXPECT_EQ(run.result.out, c.out) << c.name;
    EXPECT_EQ(run.result.err, "") << c.name;
  }
}

// A host that stops reading: the watcher ends with status 0, not by SIGPIPE.
TEST(WatchFocused, EndsQuietlyWhenTheHostStopsReading) {
  TempDir dir;
  RunOptions options;
  options.env["FOCUSCOPE_SIM_DESKTOP"] = dir.write("world.json", editor(field("v"))).string();
  options.env["WATCHER"] = FOCUSCOPE_SIM_BIN;
  options.args = {"-c",
                  "(sleep 0.3; echo read) | \"$WATCHER\" --watch-focused | true; "
                  "echo \"status=${PIPESTATUS[1]}\""};
  auto r = testsupport::run("/bin/bash", options);
  EXPECT_EQ(r.out, "status=0\n");
}

}  // namespace

namespace {

// A host that hands over its pipe in non-blocking mode: "no input yet" is not
// the end of input, so the watcher waits for the next line; the true end of
// input and "quit" still end it.
TEST(WatchFocused, NonBlockingInputIsWaitedFor) {
  for (bool quit : {false, true}) {
    TempDir dir;
    RunOptions options;
    options.args = {"--watch-focused"};
    options.nonBlockingStdin = true;
    options.env["FOCUSCOPE_SIM_DESKTOP"] = dir.write("world.json", editor(field("v"))).string();
    Session watch(FOCUSCOPE_SIM_BIN, options);
    std::optional<std::string> first = watch.readLine();
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(*first), line("v", true, true));
    // Nothing to read for a while: the watcher must still be there.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 2; ++i) {
      watch.send("read\n");
      std::optional<std::string> answer = watch.readLine();
      ASSERT_TRUE(answer) << "answer " << i;
      EXPECT_EQ(json::parse(*answer), line("v", true));
    }
    if (quit) watch.send("quit\n");
    testsupport::RunResult end = watch.finish();
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(end.err, "");
  }
}

}  // namespace
