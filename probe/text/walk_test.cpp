#include "text/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/sim/sim_desktop.h"
#include "text/hinted_node_test.h"
#include "tables.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

// A world of one application "a" whose window "w" holds `children` (JSON).
std::unique_ptr<SimDesktop> world(const std::string& children,
                                  const std::string& windowExtra = "") {
  auto desktop = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w",)" +
                                          windowExtra + R"("children":[)" + children + "]}]}]}",
                                      sim::virtualTime());
  desktop->enableMemoryLog();
  return desktop;
}

// `levels` nested groups around `inner`.
std::string nested(int levels, const std::string& inner) {
  std::string out = inner;
  for (int i = 0; i < levels; ++i) out = R"({"role":"AXGroup","children":[)" + out + "]}";
  return out;
}

std::string staticText(const std::string& id, const std::string& value) {
  return R"({"id":")" + id + R"(","role":"AXStaticText","value":")" + value + R"("})";
}

// `count` children with distinct texts of 100 characters.
std::string hundreds(const std::string& prefix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ",";
    std::string text = prefix + std::to_string(1000 + i);
    text += std::string(100 - text.size(), 'x');
    out += staticText(prefix + std::to_string(i), text);
  }
  return out;
}

std::vector<std::string> texts(const std::vector<AXTextFragment>& fragments) {
  std::vector<std::string> out;
  for (const auto& f : fragments) out.push_back(f.text);
  return out;
}

class WalkTest : public ::testing::Test {
 protected:
  // Walks and keeps the walk's counters in `walkStats`.
  std::vector<AXTextFragment> walk(SimDesktop& desktop, int maxDepth, std::int64_t softLimit,
                                   std::optional<ax::Rect> windowFrame = std::nullopt,
                                   std::chrono::milliseconds budget = std::chrono::seconds(10)) {
    WalkResult result = collectVisibleTextFragments(desktop, desktop.element("a", "w"), maxDepth,
                                                    softLimit, desktop.now() + budget, windowFrame);
    walkStats = result.stats;
    return std::move(result.fragments);
  }

  WalkStats walkStats;
};

TEST_F(WalkTest, PastDeadlineOrZeroSoftLimitVisitsNothing) {
  auto desktop = world(staticText("t", "hello"), R"("title":"Win",)");
  walkStats.bfsMs = walkStats.secondaryMs = 99;
  EXPECT_TRUE(walk(*desktop, 10, 2200, std::nullopt, std::chrono::milliseconds(0)).empty());
  EXPECT_EQ(walkStats.nodes, 0);
  EXPECT_EQ(walkStats.chars, 0);
  EXPECT_FALSE(walkStats.softLimitHit);
  EXPECT_EQ(walkStats.bfsMs, 0);
  EXPECT_EQ(walkStats.secondaryMs, 0);
  EXPECT_EQ(desktop->memoryLog(), "");

  EXPECT_TRUE(walk(*desktop, 10, 0).empty());
  EXPECT_EQ(walkStats.nodes, 0);
  EXPECT_TRUE(walkStats.softLimitHit);
  EXPECT_EQ(desktop->memoryLog(), "");
}

