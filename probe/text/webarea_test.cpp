#include "text/webarea.h"

#include <gtest/gtest.h>

#include "ax/readers.h"
#include "platform/sim/sim_desktop.h"
#include "text/hinted_node_test.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

std::string nested(int levels, const std::string& inner) {
  std::string out = inner;
  for (int i = 0; i < levels; ++i) out = R"({"role":"AXGroup","children":[)" + out + "]}";
  return out;
}

std::string webArea(const std::string& id, int w, int h, const std::string& children = "") {
  return R"({"id":")" + id + R"(","role":"AXWebArea","frame":[0,0,)" + std::to_string(w) + "," +
         std::to_string(h) + R"(],"children":[)" + children + "]}";
}

std::unique_ptr<SimDesktop> world(const std::string& children) {
  auto desktop = SimDesktop::fromJson(
      R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w","role":"AXWindow","children":[)" +
          children + "]}]}]}",
      sim::virtualTime());
  desktop->enableMemoryLog();
  return desktop;
}

// The id of the web area found, or "" for none.
std::string found(SimDesktop& desktop, int maxDepth = 8, int nodeCap = 1500,
                  std::chrono::milliseconds budget = std::chrono::seconds(1)) {
  std::optional<ax::Element> area = findPrimaryWebArea(desktop, desktop.element("a", "w"),
                                                       desktop.now() + budget, maxDepth, nodeCap);
  if (!area) return "";
  return *ax::axString(*area, "AXDescription");
}

// Web areas carry their id as description so the test can name the result.
std::string named(const std::string& id, int w, int h, const std::string& children = "") {
  std::string area = webArea(id, w, h, children);
  return area.insert(1, R"("description":")" + id + R"(",)");
}

TEST(FindPrimaryWebArea, LargestFirstMetAndNeverInside) {
  struct Case {
    const char* name;
    std::string children;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"larger wins", nested(3, named("small", 300, 250)) + "," + nested(1, named("big", 800, 600)),
       "big"},
      {"tie keeps the first met",
       nested(2, named("deeper", 100, 100)) + "," + named("shallow", 100, 100), "shallow"},
      {"nested area never considered", named("outer", 100, 100, named("inner", 900, 900)), "outer"},
      {"unframed replaced by a framed later one",
       R"({"description":"bare","role":"AXWebArea"},)" + named("framed", 10, 10), "framed"},
      {"none", R"({"role":"AXGroup"})", ""},
  };
  for (const Case& c : cases) {
    auto desktop = world(c.children);
    EXPECT_EQ(found(*desktop), c.expected) << c.name;
  }
}

TEST(FindPrimaryWebArea, DepthCapAndDeadline) {
  auto desktop = world(nested(6, named("seven", 10, 10)));  // depth 7
  EXPECT_EQ(found(*desktop, 8, 1500), "seven");
  EXPECT_EQ(found(*desktop, 6, 300), "");

  // At most nodeCap entries taken: the window and 299 groups come
  // before the area.
  std::string many;
  for (int i = 0; i < 299; ++i) many += R"({"role":"AXGroup"},)";
  auto capped = world(many + named("late", 10, 10));
  EXPECT_EQ(found(*capped, 8, 300), "");
  EXPECT_EQ(found(*capped, 8, 301), "late");

  auto late = world(named("any", 10, 10));
  EXPECT_EQ(found(*late, 8, 1500, std::chrono::milliseconds(0)), "");
  EXPECT_EQ(late->memoryLog(), "");
}

TEST(FocusedContainerFrame, ClimbsAtMostThreeAncestorsBelowTheWindow) {
  struct Case {
    const char* name;
    std::string children;
    std::optional<ax::Rect> expected;
  };
  std::vector<Case> cases = {
      {"parent is the window", R"({"id":"f","role":"AXTextField","frame":[1,2,3,4]})",
       ax::Rect{1, 2, 3, 4}},
      {"unframed field in a framed group",
       R"({"role":"AXGroup","frame":[0,0,50,50],"children":[{"id":"f","role":"AXTextField"}]})",
       ax::Rect{0, 0, 50, 50}},
      {"fourth ancestor never used",
       R"({"role":"AXGroup","frame":[0,0,4,4],"children":[
          {"role":"AXGroup","frame":[0,0,3,3],"children":[
          {"role":"AXGroup","children":[
          {"role":"AXGroup","frame":[0,0,1,1],"children":[
          {"id":"f","role":"AXTextField","frame":[0,0,0.5,0.5]}]}]}]}]})",
       ax::Rect{0, 0, 3, 3}},
      {"stops at a web area",
       R"({"role":"AXWebArea","frame":[0,0,900,900],"children":[
          {"role":"AXGroup","frame":[5,5,10,10],"children":[{"id":"f","role":"AXTextField"}]}]})",
       ax::Rect{5, 5, 10, 10}},
  };
  for (const Case& c : cases) {
    auto desktop = SimDesktop::fromJson(
        R"({"apps":[{"id":"a","pid":1,"focused":"f","windows":[{"id":"w","role":"AXWindow",
            "frame":[0,0,1000,1000],"children":[)" +
            c.children + "]}]}]}",
        sim::virtualTime());
    EXPECT_EQ(focusedContainerFrame(desktop->application(1)), c.expected) << c.name;
  }
  auto none = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w"}]}]})",
                                   sim::virtualTime());
  EXPECT_FALSE(focusedContainerFrame(none->application(1)).has_value());
}

// The nodes ahead of the search are told that their role and children are
// read soon: each before it is read, never the root (read at once), never
// one below the depth searched, and never one the node cap leaves unread.
TEST(FindPrimaryWebArea, RoleReadsAreAnnouncedAheadWithinTheSearchsBounds) {
  auto desktop = world("");
  for (int nodeCap : {40, 1500}) {
    auto log = std::make_shared<HintedNode::Log>();
    std::shared_ptr<HintedNode> root = hintedTree(200, log);
    EXPECT_FALSE(findPrimaryWebArea(*desktop, ax::Element(root),
                                    desktop->now() + std::chrono::seconds(10), 1, nodeCap));
    std::size_t reads = nodeCap == 40 ? 40u : 201u;
    // The root and the 200 children are read; the deep ones never.
    ASSERT_EQ(log->roleRead.size(), reads);
    std::vector<int> expected(log->roleRead.begin() + 1, log->roleRead.end());
    EXPECT_EQ(log->structureHinted, expected);
  }
}

}  // namespace
}  // namespace focuscope
