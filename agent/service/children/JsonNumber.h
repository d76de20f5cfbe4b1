// JSON numbers read into the 32-bit fields of the child records.
#pragma once

#include <cmath>
#include <cstdint>

namespace Vedev {

// The number cut toward zero, clamped to the 32-bit range; not-a-number gives 0.
inline int32_t CutToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace Vedev
