// Calendar conversion of the core timestamp, in proleptic Gregorian UTC.
#include <limits>

#include "core/System/Time/DecimalScan.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Time {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given civil date (month 1-12). Works on 400-year eras so that
// it holds for every year an int32 can name.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int64_t year;
  int32_t month;
  int32_t day;
};

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int32_t day = static_cast<int32_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int32_t month = static_cast<int32_t>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// The time of day on 2000-01-01; saturates like FieldsToTimestamp for hours out of range.
int64_t TimeOfDayOnReferenceDay(int32_t hour, int32_t minute) {
  CalendarFields fields;
  fields.year = 2000;
  fields.month = 1;
  fields.day = 1;
  fields.hour = hour;
  fields.minute = minute;
  return FieldsToTimestamp(fields);
}

}  // namespace

void ToUTCFields(int64_t timestamp, CalendarFields* fields) {
  if (fields == nullptr) return;
  int64_t nanoseconds = timestamp % kNanosecondsPerSecond;
  if (nanoseconds < 0) nanoseconds += kNanosecondsPerSecond;
  int64_t unixSeconds = FloorDiv(timestamp, kNanosecondsPerSecond) + kPosixEpochOffsetSeconds;
  if (unixSeconds > std::numeric_limits<int32_t>::max()) {
    unixSeconds = std::numeric_limits<int32_t>::max();
  } else if (unixSeconds < std::numeric_limits<int32_t>::min()) {
    unixSeconds = std::numeric_limits<int32_t>::min();
  }
  const int64_t days = FloorDiv(unixSeconds, kSecondsPerDay);
  const int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);

  fields->year = static_cast<int32_t>(date.year);
  fields->month = date.month;
  fields->day = date.day;
  fields->hour = static_cast<int32_t>(secondOfDay / 3600);
  fields->minute = static_cast<int32_t>(secondOfDay / 60 % 60);
  fields->second = static_cast<int32_t>(secondOfDay % 60);
  fields->nanoseconds = static_cast<int32_t>(nanoseconds);
  // 1970-01-01 was a Thursday.
  fields->weekday = static_cast<int32_t>(((days % 7) + 11) % 7);
  fields->dayOfYear = static_cast<int32_t>(days - DaysFromCivil(date.year, 1, 1));
}

int64_t FieldsToTimestamp(const CalendarFields& fields) {
  // Carry months over into years first; days, hours, minutes and seconds carry by arithmetic.
  const int64_t monthIndex = static_cast<int64_t>(fields.month) - 1;
  const int64_t year = fields.year + FloorDiv(monthIndex, 12);
  const int64_t month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;
  const int64_t days = DaysFromCivil(year, month, 1) + fields.day - 1;
  // Every term is far inside int64 for int32 fields; only the step to nanoseconds can leave it.
  const int64_t unixSeconds = days * kSecondsPerDay + int64_t{fields.hour} * 3600 +
                              int64_t{fields.minute} * 60 + fields.second;
  const int64_t seconds = unixSeconds - kPosixEpochOffsetSeconds;
  int64_t result = 0;
  if (__builtin_mul_overflow(seconds, kNanosecondsPerSecond, &result) ||
      __builtin_add_overflow(result, int64_t{fields.nanoseconds}, &result)) {
    return seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return result;
}

int64_t TimeOfDayOnReferenceDay() {
  CalendarFields now;
  ToUTCFields(GetNanoseconds(), &now);
  return TimeOfDayOnReferenceDay(now.hour, now.minute);
}

int64_t ParseHourMinute(const char* text) {
  if (text == nullptr) return 0;
  const char* cursor = text;
  int32_t hour = 0;
  int32_t minute = 0;
  if (!Detail::ScanDecimal(cursor, hour) || *cursor++ != ':' ||
      !Detail::ScanDecimal(cursor, minute)) {
    return 0;
  }
  return TimeOfDayOnReferenceDay(hour, minute);
}

}  // namespace Quillmar::Time
