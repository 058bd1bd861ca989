#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ax/readers.h"

namespace focuscope::sim {
namespace {

using namespace std::chrono_literals;

double elapsedMs(SimDesktop& d, ax::Instant since) {
  return std::chrono::duration<double, std::milli>(d.now() - since).count();
}

// The bound of a request: the element's own timeout, else its application's,
// else the system-wide one, else 6 seconds.
TEST(SimDesktop, MessagingTimeoutChain) {
  auto d = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"hang":true,
      "windows":[{"id":"w","children":[{"id":"e"}]}]}]})",
                                virtualTime());
  ax::Element e = d->element("a", "e");
  auto t0 = d->now();
  EXPECT_EQ(e.copy("AXRole").error, ax::kCannotComplete);
  EXPECT_DOUBLE_EQ(elapsedMs(*d, t0), 6000);

  d->systemWide().setMessagingTimeout(0.3f);
  t0 = d->now();
  e.copy("AXRole");
  EXPECT_NEAR(elapsedMs(*d, t0), 300, 0.01);

  d->application(1).setMessagingTimeout(0.5f);
  t0 = d->now();
  e.copy("AXRole");
  EXPECT_NEAR(elapsedMs(*d, t0), 500, 0.01);

  e.setMessagingTimeout(0.1f);
  t0 = d->now();
  e.copy("AXRole");
  EXPECT_NEAR(elapsedMs(*d, t0), 100, 0.01);
}

TEST(SimDesktop, LatencyBelowTheBoundAnswers) {
  auto d = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"latencyMs":2,
      "windows":[{"id":"w","children":[{"id":"slow","role":"AXButton","latencyMs":400},
                                        {"id":"fast","role":"AXButton"}]}]}]})",
                                virtualTime());
  d->systemWide().setMessagingTimeout(0.3f);
  auto t0 = d->now();
  EXPECT_EQ(ax::axRole(d->element("a", "fast")), "AXButton");
  EXPECT_NEAR(elapsedMs(*d, t0), 2, 0.01);
  t0 = d->now();
  EXPECT_EQ(d->element("a", "slow").copy("AXRole").error, ax::kCannotComplete);
  EXPECT_NEAR(elapsedMs(*d, t0), 300, 0.01);
}

TEST(SimDesktop, VanishedElementsAndDerivedAttributes) {
  auto d = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,"focused":"f",
      "windows":[{"title":"W","children":[
        {"id":"f","value":"héllo 😀 world","selectedRange":[6,2]},
        {"id":"g","gone":true},
        {"id":"stale","attrs":{"AXLink":{"ref":"nowhere"}}}]}]}]})",
                                virtualTime());
  ax::Element f = d->element("a", "f");
  EXPECT_EQ(ax::axString(f, "AXSelectedText"), "😀");
  EXPECT_EQ(*f.copy("AXNumberOfCharacters").value->number(), 14);
  auto slice = f.copyParameterized("AXStringForRange", ax::Range{0, 5});
  EXPECT_EQ(*slice.value->text(), "héllo");
  EXPECT_EQ(f.copyParameterized("AXStringForRange", ax::Range{10, 5}).error, ax::kIllegalArgument);
  EXPECT_EQ(d->element("a", "g").copy("AXRole").error, ax::kInvalidElement);
  auto link = ax::axValue(d->element("a", "stale"), "AXLink");
  ASSERT_TRUE(link && link->element());
  EXPECT_EQ(link->element()->copy("AXRole").error, ax::kInvalidElement);
  // Elements without an id are named by their path; a window's parent is
  // the application.
  EXPECT_EQ(ax::axString(d->element("a", "a/0"), "AXTitle"), "W");
  auto parent = ax::axValue(d->element("a", "a/0"), "AXParent");
  EXPECT_EQ(ax::axRole(*parent->element()), "AXApplication");
}

TEST(SimDesktop, LogNamesEveryRequest) {
  auto d = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":1,
      "windows":[{"id":"w","children":[{"role":"AXButton"}]}]}]})",
                                virtualTime());
  d->enableMemoryLog();
  ax::Element button = d->element("a", "a/0/0");
  ax::axRole(button);
  ax::batchRead(button);
  button.isSettable("AXValue");
  std::vector<nlohmann::json> lines;
  std::istringstream log(d->memoryLog());
  for (std::string line; std::getline(log, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["op"], "copy");
  EXPECT_EQ(lines[0]["element"], "a/0/0");
  EXPECT_EQ(lines[0]["attr"], "AXRole");
  EXPECT_EQ(lines[0]["error"], 0);
  EXPECT_EQ(lines[1]["op"], "copyMultiple");
  EXPECT_EQ(lines[1]["attrs"].size(), 7u);
  EXPECT_EQ(lines[2]["op"], "isSettable");
  EXPECT_TRUE(lines[0].contains("t"));
}

TEST(SimDesktop, WorldErrorsNameThePlace) {
  const char* broken[] = {
      R"({"apps":[{"id":"a","pid":"1"}]})",
      R"({"apps":[{"id":"a","pid":1,"windows":[{"frame":[1,2,3]}]}]})",
      R"({"apps":[{"id":"a","pid":1,"windows":[{"attrs":{"X":{"bogus":1}}}]}]})",
      R"({"pasteboard":{"items":[{"t":{"base64":"***"}}]}})",
      // Range numbers no 64-bit integer holds (converting them was undefined).
      R"({"apps":[{"id":"a","pid":1,"attrs":{"X":{"range":[1e300,0]}}}]})",
      R"({"apps":[{"id":"a","pid":1,"windows":[{"selectedRange":[0,-1e19]}]}]})",
  };
  const char* where[] = {"/apps/0/pid",
                         "/apps/0/windows/0/frame",
                         "/apps/0/windows/0/attrs/X",
                         "/pasteboard/items/0/t/base64",
                         "/apps/0/attrs/X/range/0",
                         "/apps/0/windows/0/selectedRange/1"};
  for (std::size_t i = 0; i < std::size(broken); ++i) {
    try {
      SimDesktop::fromJson(broken[i], virtualTime());
      ADD_FAILURE() << "accepted " << broken[i];
    } catch (const WorldError& e) {
      EXPECT_NE(std::string(e.what()).find(where[i]), std::string::npos) << e.what();
    }
  }
}

// A world file's item lists its types in name order; items written later keep
// the order they were written in, in the pasteboard and in the log.
TEST(SimDesktop, PasteboardTypeOrder) {
  auto d = SimDesktop::fromJson(R"({"pasteboard":{"changeCount":4,"items":[
      {"public.utf8-plain-text":"x","public.rtf":"{\\rtf1 x}",)"
                                R"("com.example.raw":{"base64":"AP8="}}]}})",
                                virtualTime());
  d->enableMemoryLog();
  EXPECT_EQ(d->pasteboard().itemTypes(0, {}),
            (std::vector<std::string>{"com.example.raw", "public.rtf", "public.utf8-plain-text"}));
  EXPECT_EQ(d->pasteboard().dataForType(0, "com.example.raw", {}), std::string("\0\xFF", 2));
  d->pasteboard().clearContents();
  d->pasteboard().writeItems({ax::PasteboardItem{{{"b", "1"}, {"a", std::string("\xFF", 1)}}}});
  std::string log = d->memoryLog();
  EXPECT_NE(log.find(R"({"t":)"), std::string::npos);
  EXPECT_NE(log.find(R"("items":[{"b":"1","a":{"base64":"/w=="}}])"), std::string::npos) << log;
}

}  // namespace
}  // namespace focuscope::sim
