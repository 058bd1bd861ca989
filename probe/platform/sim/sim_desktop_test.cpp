#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

namespace focuscope::sim {
namespace {

// Requests take 400 ms; which time-out bounds them decides whether they
// answer: the element's own, else its application's, else the system-wide
// one, else 6 seconds.
TEST(SimDesktopTimeouts, ElementThenApplicationThenSystemWide) {
  auto desktop = SimDesktop::fromJson(R"({"apps":[{"id":"a","pid":3,"latencyMs":400,
      "windows":[{"id":"w","title":"T"}]}]})",
                                      virtualTime());
  ax::Element window = desktop->element("a", "w");
  auto answers = [&] { return window.copy("AXTitle").error == ax::kSuccess; };

  EXPECT_TRUE(answers());
  desktop->systemWide().setMessagingTimeout(0.3f);
  ax::Instant before = desktop->now();
  EXPECT_FALSE(answers());
  // The bound waited is the 32-bit float nearest 0.3 seconds.
  EXPECT_NEAR(std::chrono::duration<double>(desktop->now() - before).count(), 0.3, 1e-6);
  desktop->application(3).setMessagingTimeout(1.0f);
  EXPECT_TRUE(answers());
  window.setMessagingTimeout(0.2f);
  EXPECT_FALSE(answers());
  // Another handle on the same element shares its time-out.
  EXPECT_EQ(desktop->element("a", "w").copy("AXTitle").error, ax::kCannotComplete);
  window.setMessagingTimeout(0);
  EXPECT_TRUE(answers());
  desktop->application(3).setMessagingTimeout(0);
  EXPECT_FALSE(answers());
}

}  // namespace
}  // namespace focuscope::sim
