// The real-application tests share one desktop whose applications are
// started once, before the first test, and ended after the last.
#include <gtest/gtest.h>

#include "apps_desktop.h"

namespace {

class AppsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      appstest::AppsDesktop::start();
    } catch (const std::exception& e) {
      appstest::AppsDesktop::startFailure() = e.what();
      appstest::AppsDesktop::stop();
    }
  }
  void TearDown() override { appstest::AppsDesktop::stop(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new AppsEnvironment);
  return RUN_ALL_TESTS();
}
