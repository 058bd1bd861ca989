#include "text/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

namespace focuscope::text {
namespace {

struct Item {
  int key;
  int tag;  // input position
};

std::vector<Item> items(const std::vector<int>& keys) {
  std::vector<Item> out;
  for (int i = 0; i < int(keys.size()); ++i) out.push_back({keys[std::size_t(i)], i});
  return out;
}

std::vector<int> sortedTags(std::vector<Item> v) {
  std::vector<int> tags;
  for (const Item& item : v) tags.push_back(item.tag);
  std::sort(tags.begin(), tags.end());
  return tags;
}

TEST(StableSort, MatchesStdStableSortForAStrictWeakOrder) {
  std::mt19937 random(7);
  for (int n : {0, 1, 2, 15, 16, 17, 100, 1000}) {
    std::vector<int> keys;
    for (int i = 0; i < n; ++i) keys.push_back(int(random() % 10));  // many equal keys
    std::vector<Item> ours = items(keys);
    std::vector<Item> expected = ours;
    auto byKey = [](const Item& a, const Item& b) { return a.key < b.key; };
    stableSort(ours, byKey);
    std::stable_sort(expected.begin(), expected.end(), byKey);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(ours[std::size_t(i)].tag, expected[std::size_t(i)].tag) << "n=" << n << " i=" << i;
    }
  }
}

// A chain in which each neighbour lies within the tolerance of the next, so
// neighbours compare by a second key while distant elements compare by the
// first: a comparison that is not transitive, as reading order is.
TEST(StableSort, ChainedNonTransitiveComparisonStaysInBoundsAndKeepsEveryElement) {
  for (int n : {3, 40, 1000}) {
    std::vector<Item> chain;
    for (int i = 0; i < n; ++i) chain.push_back({i * 3, n - i});  // key: centre; tag: reverse x
    auto tolerant = [](const Item& a, const Item& b) {
      if (std::abs(a.key - b.key) > 4) return a.key < b.key;
      return a.tag < b.tag;
    };
    // The first three alone: a < c by centre, but c < b and b < a by x.
    ASSERT_TRUE(tolerant(chain[0], chain[2]));
    ASSERT_TRUE(tolerant(chain[2], chain[1]));
    ASSERT_TRUE(tolerant(chain[1], chain[0]));
    std::vector<Item> sorted = chain;
    std::reverse(sorted.begin(), sorted.end());
    stableSort(sorted, tolerant);
    ASSERT_EQ(sorted.size(), chain.size());
    EXPECT_EQ(sortedTags(sorted), sortedTags(chain));
  }
}

TEST(StableSort, AnyAnswerOfTheComparisonKeepsAPermutation) {
  std::mt19937 random(11);
  for (int n : {2, 16, 33, 500}) {
    std::vector<Item> v = items(std::vector<int>(std::size_t(n), 0));
    std::vector<Item> original = v;
    stableSort(v, [&](const Item&, const Item&) { return random() % 2 == 0; });
    EXPECT_EQ(sortedTags(v), sortedTags(original));
    stableSort(v, [](const Item&, const Item&) { return true; });  // everything "less"
    EXPECT_EQ(sortedTags(v), sortedTags(original));
  }
}

TEST(StableSort, MovesMoveOnlyElements) {
  std::vector<std::unique_ptr<int>> v;
  for (int i : {3, 1, 2}) v.push_back(std::make_unique<int>(i));
  stableSort(v, [](const auto& a, const auto& b) { return *a < *b; });
  EXPECT_EQ(*v[0], 1);
  EXPECT_EQ(*v[2], 3);
}

}  // namespace
}  // namespace focuscope::text
