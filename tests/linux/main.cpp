// The Linux backend's end-to-end tests share one virtual desktop with the
// project's GTK test window, started before the first test.
#include <gtest/gtest.h>

#include "desktop_session.h"

namespace {

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { linuxtest::DesktopSession::start(); }
  void TearDown() override { linuxtest::DesktopSession::stop(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SessionEnvironment);
  return RUN_ALL_TESTS();
}