TEST_F(WalkTest, DepthBoundaryVisitedAndExpandedButChildrenDropped) {
  // Window 0, groups 1 and 2, text at 3.
  auto desktop = world(nested(1, R"({"id":"d2","role":"AXGroup","title":"two","children":[)" +
                                     staticText("d3", "three") + "]}"));
  EXPECT_EQ(texts(walk(*desktop, 2, 2200)), (std::vector<std::string>{"two"}));
  const std::string& log = desktop->memoryLog();
  // Its children come with its role and subrole, in one request.
  EXPECT_NE(log.find(R"("attrs":["AXRole","AXSubrole","AXChildren"],"element":"d2")"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(R"("element":"d3")"), std::string::npos) << log;
  EXPECT_EQ(walkStats.nodes, 3);
}

TEST_F(WalkTest, SecondPassReachesDeepTextInAContentAreaButNoDeeperThan20) {
  // A web area at depth 3; text 12 levels below it (depth 15); more text 21
  // levels below it.
  std::string area = R"({"id":"area","role":"AXWebArea","children":[)" +
                     nested(11, staticText("deep", "deep text")) + "," +
                     nested(20, staticText("tooDeep", "too deep")) + "]}";
  auto desktop = world(nested(2, area));
  EXPECT_EQ(texts(walk(*desktop, 10, 2200)), (std::vector<std::string>{"deep text"}));
  EXPECT_EQ(desktop->memoryLog().find(R"("element":"tooDeep")"), std::string::npos);
}

TEST_F(WalkTest, PerAreaBudgetAndCeiling) {
  struct Case {
    std::int64_t softLimit, budget, ceiling;
  };
  for (Case c : {Case{1000, 1500, 2000}, Case{2200, 2200, 4400}, Case{4000, 4000, 8000}}) {
    // maxDepth 1: the first pass sees the areas, not their text.
    auto one = world(R"({"role":"AXTextArea","children":[)" + hundreds("a", 90) + "]}");
    walk(*one, 1, c.softLimit);
    EXPECT_EQ(walkStats.chars, c.budget) << c.softLimit;
    auto two = world(R"({"role":"AXTextArea","children":[)" + hundreds("a", 90) +
                     R"(]},{"role":"AXWebArea","children":[)" + hundreds("b", 90) + "]}");
    walk(*two, 1, c.softLimit);
    EXPECT_EQ(walkStats.chars, c.ceiling) << c.softLimit;
    EXPECT_FALSE(walkStats.softLimitHit);
  }
}

TEST_F(WalkTest, DedupeByTruncatedFrame) {
  auto desktop = world(
      R"({"role":"AXStaticText","value":"Same","frame":[10.2,5,40,10]},
         {"role":"AXStaticText","value":"Same","frame":[10.7,5.9,40,10]},
         {"role":"AXStaticText","value":"Same","frame":[300,5,40,10]},
         {"role":"AXButton","value":"Same","frame":[10,5,40,10]})");
  auto fragments = walk(*desktop, 10, 2200);
  EXPECT_EQ(fragments.size(), 3u);
  EXPECT_EQ(walkStats.chars, 12);
  EXPECT_EQ(walkStats.fragments, 3);
}

TEST_F(WalkTest, OffScreenFragmentsDroppedAndNotCounted) {
  auto desktop = world(
      R"({"role":"AXStaticText","value":"in","frame":[10,10,40,10]},
         {"role":"AXStaticText","value":"partly","frame":[90,90,40,10]},
         {"role":"AXStaticText","value":"out","frame":[500,500,40,10]},
         {"role":"AXStaticText","value":"unplaced"})");
  EXPECT_EQ(texts(walk(*desktop, 10, 2200, ax::Rect{0, 0, 100, 100})),
            (std::vector<std::string>{"in", "partly", "unplaced"}));
  EXPECT_EQ(walkStats.chars, 2 + 6 + 8);
  EXPECT_EQ(texts(walk(*desktop, 10, 2200)),
            (std::vector<std::string>{"in", "partly", "out", "unplaced"}));
}

TEST_F(WalkTest, TextAreaWalkedAgainWithoutDuplicates) {
  auto desktop = world(R"({"id":"ta","role":"AXTextArea","value":"body","children":[)" +
                       staticText("line", "a line") + "]}");
  auto fragments = walk(*desktop, 10, 2200);
  EXPECT_EQ(texts(fragments), (std::vector<std::string>{"body", "a line"}));
  EXPECT_EQ(walkStats.nodes, 3 + 2);  // window, area, line; area and line again
  EXPECT_EQ(walkStats.fragments, 2);
  EXPECT_LT(fragments[0].order, fragments[1].order);
}

TEST_F(WalkTest, NodeCrossingTheSoftLimitKeepsAllItsFragments) {
  auto desktop = world(R"({"role":"AXStaticText","value":"abcdef","title":"ghij"},)" +
                       staticText("next", "never"));
  EXPECT_EQ(texts(walk(*desktop, 10, 5)), (std::vector<std::string>{"abcdef", "ghij"}));
  EXPECT_TRUE(walkStats.softLimitHit);
  EXPECT_EQ(walkStats.chars, 10);
  EXPECT_EQ(desktop->memoryLog().find(R"("element":"next")"), std::string::npos);
}

TEST_F(WalkTest, FailedBatchFallsBackToSingleReads) {
  auto desktop = world(R"({"id":"odd","role":"AXTextArea","batchError":-25204,"value":"v",
                          "frame":[0,0,10,10]})");
  auto fragments = walk(*desktop, 10, 2200);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].role, "AXTextArea");
  EXPECT_EQ(fragments[0].frame, (ax::Rect{0, 0, 10, 10}));
  // Deferred from the single reads: the second pass visits it again.
  EXPECT_EQ(walkStats.nodes, 3);
}

