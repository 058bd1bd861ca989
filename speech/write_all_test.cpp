#include "write_all.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/interrupted_write.h"

namespace speech {
namespace {

// Blocked in write(2), or waiting for room in a non-blocking pipe.
TEST(WriteAll, GoesOnThroughASignal) {
  const std::string bytes(200000, 'b');  // past a pipe's capacity
  for (bool nonBlocking : {false, true}) {
    testsupport::InterruptedWrite write =
        testsupport::writeThroughASignal(writeAll, bytes, nonBlocking);
    EXPECT_TRUE(write.interrupted) << nonBlocking;
    EXPECT_TRUE(write.returned) << nonBlocking;
    EXPECT_EQ(write.arrived, bytes) << nonBlocking;
  }
}

TEST(WriteAll, FalseWithErrnoOnADescriptorThatFails) {
  errno = 0;
  EXPECT_FALSE(writeAll(-1, "x"));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace speech
