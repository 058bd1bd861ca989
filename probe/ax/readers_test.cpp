#include "ax/readers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/sim_desktop.h"

namespace ax {
namespace {

using focuscope::sim::SimDesktop;

std::unique_ptr<SimDesktop> world(const std::string& elementsJson) {
  return SimDesktop::fromJson(R"({"frontmost":"a","apps":[{"id":"a","pid":1,
      "windows":[{"id":"w","children":)" +
                                  elementsJson + "}]}]}",
                              focuscope::sim::virtualTime());
}

// A failed subrole read hides a control that may be a password field, and
// only such a control.
TEST(Readers, MayHoldSecretOnlyWhereASecretFits) {
  struct Case {
    const char* role;
    const char* subrole;
    bool unreadable;
    bool hidden;
  };
  const Case cases[] = {
      {"AXTextField", "AXSecureTextField", false, true},
      {"AXTextField", "", false, false},
      {"AXTextField", "", true, true},
      {"AXTextArea", "", true, true},
      {"AXComboBox", "", true, true},
      {"AXSearchField", "", true, true},
      {"AXEditableText", "", true, true},
      {"", "", true, true},
      {"AXWindow", "", true, false},
      {"AXGroup", "", true, false},
      {"AXWebArea", "", true, false},
      {"AXStaticText", "", true, false},
      {"AXButton", "", true, false},
      {"AXGroup", "AXSecureTextField", false, true},
  };
  for (const Case& c : cases) {
    ElementHead head;
    head.role = c.role;
    head.subrole = c.subrole;
    head.subroleUnreadable = c.unreadable;
    EXPECT_EQ(mayHoldSecret(head), c.hidden) << c.role << " " << c.subrole << " " << c.unreadable;
  }
}

TEST(Readers, FrameNeedsPositiveFiniteSize) {
  auto desktop = world(R"([
    {"id":"ok","frame":[10.5,-4,100,20]},
    {"id":"zero","frame":[0,0,0,0]},
    {"id":"negative","frame":[0,0,-5,10]},
    {"id":"noSize","attrs":{"AXPosition":{"point":[1,2]}}},
    {"id":"wrongKinds","attrs":{"AXPosition":{"size":[1,2]},"AXSize":{"size":[3,4]}}},
    {"id":"textPosition","attrs":{"AXPosition":"here","AXSize":{"size":[3,4]}}}])");
  EXPECT_EQ(axFrame(desktop->element("a", "ok")), (Rect{10.5, -4, 100, 20}));
  EXPECT_FALSE(axFrame(desktop->element("a", "zero")));
  EXPECT_FALSE(axFrame(desktop->element("a", "negative")));
  EXPECT_FALSE(axFrame(desktop->element("a", "noSize")));
  EXPECT_FALSE(axFrame(desktop->element("a", "textPosition")));
  EXPECT_FALSE(frameFrom(Point{0, 0}, Size{std::nan(""), 10}));
  EXPECT_FALSE(frameFrom(Point{0, 0}, Size{10, std::nan("")}));
  // A packed value of the wrong kind unpacks as zeros.
  EXPECT_EQ(axFrame(desktop->element("a", "wrongKinds")), (Rect{0, 0, 3, 4}));
}

TEST(Readers, FrameDoesNotAskForSizeWithoutPosition) {
  auto desktop = world(R"([{"id":"e"}])");
  desktop->enableMemoryLog();
  EXPECT_FALSE(axFrame(desktop->element("a", "e")));
  EXPECT_NE(desktop->memoryLog().find("AXPosition"), std::string::npos);
  EXPECT_EQ(desktop->memoryLog().find("AXSize"), std::string::npos);
}

TEST(Readers, StringsAndChildrenByKind) {
  auto desktop = world(R"([
    {"id":"box","role":"AXCheckBox","value":1},
    {"id":"mixed","attrs":{"AXChildren":[{"ref":"box"},"not an element"]}},
    {"id":"parent","children":[{"id":"c1"},{"id":"c2"}]}])");
  EXPECT_FALSE(axString(desktop->element("a", "box"), "AXValue"));
  EXPECT_EQ(axRole(desktop->element("a", "box")), "AXCheckBox");
  EXPECT_TRUE(axChildren(desktop->element("a", "mixed")).empty());
  EXPECT_EQ(axChildren(desktop->element("a", "parent")).size(), 2u);
  EXPECT_FALSE(axString(desktop->element("a", "missing"), "AXRole"));
}

TEST(Readers, TextRangeBounds) {
  auto desktop = world(R"([
    {"id":"neg","attrs":{"R":{"range":[-1,0]}}},
    {"id":"overflow","attrs":{"R":{"range":[9223372036854775807,1]}}},
    {"id":"empty","attrs":{"R":{"range":[0,0]}}},
    {"id":"point","attrs":{"R":{"point":[0,0]}}}])");
  EXPECT_FALSE(axTextRange(desktop->element("a", "neg"), "R"));
  EXPECT_FALSE(axTextRange(desktop->element("a", "overflow"), "R"));
  EXPECT_FALSE(axTextRange(desktop->element("a", "point"), "R"));
  auto r = axTextRange(desktop->element("a", "empty"), "R");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->location, 0);
  EXPECT_EQ(r->length, 0);
}

TEST(Readers, FrontWindowPrefersFocusedThenFirst) {
  auto threeWindows = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,
      "windows":[{"id":"w1","title":"One"},{"id":"w2"},{"id":"w3"}]}]})",
                                           focuscope::sim::virtualTime());
  auto first = frontWindow(threeWindows->application(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(axString(*first, "AXTitle"), "One");

  auto focused = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"focusedWindow":"w2",
      "windows":[{"id":"w1"},{"id":"w2","title":"Two"}]}]})",
                                      focuscope::sim::virtualTime());
  EXPECT_EQ(axString(*frontWindow(focused->application(1)), "AXTitle"), "Two");

  auto none = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"windows":[]}]})",
                                   focuscope::sim::virtualTime());
  EXPECT_FALSE(frontWindow(none->application(1)));
}

TEST(Readers, BatchWithOneUnreadableAttribute) {
  auto desktop = world(R"([
    {"id":"e","role":"AXButton","title":"OK","value":3,"frame":[1,2,30,40],
     "attrs":{"AXHelp":{"error":-25205}}},
    {"id":"failing","role":"AXButton","batchError":-25204},
    {"id":"vanished","gone":true}])");
  auto batch = batchRead(desktop->element("a", "e"));
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->role, "AXButton");
  EXPECT_EQ(batch->title, "OK");
  EXPECT_EQ(batch->value, "");  // a number gives the empty text
  EXPECT_EQ(batch->help, "");
  EXPECT_EQ(batch->frame, (Rect{1, 2, 30, 40}));
  EXPECT_FALSE(batchRead(desktop->element("a", "failing")));
  EXPECT_FALSE(batchRead(desktop->element("a", "vanished")));
}

}  // namespace
}  // namespace ax
