// The fixture of the Linux end-to-end tests: skips when the machine has no
// virtual X server, parses focuscope's output.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_session.h"

namespace linuxtest {

class LinuxDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DesktopSession::skipReason()) GTEST_SKIP() << *DesktopSession::skipReason();
  }

  // One run of focuscope that must end with status 0 and one JSON line.
  static nlohmann::json capture(const std::vector<std::string>& args = {}) {
    Output o = runFocuscope(args);
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    EXPECT_FALSE(o.out.empty()) << o.err;
    EXPECT_EQ(o.out.back(), '\n');
    return nlohmann::json::parse(o.out);
  }
};

}  // namespace linuxtest
