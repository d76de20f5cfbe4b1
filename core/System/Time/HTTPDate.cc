// The three date forms of HTTP headers.
//
//   RFC 1123  "Sun, 06 Nov 1994 08:49:37 GMT"   fourth character ','
//             day at 5, month at 8, year at 12, time at 17
//   asctime   "Sun Nov  6 08:49:37 1994"        fourth character ' '
//             month at 4, day at 8, time at 11, year at 20
//   RFC 850   "Sunday, 06-Nov-94 08:49:37 GMT"  anything else; from the first ',' on exactly
//             24 characters: day at +2, month at +5, year at +9, time at +12
//
// "time" is "hh:mm:ss". A year whose third character is not a digit has two digits: below 69
// it lies in 2000-2068, else in 1969-1999. The zone is not read; HTTP dates are always GMT.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/System/Time/DecimalScan.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Time {
namespace {

struct Layout {
  size_t day;
  size_t month;
  size_t year;
  size_t time;
  size_t minLength;  // the text must reach this far for every field to lie inside it
};

constexpr Layout kRfc1123{.day = 5, .month = 8, .year = 12, .time = 17, .minLength = 25};
constexpr Layout kAsctime{.day = 8, .month = 4, .year = 20, .time = 11, .minLength = 22};
// Relative to the comma.
constexpr Layout kRfc850{.day = 2, .month = 5, .year = 9, .time = 12, .minLength = 24};
constexpr size_t kRfc850Length = 24;

// Months count from 1; 0 when the three characters name none.
int MonthFromName(std::string_view name) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (strncasecmp(name.data(), kMonths[i], 3) == 0) return i + 1;
  }
  return 0;
}

int32_t NumberAt(std::string_view text, size_t offset) {
  // The text ends in a NUL, so the scan stops at its end at the latest.
  const char* cursor = text.data() + offset;
  int32_t value = 0;
  Detail::ScanDecimal(cursor, value);
  return value;
}

int64_t ParseFields(std::string_view text, const Layout& layout) {
  if (text.size() < layout.minLength) return 0;
  CalendarFields fields;
  fields.month = MonthFromName(text.substr(layout.month, 3));
  if (fields.month == 0) return 0;
  fields.day = NumberAt(text, layout.day);
  fields.year = NumberAt(text, layout.year);
  fields.hour = NumberAt(text, layout.time);
  fields.minute = NumberAt(text, layout.time + 3);
  fields.second = NumberAt(text, layout.time + 6);
  const bool fourDigitYear = layout.year + 2 < text.size() &&
                             std::isdigit(static_cast<unsigned char>(text[layout.year + 2]));
  if (!fourDigitYear) {
    const int64_t year = int64_t{fields.year} + (fields.year < 69 ? 2000 : 1900);
    fields.year =
        static_cast<int32_t>(std::min<int64_t>(year, std::numeric_limits<int32_t>::max()));
  }
  return FieldsToTimestamp(fields);
}

}  // namespace

int64_t ParseHTTPDate(const char* text) {
  if (text == nullptr) return 0;
  const std::string_view whole(text);
  if (whole.size() < 4) return 0;
  if (whole[3] == ',') return ParseFields(whole, kRfc1123);
  if (whole[3] == ' ') return ParseFields(whole, kAsctime);
  const size_t comma = whole.find(',');
  if (comma == std::string_view::npos || whole.size() - comma != kRfc850Length) return 0;
  return ParseFields(whole.substr(comma), kRfc850);
}

}  // namespace Quillmar::Time
