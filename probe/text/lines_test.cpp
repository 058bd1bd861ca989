#include "text/lines.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "tables.h"

namespace focuscope {
namespace {

AXTextFragment at(std::string text, double x, double y, double w, double h, std::int64_t order) {
  return AXTextFragment(std::move(text), "AXStaticText", ax::Rect{x, y, w, h}, order);
}
AXTextFragment unframed(std::string text, std::int64_t order) {
  return AXTextFragment(std::move(text), "AXStaticText", std::nullopt, order);
}

std::vector<std::string> texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> out;
  for (const TextLine& line : lines) out.push_back(line.text);
  return out;
}

TEST(LineBreakThreshold, FollowsTheTallestHeightBetweenFloorAndCeiling) {
  struct Case {
    double lineHeight, nextHeight, expected;
  };
  for (Case c : {Case{14, 14, 9.8}, Case{11, 5, 8}, Case{5, 11, 8}, Case{26, 10, 18},
                 Case{10, 40, 18}, Case{20, 0, 14}}) {
    std::vector<AXTextFragment> line = {at("a", 0, 0, 10, c.lineHeight, 0)};
    AXTextFragment next = c.nextHeight > 0 ? at("b", 0, 0, 10, c.nextHeight, 1) : unframed("b", 1);
    EXPECT_DOUBLE_EQ(lineBreakThreshold(line, next), c.expected)
        << c.lineHeight << " " << c.nextHeight;
  }
  EXPECT_DOUBLE_EQ(lineBreakThreshold({}, unframed("x", 0)), 8);
}

TEST(Average, EmptyAndInOrder) {
  EXPECT_FALSE(average({}).has_value());
  EXPECT_DOUBLE_EQ(*average({1, 2, 6}), 3);
}

TEST(GroupFragments, CentresWithinThresholdJoinOneLine) {
  // Height 14: threshold 9.8. Centres 9 apart join, 10 apart do not.
  auto nine = groupFragmentsIntoTextLines({at("a", 0, 0, 10, 14, 0), at("b", 50, 9, 10, 14, 1)},
                                          std::nullopt);
  EXPECT_EQ(texts(nine), (std::vector<std::string>{"a b"}));
  auto ten = groupFragmentsIntoTextLines({at("a", 0, 0, 10, 14, 0), at("b", 50, 10, 10, 14, 1)},
                                         std::nullopt);
  EXPECT_EQ(texts(ten), (std::vector<std::string>{"a", "b"}));
}

TEST(GroupFragments, ReadingOrderAndWithinLineOrder) {
  // 5 points lower but 100 to the left: after in the sort, same line, first
  // in the line.
  auto lines = groupFragmentsIntoTextLines(
      {at("right", 200, 0, 10, 10, 0), at("left", 100, 5, 10, 10, 1)}, std::nullopt);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"left right"}));
  EXPECT_FALSE(readingOrderBefore(at("left", 100, 5, 10, 10, 1), at("right", 200, 0, 10, 10, 0)));

  // Left edges 1.5 apart, centres 3 apart: walk order both ways.
  lines = groupFragmentsIntoTextLines(
      {at("first", 11.5, 3, 10, 10, 0), at("second", 10, 0, 10, 10, 1)}, std::nullopt);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"first second"}));

  lines = groupFragmentsIntoTextLines(
      {at("View", 80, 0, 30, 12, 2), at("File", 0, 0, 30, 12, 0), at("Edit", 40, 1, 30, 12, 1)},
      std::nullopt);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"File Edit View"}));
}

TEST(GroupFragments, RepeatsDroppedUnframedLastEmptyDropped) {
  auto lines = groupFragmentsIntoTextLines(
      {unframed("late", 9), at("OK", 0, 0, 10, 10, 1), unframed("early", 3),
       at("OK", 40, 0, 10, 10, 2), at("Below", 0, 100, 10, 10, 4)},
      ax::Rect{0, 0, 500, 500});
  ASSERT_EQ(texts(lines), (std::vector<std::string>{"OK", "Below", "early", "late"}));
  EXPECT_TRUE(lines[0].focused);
  EXPECT_TRUE(lines[1].focused);
  EXPECT_FALSE(lines[2].focused);
  EXPECT_FALSE(lines[3].focused);
  EXPECT_TRUE(groupFragmentsIntoTextLines({}, std::nullopt).empty());
}

