#include "text/fragments.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TextFragments, CandidatesInOrderWithoutRepeats) {
  ax::BatchAttrs batch{"AXButton", " Send ", "", "Send", "", ax::Rect{1, 2, 3, 4}};
  std::int64_t order = 7;
  auto fragments = textFragmentsFromBatch(batch, batch.frame, order);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].text, "Send");
  EXPECT_EQ(fragments[0].order, 7);
  EXPECT_EQ(order, 8);

  ax::BatchAttrs titleOnly{"AXButton", "OK", "", "", "", std::nullopt};
  fragments = textFragmentsFromBatch(titleOnly, std::nullopt, order);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].text, "OK");

  ax::BatchAttrs four{"R", "t", "d", "v", "h", std::nullopt};
  fragments = textFragmentsFromBatch(four, std::nullopt, order);
  ASSERT_EQ(fragments.size(), 4u);
  EXPECT_EQ(fragments[0].text, "v");
  EXPECT_EQ(fragments[3].text, "h");
  EXPECT_EQ(fragments[3].order, fragments[0].order + 3);

  ax::BatchAttrs nothing{"R", " ", "\u200B", "", "", std::nullopt};
  std::int64_t before = order;
  EXPECT_TRUE(textFragmentsFromBatch(nothing, std::nullopt, order).empty());
  EXPECT_EQ(order, before);
}

TEST(TextFragments, PerAttributeReadsFrameOnlyForText) {
  auto desktop = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w",
      "children":[{"id":"empty","frame":[0,0,5,5]},
                  {"id":"text","title":"Hi","description":"Hi ","frame":[0,0,5,5]}]}]}]})",
                                      focuscope::sim::virtualTime());
  desktop->enableMemoryLog();
  std::int64_t order = 0;
  EXPECT_TRUE(textFragments(desktop->element("a", "empty"), "AXGroup", order).empty());
  EXPECT_EQ(desktop->memoryLog().find("AXPosition"), std::string::npos);
  auto fragments = textFragments(desktop->element("a", "text"), "AXStaticText", order);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].role, "AXStaticText");
  EXPECT_EQ(fragments[0].frame, (ax::Rect{0, 0, 5, 5}));
}

TEST(TextFragments, DedupeKeyTruncatesTowardZero) {
  AXTextFragment framed("Hi", "AXTextArea", ax::Rect{10.7, -0.5, 100.0, 20.99}, 0);
  EXPECT_EQ(dedupeKey(framed), "AXTextArea|Hi|10|0|100|20");
  AXTextFragment negative("Hi", "AXTextArea", ax::Rect{-3.7, -12.2, 1, 1}, 0);
  EXPECT_EQ(dedupeKey(negative), "AXTextArea|Hi|-3|-12|1|1");
  AXTextFragment bare("Hi", "AXTextArea", std::nullopt, 0);
  EXPECT_EQ(dedupeKey(bare), "AXTextArea|Hi");
}

TEST(VisibleTextSlice, ThresholdCountsCharacters) {
  std::string exact = repeat("a", 4000);
  std::string over = repeat("a", 4001);
  std::string emoji = repeat("👋🏽", 4000);  // 16000 UTF-16 units, 4000 characters
  auto desktop = SimDesktop::fromJson(
      R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w","children":[
        {"id":"plain","value":")" +
          over + R"("},
        {"id":"visible","value":")" +
          over + R"(b","visibleRange":[4000,2]},
        {"id":"emptyRange","value":")" +
          over + R"(","visibleRange":[5,0]}]}]}]})",
      focuscope::sim::virtualTime());
  desktop->enableMemoryLog();
  EXPECT_EQ(visibleTextSlice(desktop->element("a", "plain"), exact), exact);
  EXPECT_EQ(visibleTextSlice(desktop->element("a", "plain"), emoji), emoji);
  EXPECT_TRUE(desktop->memoryLog().empty());  // no request at or below the threshold
  EXPECT_EQ(visibleTextSlice(desktop->element("a", "plain"), over), exact);
  EXPECT_EQ(visibleTextSlice(desktop->element("a", "visible"), over + "b"), "ab");
  EXPECT_EQ(visibleTextSlice(desktop->element("a", "emptyRange"), over), exact);
}

TEST(TextFragments, LongValueReplacedBySliceOnPerAttributePath) {
  std::string over = repeat("x", 4001);
  auto desktop = SimDesktop::fromJson(
      R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w","children":[
        {"id":"doc","value":"hidden )" +
          over + R"(","visibleRange":[0,6]}]}]}]})",
      focuscope::sim::virtualTime());
  std::int64_t order = 0;
  auto fragments = textFragments(desktop->element("a", "doc"), "AXTextArea", order);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].text, "hidden");
}

}  // namespace
}  // namespace focuscope
