#include "common/wayland_display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "plasma-window-management-client.h"

namespace ax::common {
namespace {

// A connection handed over by another process, here one end of a socket
// pair: nothing is read from it, and the bind of the seat only queues.
bool adoptOnPair(WaylandDisplay& display, std::string_view globals) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  bool adopted = display.adopt(pair[0], globals);
  close(pair[1]);
  return adopted;
}

TEST(WaylandDisplayAdopt, TakesTheAnnouncedGlobals) {
  WaylandDisplay display;
  ASSERT_TRUE(adoptOnPair(display,
                          "1 8 wl_seat\n"
                          "12 16 org_kde_plasma_window_management\n"
                          "20 4 org_kde_kwin_fake_input\n"));
  EXPECT_NE(display.seat(), nullptr);
  std::optional<WaylandDisplay::Global> windows =
      display.global(org_kde_plasma_window_management_interface);
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->name, 12U);
  EXPECT_EQ(windows->version, 16U);
  EXPECT_TRUE(display.offers("org_kde_kwin_fake_input"));
  EXPECT_FALSE(display.offers("zwlr_data_control_manager_v1"));
  // A second connection is not taken over the first.
  EXPECT_FALSE(adoptOnPair(display, ""));
}

TEST(WaylandDisplayAdopt, RefusesAMalformedList) {
  for (const char* globals : {"x 1 wl_seat\n", "1 wl_seat\n", "1 2\n", "1 2 \n", "1 2 a b\n",
                              "1  2 wl_seat\n", "-1 2 wl_seat\n", "99999999999 2 wl_seat\n"}) {
    WaylandDisplay display;
    EXPECT_FALSE(adoptOnPair(display, globals)) << globals;
  }
  WaylandDisplay empty;
  EXPECT_TRUE(adoptOnPair(empty, ""));
  EXPECT_EQ(empty.seat(), nullptr);
}

}  // namespace
}  // namespace ax::common