TEST(GroupFragments, FocusedWhenAnyFragmentOverlapsEvenPartly) {
  std::vector<AXTextFragment> fragments = {at("in", 0, 0, 50, 10, 0), at("out", 300, 2, 50, 10, 1),
                                           at("far", 0, 200, 50, 10, 2)};
  auto lines = groupFragmentsIntoTextLines(fragments, ax::Rect{40, 5, 20, 20});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].focused);  // "in out": "in" overlaps partly
  EXPECT_FALSE(lines[1].focused);
  for (const TextLine& line : groupFragmentsIntoTextLines(fragments, std::nullopt)) {
    EXPECT_FALSE(line.focused);
  }
  // Touching only along an edge is no overlap.
  EXPECT_FALSE(
      groupFragmentsIntoTextLines({at("edge", 0, 0, 40, 10, 0)}, ax::Rect{40, 0, 10, 10})[0]
          .focused);
}

// A chain of centres 3 points apart at x positions that run against them:
// the comparison is not transitive; grouping must still keep every text.
TEST(GroupFragments, ChainedFragmentsKeepEveryText) {
  std::vector<AXTextFragment> chain;
  for (int i = 0; i < 200; ++i) {
    chain.push_back(at("t" + std::to_string(i), 1000 - i * 3, i * 3, 10, 10, i));
  }
  auto lines = groupFragmentsIntoTextLines(chain, std::nullopt);
  std::string all;
  for (const TextLine& line : lines) all += line.text + " ";
  for (int i = 0; i < 200; ++i) {
    EXPECT_NE(all.find("t" + std::to_string(i) + " "), std::string::npos) << i;
  }
}

TEST(JoinDumpLines, CollapsesBlankRunsTrimsAndCuts) {
  EXPECT_EQ(joinDumpLines({"a", "b"}), "a\nb");
  EXPECT_EQ(joinDumpLines({"a", "", "", "", "b"}), "a\n\nb");
  EXPECT_EQ(joinDumpLines({"a", "", "b"}), "a\n\nb");
  EXPECT_EQ(joinDumpLines({"", " x ", ""}), "x");
  EXPECT_EQ(joinDumpLines({}), "");

  std::string exact(3000, 'x');
  EXPECT_EQ(joinDumpLines({exact}), exact);
  std::string longer = exact + "yz";
  EXPECT_EQ(joinDumpLines({longer}), exact);
  // Characters, not bytes: 3001 emoji are cut after the 3000th.
  std::string emoji;
  for (int i = 0; i < 3001; ++i) emoji += "👍🏽";
  std::string cut = joinDumpLines({emoji});
  EXPECT_EQ(cut.size(), emoji.size() - std::string("👍🏽").size());
  // The cut text is not trimmed again.
  EXPECT_EQ(joinDumpLines({std::string(2999, 'x') + " y"}), std::string(2999, 'x') + " ");
}

TEST(OrderedVisibleTextLines, NeverDropsForPositionAndRecordsGrouping) {
  auto desktop = sim::SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w",
      "frame":[0,0,100,100],"children":[
        {"role":"AXStaticText","value":"inside","frame":[10,10,50,10]},
        {"role":"AXStaticText","value":"outside","frame":[500,500,50,10]}]}]}]})",
                                           sim::virtualTime());
  ax::Element window = desktop->element("a", "w");
  ax::Instant deadline = desktop->now() + std::chrono::seconds(1);
  EXPECT_EQ(orderedVisibleTextLines(*desktop, window, 10, 2200, deadline).lines,
            (std::vector<std::string>{"inside", "outside"}));
  VisibleLines visible = orderedVisibleTextLinesTagged(
      *desktop, window, 10, 2200, deadline, ax::Rect{0, 0, 100, 100}, ax::Rect{0, 0, 30, 30});
  const std::vector<TextLine>& tagged = visible.lines;
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0].text, "inside");
  EXPECT_TRUE(tagged[0].focused);
  EXPECT_EQ(visible.stats.groupMs, 0);  // virtual time: grouping makes no request
}

}  // namespace
}  // namespace focuscope
