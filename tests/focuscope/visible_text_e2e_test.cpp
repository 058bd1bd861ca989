// The full capture's visible text and timing line, end to end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

#include "support/process.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

RunResult capture(const std::string& world) {
  TempDir dir;
  RunOptions options;
  options.env["FOCUSCOPE_SIM_DESKTOP"] = dir.write("world.json", world).string();
  return testsupport::run(FOCUSCOPE_SIM_BIN, options);
}

// The whole-millisecond durations of a timing line, or an empty list when the
// line does not have the expected form with these counters.
std::vector<long> durations(const std::string& err, const std::string& counters) {
  std::vector<long> ms;
  std::size_t at = 0;
  for (const char* piece : {"[ax-timing] bfs=", "ms secondary=", "ms group="}) {
    if (err.compare(at, std::strlen(piece), piece) != 0) return {};
    at += std::strlen(piece);
    std::size_t digits = 0;
    while (at + digits < err.size() && std::isdigit(static_cast<unsigned char>(err[at + digits]))) {
      ++digits;
    }
    if (digits == 0 || (digits > 1 && err[at] == '0')) return {};
    ms.push_back(std::stol(err.substr(at, digits)));
    at += digits;
  }
  if (err.substr(at) != "ms " + counters + "\n") return {};
  return ms;
}

// Every figure below follows from the world by hand:
// - fragments: the window's title (its frame covers the window), "Title line"
//   and "second" (centres 20 and 22: one line), the focused text area "Body",
//   the unplaced "Status"; "Hidden" lies outside the window and is dropped;
// - the focus frame is the text area's own (its parent is the window), which
//   the text area and the window's title intersect: those lines come first;
// - nodes: six in the first pass, the text area again in the second: 7;
// - chars: 5 + 10 + 6 + 4 + 6 = 31;
// - every request takes 2 ms: the first pass makes 12 (a batch and a children
//   read per node), the second 2.
TEST(VisibleTextE2E, AxTextAndTimingLineOfAHandMadeWindow) {
  RunResult r = capture(R"({"frontmost":"notes","apps":[{"id":"notes","pid":31,
      "bundleId":"com.example.notes","name":"Notes","latencyMs":2,"focused":"body",
      "windows":[{"id":"w","role":"AXWindow","title":"Notes","frame":[0,0,400,300],"children":[
        {"role":"AXStaticText","value":"Title line","frame":[10,10,200,20]},
        {"role":"AXStaticText","value":"second","frame":[220,12,100,20]},
        {"id":"body","role":"AXTextArea","value":"Body","frame":[10,50,300,20]},
        {"role":"AXStaticText","value":"Hidden","frame":[900,900,50,20]},
        {"role":"AXStaticText","value":"Status"}]}]}]})");
  ASSERT_EQ(r.exitStatus, 0);
  nlohmann::json out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["axText"], "Body\nNotes\nTitle line second\nStatus");
  EXPECT_EQ(out["windowTitle"], "Notes");
  EXPECT_EQ(out["focusedText"], "Body");
  std::vector<long> ms =
      durations(r.err, "nodes=7 frags=5 chars=31 softLimit=2200 softLimitHit=false");
  ASSERT_EQ(ms.size(), 3u) << r.err;
  EXPECT_GE(ms[0], 12 * 2);
  EXPECT_GE(ms[1], 2 * 2);
}

// Fifteen texts of 150 characters reach the soft limit of 2200: the first
// pass stops after the fifteenth (2250 characters) and never reads the rest.
TEST(VisibleTextE2E, SoftLimitStopsTheWalk) {
  std::string children;
  std::string expected;
  for (int i = 10; i < 40; ++i) {
    std::string text = std::to_string(i) + std::string(148, 'x');
    if (i > 10) children += ",";
    children += R"({"role":"AXStaticText","value":")" + text + R"("})";
    if (i < 25) expected += (expected.empty() ? "" : "\n") + text;
  }
  TempDir dir;
  RunOptions options;
  options.env["FOCUSCOPE_SIM_DESKTOP"] =
      dir.write("world.json", R"({"frontmost":"a","apps":[{"id":"a","pid":5,"name":"Long",
          "bundleId":"com.example.long","windows":[{"id":"w","children":[)" +
                                  children + "]}]}]}")
          .string();
  options.env["FOCUSCOPE_SIM_LOG"] = (dir.path() / "log.jsonl").string();
  RunResult r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_EQ(nlohmann::json::parse(r.out)["axText"], expected);
  EXPECT_EQ(
      durations(r.err, "nodes=16 frags=15 chars=2250 softLimit=2200 softLimitHit=true").size(), 3u)
      << r.err;
  // The sixteenth text ("25xx...") is never batched.
  std::istringstream log(testsupport::readFile(dir.path() / "log.jsonl"));
  std::set<std::string> batched;
  for (std::string line; std::getline(log, line);) {
    nlohmann::json entry = nlohmann::json::parse(line);
    if (entry["op"] == "copyMultiple") batched.insert(entry["element"].get<std::string>());
  }
  EXPECT_TRUE(batched.count("a/0/14"));
  EXPECT_FALSE(batched.count("a/0/15"));
}

TEST(VisibleTextE2E, FocusedOnlyWritesNoTimingLine) {
  TempDir dir;
  RunOptions options;
  options.args = {"--focused-only"};
  options.env["FOCUSCOPE_SIM_DESKTOP"] =
      dir.write("world.json", R"({"frontmost":"a","apps":[{"id":"a","pid":5,"name":"A",
          "windows":[{"id":"w","title":"T","children":[{"role":"AXStaticText","value":"x"}]}]}]})")
          .string();
  RunResult r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nlohmann::json::parse(r.out).count("axText"), 0u);
}

}  // namespace
