#pragma once
// Sizes and rates figured from a host's numbers, kept at the ends of the 32-bit range: a host's sizes
// and bit rates reach 4294967295 (or any double of a document), and a product or a multiple of them far
// more. Converting such a value to an int straight away is undefined.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// The value truncated toward zero within the 32-bit range; not-a-number gives 0.
inline int32_t zeSaturatedInt32(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(
      std::clamp<double>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
