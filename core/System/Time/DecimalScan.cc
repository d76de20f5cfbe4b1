#include "core/System/Time/DecimalScan.h"

#include <cctype>
#include <limits>

namespace Quillmar::Time::Detail {

bool ScanDecimal(const char*& cursor, int32_t& value) {
  while (std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  const bool negative = *cursor == '-';
  if (*cursor == '-' || *cursor == '+') ++cursor;
  if (!std::isdigit(static_cast<unsigned char>(*cursor))) return false;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*cursor)); ++cursor) {
    if (magnitude < kLimit) magnitude = magnitude * 10 + (*cursor - '0');
  }
  if (magnitude > kLimit) magnitude = kLimit;
  const int64_t signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int32_t>(signedValue > std::numeric_limits<int32_t>::max()
                                   ? std::numeric_limits<int32_t>::max()
                                   : signedValue);
  return true;
}

}  // namespace Quillmar::Time::Detail
