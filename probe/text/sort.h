// A stable sort that tolerates any comparison. std::sort and std::stable_sort
// need a strict weak ordering and may read out of bounds without one; the
// reading-order comparison of visible text is not transitive (its tolerances
// chain), so it is sorted with this merge sort instead.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace focuscope::text {

// Sorts `items` so that an element moves before an earlier one only when
// `less(later, earlier)` answers true at the merge that meets them: equal
// elements keep their input order. Whatever `less` answers, every index stays
// within the vector, every element is kept exactly once, and the work is
// O(n log n) comparisons. For a strict weak ordering the result is the usual
// stable sort. Needs `T` movable; `less` may be any callable on two `const T&`.
template <typename T, typename Less>
void stableSort(std::vector<T>& items, Less less) {
  const std::size_t n = items.size();
  if (n < 2) return;
  // Short runs by insertion, then bottom-up merges between the two buffers.
  constexpr std::size_t kRun = 16;
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    const std::size_t hi = lo + kRun < n ? lo + kRun : n;
    for (std::size_t i = lo + 1; i < hi; ++i) {
      std::size_t j = i;
      // Moves left only while strictly less than the left neighbour, never
      // past the start of the run.
      while (j > lo && less(items[j], items[j - 1])) {
        std::swap(items[j], items[j - 1]);
        --j;
      }
    }
  }
  std::vector<T> buffer;
  buffer.reserve(n);
  for (std::size_t i = 0; i < n; ++i) buffer.push_back(std::move(items[i]));
  // `buffer` holds the data now; merge back and forth.
  std::vector<T>* from = &buffer;
  std::vector<T>* to = &items;
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = lo + width < n ? lo + width : n;
      const std::size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      std::size_t a = lo;
      std::size_t b = mid;
      std::size_t out = lo;
      while (a < mid && b < hi) {
        // The right element goes first only when strictly less: stability.
        if (less((*from)[b], (*from)[a])) {
          (*to)[out++] = std::move((*from)[b++]);
        } else {
          (*to)[out++] = std::move((*from)[a++]);
        }
      }
      while (a < mid) (*to)[out++] = std::move((*from)[a++]);
      while (b < hi) (*to)[out++] = std::move((*from)[b++]);
    }
    std::swap(from, to);
  }
  if (from != &items) {
    for (std::size_t i = 0; i < n; ++i) items[i] = std::move((*from)[i]);
  }
}

}  // namespace focuscope::text