// A secure field is visited (and counted) but gives nothing, and what lies
// below it is not walked.
TEST_F(WalkTest, SecureFieldCountedButNeitherReadNorEntered) {
  auto desktop = world(R"({"id":"pw","role":"AXTextField","subrole":"AXSecureTextField",
                          "value":"secret","children":[)" +
                       staticText("below", "hidden") + "]}," + staticText("t", "shown"));
  auto fragments = walk(*desktop, 10, 2200);
  EXPECT_EQ(texts(fragments), std::vector<std::string>{"shown"});
  EXPECT_EQ(walkStats.nodes, 3);  // the window, the secure field and the text
  EXPECT_EQ(desktop->memoryLog().find(R"("element":"below")"), std::string::npos);
}

TEST_F(WalkTest, LongValueReplacedByItsVisibleSlice) {
  std::string value(4001, 'a');
  auto desktop =
      world(R"({"role":"AXTextArea","value":")" + value + R"(b","visibleRange":[3990,12]})");
  auto fragments = walk(*desktop, 0, 100000);  // the window only
  EXPECT_TRUE(fragments.empty());
  fragments = walk(*desktop, 1, 100000);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].text, "aaaaaaaaaaab");
}

TEST_F(WalkTest, DeadlinePassingMidWalkKeepsWhatWasGathered) {
  // Each request takes 10 ms of virtual time; 35 ms leave room for a few.
  auto desktop = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"latencyMs":10,"windows":[
      {"id":"w","title":"T","children":[)" +
                                          hundreds("c", 20) + "]}]}]}",
                                      sim::virtualTime());
  auto fragments = walk(*desktop, 10, 2200, std::nullopt, std::chrono::milliseconds(35));
  EXPECT_EQ(texts(fragments).front(), "T");
  EXPECT_LT(fragments.size(), 5u);
  EXPECT_GE(walkStats.bfsMs, 35);
  EXPECT_EQ(walkStats.secondaryMs, 0);
}

// The nodes ahead are told of their reads in the order they are read, each
// once, never one below the depth walked, and no more than a few dozen
// beyond the last node read when the soft limit stops the walk.
TEST_F(WalkTest, ReadsAreAnnouncedAheadInOrderAndWithinBounds) {
  auto desktop = world("");
  for (std::int64_t softLimit : {500, 100000}) {
    auto log = std::make_shared<HintedNode::Log>();
    // Each of the 200 children has one child below the depth walked.
    std::shared_ptr<HintedNode> root = hintedTree(200, log);
    WalkResult result =
        collectVisibleTextFragments(*desktop, ax::Element(root), 1, softLimit,
                                    desktop->now() + std::chrono::seconds(10), std::nullopt);
    EXPECT_EQ(log->read.size(), softLimit == 500 ? 51u : 201u);
    // The hints' order is the reads' order, the reads a prefix of the hints.
    ASSERT_GE(log->hinted.size(), log->read.size());
    EXPECT_TRUE(std::equal(log->read.begin(), log->read.end(), log->hinted.begin()));
    EXPECT_LE(log->hinted.size() - log->read.size(), 32u);
    for (int id : log->hinted) EXPECT_LT(id, 1000) << "a node below the depth walked";
  }
}

}  // namespace
}  // namespace focuscope
