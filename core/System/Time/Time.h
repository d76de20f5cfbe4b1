// The clocks of the core library and conversions of the core timestamp.
//
// All clocks derive from the platform's monotonic tick counter scaled by its time base. The
// wall-clock time (GetNanoseconds) is the wall clock read once, when the time base is set up,
// plus the ticks since then, so it never jumps when the system's time is set.
//
// The core timestamp counts signed 64-bit nanoseconds since 2000-01-01 00:00:00 UTC.
//
// Threads: every function may be called from any thread. The time base is set up by the first
// clock call (normally during start-up, before other threads run); a race there only computes
// the same base twice.
#pragma once

#include <cstdint>

namespace Quillmar::Time {

// Seconds and nanoseconds from 1970-01-01 00:00:00 UTC to 2000-01-01 00:00:00 UTC.
inline constexpr int64_t kPosixEpochOffsetSeconds = 946684800;
inline constexpr int64_t kPosixEpochOffsetNanoseconds = kPosixEpochOffsetSeconds * 1000000000;
inline constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Calendar fields of a moment. Conversions into a timestamp read the first seven.
struct CalendarFields {
  int32_t year = 0;         // full year, e.g. 2000
  int32_t month = 0;        // 1-12
  int32_t day = 0;          // 1-31
  int32_t hour = 0;         // 0-23
  int32_t minute = 0;       // 0-59
  int32_t second = 0;       // 0-60
  int32_t nanoseconds = 0;  // 0-999,999,999
  int32_t weekday = 0;      // 0 = Sunday
  int32_t dayOfYear = 0;    // 0-365
};

// Reads the time base, the tick count and the wall clock now. Every clock below calls it first
// when the base is not set yet; calling it again sets a new base.
void Init();

// The core timestamp now: the wall clock at Init plus the nanoseconds ticked since then.
int64_t GetNanoseconds();
// Nanoseconds of the monotonic clock (since boot on Linux).
uint64_t GetMonotonicNanoseconds2();
// Microseconds of the monotonic clock.
uint64_t GetMicroseconds();
// Milliseconds of the monotonic clock, low 32 bits: wraps after about 49.7 days; compare two
// readings with TickDelta.
uint32_t GetMilliseconds();
// Whole seconds of the monotonic clock, low 32 bits.
uint32_t GetMonotonicSeconds();
// The same whole seconds as GetMonotonicSeconds, under the name some callers use.
uint32_t GetMonotonicNanoseconds();
// The given ticks in nanoseconds.
uint64_t TicksToNanoseconds(uint64_t ticks);
uint64_t GetTicksPerSecond();
// The raw tick counter.
uint64_t GetTicks();
// second - first of two wrapping 32-bit counters (such as GetMilliseconds), modulo 2^32: the
// true distance also when the counter wrapped between the two readings.
uint32_t TickDelta(uint32_t first, uint32_t second);

// Breaks a timestamp into UTC calendar fields. The nanoseconds are the remainder made
// non-negative; the seconds since 1970 are clamped to the signed 32-bit range first. A null
// `fields` does nothing.
void ToUTCFields(int64_t timestamp, CalendarFields* fields);
// The timestamp of the UTC calendar time of the first six fields, plus the nanoseconds field.
// Fields out of their range carry over (month 13 is January of the next year). A result out of
// the timestamp's range saturates at its minimum or maximum.
int64_t FieldsToTimestamp(const CalendarFields& fields);

// Local time minus UTC now, in nanoseconds.
int64_t GetLocalOffset();
// timestamp + GetLocalOffset().
int64_t ToLocal(int64_t timestamp);
// The current UTC hour and minute placed on 2000-01-01 (seconds and nanoseconds 0).
int64_t TimeOfDayOnReferenceDay();

// Parses an HTTP date in any of its three forms:
//   "Sun, 06 Nov 1994 08:49:37 GMT"   (RFC 1123)
//   "Sunday, 06-Nov-94 08:49:37 GMT"  (RFC 850; two-digit years below 69 are 20xx)
//   "Sun Nov  6 08:49:37 1994"        (asctime)
// Answers the core timestamp, or 0 when the text is null, too short for its form, or names no
// month. The text is outside input: nothing is read past its end.
int64_t ParseHTTPDate(const char* text);

// Parses "hour:minute" and answers that time of day on 2000-01-01 (seconds and nanoseconds 0);
// 0 when the text is null or does not hold both numbers.
int64_t ParseHourMinute(const char* text);

// Forgets the time base, so that the next clock call sets it up from the clocks installed now.
// For tests that install a fake platform clock; call it while no other thread reads a clock.
void ResetForTesting();

}  // namespace Quillmar::Time
