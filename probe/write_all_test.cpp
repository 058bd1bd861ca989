#include "write_all.h"

#include <gtest/gtest.h>

#include "support/interrupted_write.h"

namespace focuscope {
namespace {

TEST(WriteAll, GoesOnThroughASignal) {
  const std::string bytes(200000, 'b');  // past a pipe's capacity
  testsupport::InterruptedWrite write = testsupport::writeThroughASignal(writeAll, bytes);
  EXPECT_TRUE(write.interrupted);
  EXPECT_TRUE(write.returned);
  EXPECT_EQ(write.arrived, bytes);
}

TEST(WriteAll, FalseOnADescriptorThatFails) {
  EXPECT_FALSE(writeAll(-1, "x"));
  EXPECT_TRUE(writeAll(-1, ""));
}

}  // namespace
}  // namespace focuscope
