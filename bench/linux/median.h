// The statistic every Linux benchmark reports.
#pragma once

#include <algorithm>
#include <vector>

// The middle one of `values` (the upper middle of an even count); 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}
