// What every mode does in front of an application on the accessibility bus
// that answers to harm (tests/desktop/hostile_atspi.py): huge counts, slow
// answers, a cache whose items loop, a huge name, a tree that fans out wide
// at every level. Each mode ends by itself, within its own bound and in
// bounded memory, with status 0 and its line: the capture with the front
// application's name and bundle id.
#include <nlohmann/json.hpp>

#include "desktop_test.h"
#include "support/process.h"

namespace linuxtest {
namespace {

class HostileAtspiTest : public LinuxDesktopTest {
 protected:
  void SetUp() override {
    LinuxDesktopTest::SetUp();
    // The front process leads to the hostile application through the X
    // window's process; the other sessions find it by other ways.
    if (!IsSkipped() && DesktopSession::kind().name != "x11") {
      GTEST_SKIP() << "X11 sessions only";
    }
  }
  void TearDown() override { DesktopSession::closeOtherWindow(); }
};

testsupport::RunResult runIn(const std::vector<std::string>& args, const std::string& input = "") {
  testsupport::RunOptions options;
  options.args = args;
  options.env = DesktopSession::env();
  options.input = input;
  options.killAfter = std::chrono::seconds(15);
  return testsupport::run(focuscopeBin(), options);
}

// Far above a capture's needs (some 10 MB, a few times that under a
// sanitizer), far below what a search that
// never leaves a cycle or a queue without a cap takes in its second.
constexpr long kMemoryBoundKb = 400 * 1024;

struct Mode {
  std::vector<std::string> args;
  double bound;  // seconds: the mode's own bound, with slack for the start
  bool object;   // one JSON object with the application's keys
};

void expectBounded(const std::string& what, const Mode& mode) {
  testsupport::RunResult r = runIn(mode.args);
  ::testing::Test::RecordProperty(what, std::to_string(r.wall.count()));
  EXPECT_FALSE(r.timedOut) << what;
  EXPECT_EQ(r.signal, 0) << what;
  EXPECT_EQ(r.exitStatus, 0) << what << ": " << r.err;
  EXPECT_LT(r.wall.count(), mode.bound) << what;
  EXPECT_LT(r.maxResidentKb, kMemoryBoundKb) << what;
  EXPECT_EQ(r.err.find("hard timeout"), std::string::npos) << what << ": " << r.err;
  if (!mode.object) {
    EXPECT_TRUE(r.out.empty()) << what;
    EXPECT_EQ(r.err.rfind("[focuscope] paste: ", 0), 0u) << what << ": " << r.err;
    return;
  }
  ASSERT_FALSE(r.out.empty()) << what << ": " << r.err;
  nlohmann::json line = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(line.is_object()) << what << ": " << r.out.substr(0, 200);
  EXPECT_EQ(line.value("bundleId", ""), "org.focuscope.OtherWindow")
      << what << ": " << r.out.substr(0, 200);
  EXPECT_FALSE(line.value("app", "").empty()) << what;
  EXPECT_LE(line.value("windowTitle", "").size(), 1000u) << what;
}

void expectWatcherBounded(const std::string& what) {
  testsupport::RunResult w = runIn({"--watch-focused"}, "read\nquit\n");
  ::testing::Test::RecordProperty(what, std::to_string(w.wall.count()));
  EXPECT_FALSE(w.timedOut) << what;
  EXPECT_EQ(w.exitStatus, 0) << what;
  EXPECT_LT(w.wall.count(), 4.0) << what;
  ASSERT_FALSE(w.out.empty()) << what;
  EXPECT_TRUE(nlohmann::json::parse(w.out.substr(0, w.out.find('\n')), nullptr, false).is_object())
      << what;
}

TEST_F(HostileAtspiTest, EveryModeEndsInItsBoundWithItsLine) {
  for (const char* hostile : {"huge-count", "slow", "cache-cycle", "long-title", "fan-out"}) {
    DesktopSession::openOtherWindow(std::string("--hostile ") + hostile);
    for (const Mode& mode :
         {Mode{{}, 2.0, true}, Mode{{"--focused-only"}, 2.0, true},
          Mode{{"--read-focused-value"}, 2.5, true}, Mode{{"--paste"}, 2.0, false}}) {
      expectBounded(std::string(hostile) + (mode.args.empty() ? "" : " " + mode.args[0]), mode);
    }
    // Its first line (here a fatal one: nothing has the focus) within its
    // bound, and its end.
    expectWatcherBounded(std::string(hostile) + " --watch-focused");
    DesktopSession::closeOtherWindow();
  }
}

}  // namespace
}  // namespace linuxtest
