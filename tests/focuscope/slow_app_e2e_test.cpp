// Slow and hung applications: whatever each request costs, the capture ends
// at its deadline with "app", "bundleId" and every key whose stage finished,
// and never by the hard timeout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world_run.h"

namespace {

using nlohmann::json;
using worldrun::runWorld;

// One window with a label and the focused text area with a selection; every
// request to the application takes `latency` ("hang": never answers).
std::string slowWorld(const std::string& latency) {
  std::string answer = latency == "hang" ? R"("hang":true)" : R"("latencyMs":)" + latency;
  return R"({"frontmost":"app","apps":[{"id":"app","pid":7,"bundleId":"com.example.ed",
      "name":"Editor",)" +
         answer + R"(,"focused":"f","focusedWindow":"w","windows":[
      {"id":"w","role":"AXWindow","title":"Notes","frame":[0,0,800,600],"children":[
        {"id":"l","role":"AXStaticText","value":"Subject line","frame":[10,10,200,20]},
        {"id":"f","role":"AXTextArea","value":"hello there world","selectedRange":[6,5],
         "settable":true,"frame":[10,40,400,200]}]}]}]})";
}

// The keys each latency must still deliver; others may come too, as time
// allows. Chosen with wide margins: a stage listed here ends at least a
// quarter of the budget before the deadline at that latency, but for the
// focused-only runs at 70 to 90 ms, whose five requests must all fit before
// its requests stop, 0.1 s before its hard timeout (0.6 s).
struct Case {
  std::string latency;
  std::vector<std::string> full;
  std::vector<std::string> focusedOnly;
};

TEST(SlowApplication, EveryLatencyKeepsAppBundleIdAndFinishedStages) {
  const std::vector<std::string> all = {"windowTitle", "focusedText", "axText", "focusedRole",
                                        "focusedEditable"};
  const std::vector<std::string> focusKeys = {"windowTitle", "selectedText", "focusedRole",
                                              "focusedEditable"};
  const std::vector<Case> cases = {
      {"0", all, focusKeys},
      {"20", {"focusedText", "windowTitle", "axText"}, focusKeys},
      {"40", {"focusedText", "windowTitle"}, focusKeys},
      {"55", {"focusedText", "windowTitle"}, focusKeys},
      {"60", {"focusedText"}, focusKeys},
      {"70", {"focusedText"}, focusKeys},
      {"80", {"focusedText"}, focusKeys},
      {"90", {}, focusKeys},
      {"100", {}, {}},
      {"140", {}, {}},
      {"250", {}, {}},
      {"290", {}, {}},
      {"hang", {}, {}},
  };
  for (const Case& c : cases) {
    for (bool focusedOnly : {false, true}) {
      std::string name = "latency " + c.latency + (focusedOnly ? " focused-only" : " full");
      auto run =
          runWorld(slowWorld(c.latency), focusedOnly ? std::vector<std::string>{"--focused-only"}
                                                     : std::vector<std::string>{});
      EXPECT_EQ(run.result.exitStatus, 0) << name;
      EXPECT_EQ(run.result.err.find("hard timeout"), std::string::npos) << name << run.result.err;
      json out = json::parse(run.result.out);
      EXPECT_EQ(out.value("app", ""), "Editor") << name << out;
      EXPECT_EQ(out.value("bundleId", ""), "com.example.ed") << name << out;
      for (const std::string& key : focusedOnly ? c.focusedOnly : c.full) {
        EXPECT_TRUE(out.contains(key)) << name << ": no " << key << " in " << out;
      }
      if (focusedOnly) {
        EXPECT_FALSE(out.contains("axText")) << name;
        EXPECT_FALSE(out.contains("focusedText")) << name;
      }
      // No request starts once the deadline (0.9 s, or 0.5 s for
      // focused-only, after start) has passed: the last one begins before
      // it, with generous slack for a loaded machine (the log's clock starts
      // before the capture's).
      double budgetMs = focusedOnly ? 500 : 900;
      for (const json& entry : run.log) {
        std::string op = entry.value("op", "");
        if (op == "copy" || op == "copyMultiple" || op == "copyParameterized" ||
            op == "isSettable") {
          // A logged request carries its start time.
          EXPECT_LT(entry["t"].get<double>(), budgetMs + 100) << name << " " << entry;
        }
      }
    }
  }
}

// Each request is cut at what remains of the budget instead of running its
// whole 0.3-second messaging timeout past the deadline: at 250 ms a request,
// the fourth starts 0.75 s in and gets the 0.15 s that are left.
TEST(SlowApplication, RequestTimeoutFollowsTheTimeLeft) {
  auto run = runWorld(slowWorld("250"));
  std::vector<double> lowered;
  for (const json& entry : run.ops("setTimeout")) {
    if (entry["element"] != "app") continue;
    double seconds = entry["seconds"].get<double>();
    EXPECT_LE(seconds, 0.3 + 1e-6) << entry;
    EXPECT_GT(seconds, 0.0) << entry;
    if (seconds < 0.3 - 1e-6) lowered.push_back(seconds);
  }
  ASSERT_FALSE(lowered.empty()) << run.result.out;
  EXPECT_LT(lowered.front(), 0.2);
  EXPECT_GT(lowered.front(), 0.05);
  EXPECT_EQ(run.result.err.find("hard timeout"), std::string::npos);
}

}  // namespace
