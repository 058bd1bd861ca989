// The Linux backend's end-to-end tests share one virtual desktop with the
// project's GTK test window, started before the first test.
//
//   focuscope_linux_e2e_tests [--session=x11|wayland|gnome|kde] [gtest flags]
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "desktop_session.h"

namespace {

class SessionEnvironment : public ::testing::Environment {
 public:
  explicit SessionEnvironment(const linuxtest::SessionKind& kind) : kind_(kind) {}
  void SetUp() override { linuxtest::DesktopSession::start(kind_); }
  void TearDown() override { linuxtest::DesktopSession::stop(); }

 private:
  const linuxtest::SessionKind& kind_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const linuxtest::SessionKind* kind = linuxtest::sessionKind("x11");
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--session=", 10) == 0) kind = linuxtest::sessionKind(argv[i] + 10);
  }
  if (!kind) {
    std::cerr << "unknown --session (x11, wayland, gnome or kde)\n";
    return 2;
  }
  ::testing::AddGlobalTestEnvironment(new SessionEnvironment(*kind));
  return RUN_ALL_TESTS();
}
