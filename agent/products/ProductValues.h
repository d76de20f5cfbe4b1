// Small conversions of the product's JSON values, shared by its readers and setters.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace Vedev {

// A JSON number as a signed integer of the width: the fraction cut off, values past the range
// clamped to it, not-a-number 0 (a plain conversion of such values is undefined).
template <class Integer>
Integer ClampNumber(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double kLow = static_cast<double>(std::numeric_limits<Integer>::min());
  // The largest double below 2^(bits-1): max() itself rounds up past the range.
  constexpr double kHigh = -kLow;
  if (value <= kLow) {
    return std::numeric_limits<Integer>::min();
  }
  if (value >= kHigh) {
    return std::numeric_limits<Integer>::max();
  }
  return static_cast<Integer>(value);
}
inline int32_t ClampToInt32(double value) {
  return ClampNumber<int32_t>(value);
}
inline int64_t ClampToInt64(double value) {
  return ClampNumber<int64_t>(value);
}

// A path as the product keeps it: every backslash a slash, one trailing separator removed.
inline std::string NormalizeProductPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!path.empty() && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

}  // namespace Vedev
