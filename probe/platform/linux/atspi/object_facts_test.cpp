#include "atspi/object_facts.h"

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

Error neverAsked(Message&, int&) { return kCannotComplete; }

// A fact is read once for every later read, whichever comes first; a failed
// read leaves it to be asked again.
TEST(ObjectFacts, ReadOnceKeptFailureLeavesItOpen) {
  Fact<int> fact;
  EXPECT_TRUE(fact.open());
  int reads = 0;
  auto failing = [&](int&) {
    ++reads;
    return kCannotComplete;
  };
  EXPECT_EQ(fact.settle(neverAsked, failing), kCannotComplete);
  EXPECT_TRUE(fact.open());
  auto reading = [&](int& out) {
    ++reads;
    out = 7;
    return kSuccess;
  };
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(fact.settle(neverAsked, reading), kSuccess);
    EXPECT_EQ(fact.value(), 7);
  }
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace ax::atspi
