#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "shared/System/System.h"

namespace Quillmar::Util {

namespace {

// Formatted input of one decimal number, saturating at the limits of Integer.
template <class Integer>
Integer ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Accumulated as a negative number: the most negative value has no positive twin.
  constexpr Integer kLowest = std::numeric_limits<Integer>::min();
  Integer value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const Integer digit = static_cast<Integer>(*text - '0');
    if (value < (kLowest + digit) / 10) {
      value = kLowest;  // past the range: keep the limit, read no further
      break;
    }
    value = static_cast<Integer>(value * 10 - digit);
  }
  if (negative) return value;
  return value == kLowest ? std::numeric_limits<Integer>::max() : static_cast<Integer>(-value);
}

}  // namespace

int32_t ParseInt(const char* text) {
  return ParseDecimal<int32_t>(text);
}
int32_t ParseInt(const std::string& text) {
  return ParseInt(text.c_str());
}
int64_t ParseInt64(const char* text) {
  return ParseDecimal<int64_t>(text);
}
int64_t ParseInt64(const std::string& text) {
  return ParseInt64(text.c_str());
}

std::string FormatDouble(double value) {
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

std::string FormatInt64(int64_t value) {
  return std::to_string(value);
}

}  // namespace Quillmar::Util
