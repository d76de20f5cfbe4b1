/*
 * Checks the calendar conversions, the HTTP date and hour:minute parsers, tick differences and the
 * clocks. The conversion and parser tests are pure: they compare answers with timestamps worked
 * out by hand or by FieldsToTimestamp. The clock tests derive from a fixture that installs fake
 * tick and wall clocks, set them to chosen values and then read the public functions. The time
 * base is process-wide state, so the fixture resets it around each test, and a wall time must be
 * set before the first clock call that reads it.
 */
#include "core/System/Time/Time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/MonotonicClock.h"
#include "platform/WallClock.h"

namespace Quillmar::Time {
namespace {

constexpr int64_t kSecond = kNanosecondsPerSecond;
// 1994-11-06 08:49:37 UTC, the example date of the HTTP forms: 784,111,777 s after 1970.
constexpr int64_t kExampleDate = (784111777 - kPosixEpochOffsetSeconds) * kSecond;

// Leaves weekday and dayOfYear at 0. Conversions into a timestamp ignore both, and tests that
// check them keep the expected values separately.
CalendarFields Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int nanoseconds = 0) {
  CalendarFields fields;
  fields.year = year;
  fields.month = month;
  fields.day = day;
  fields.hour = hour;
  fields.minute = minute;
  fields.second = second;
  fields.nanoseconds = nanoseconds;
  return fields;
}

// Installs fake monotonic and wall clocks and sets the time base up anew from them.
class FakeClocks : public ::testing::Test {
 protected:
  // By default a tick is one nanosecond and the counter starts at 1000. The reset in the body runs
  // after the members have installed the fakes, so the next clock call builds its base from them.
  explicit FakeClocks(Platform::MonotonicClock::TimeBase base = {1, 1})
      : m_ticks(1000, base), m_wall(0) {
    ResetForTesting();
  }
  // Drops the base built from the fakes, so that a later test does not go on counting from it.
  ~FakeClocks() override { ResetForTesting(); }

  Platform::FakeMonotonicClock m_ticks;
  Platform::FakeWallClock m_wall;
  // The installers follow the clocks they point to, so they are built after them and removed
  // before them.
  Platform::ScopedMonotonicClockForTesting m_installTicks{&m_ticks};
  Platform::ScopedWallClockForTesting m_installWall{&m_wall};
};

TEST(CalendarTest, ReferenceDayIsTimestampZero) {
  EXPECT_EQ(FieldsToTimestamp(Fields(2000, 1, 1)), 0);
  CalendarFields fields;
  ToUTCFields(0, &fields);
  EXPECT_EQ(fields.year, 2000);
  EXPECT_EQ(fields.month, 1);
  EXPECT_EQ(fields.day, 1);
  EXPECT_EQ(fields.hour, 0);
  EXPECT_EQ(fields.nanoseconds, 0);
  // 2000-01-01 was a Saturday, and weekdays count from Sunday as 0.
  EXPECT_EQ(fields.weekday, 6);
  EXPECT_EQ(fields.dayOfYear, 0);
}

TEST(CalendarTest, FieldsOfKnownMoments) {
  struct Case {
    int64_t timestamp;
    CalendarFields expected;
    int weekday;
    int dayOfYear;
  };
  // The rows hold a date before 2000, a borrow across zero, a leap day, the start of 1970 and the
  // last day of a leap year. For -1 the split is second -1 plus 999,999,999 ns, which lands in the
  // last second of 1999. Day of year counts from 0, so December 31 of the leap year 2000 is 365.
  const Case cases[] = {
      {kExampleDate, Fields(1994, 11, 6, 8, 49, 37), 0, 309},
      // Just before the reference day: the remainder is made non-negative.
      {-1, Fields(1999, 12, 31, 23, 59, 59, 999999999), 5, 364},
      {(1709164800 - kPosixEpochOffsetSeconds) * kSecond + 5, Fields(2024, 2, 29, 0, 0, 0, 5), 4,
       59},
      {(-kPosixEpochOffsetSeconds) * kSecond, Fields(1970, 1, 1), 4, 0},
      {int64_t{365} * 86400 * kSecond, Fields(2000, 12, 31), 0, 365},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    CalendarFields fields;
    ToUTCFields(c.timestamp, &fields);
    EXPECT_EQ(fields.year, c.expected.year);
    EXPECT_EQ(fields.month, c.expected.month);
    EXPECT_EQ(fields.day, c.expected.day);
    EXPECT_EQ(fields.hour, c.expected.hour);
    EXPECT_EQ(fields.minute, c.expected.minute);
    EXPECT_EQ(fields.second, c.expected.second);
    EXPECT_EQ(fields.nanoseconds, c.expected.nanoseconds);
    EXPECT_EQ(fields.weekday, c.weekday);
    EXPECT_EQ(fields.dayOfYear, c.dayOfYear);
    // Converting back must give the exact timestamp, so each row tests both directions.
    EXPECT_EQ(FieldsToTimestamp(fields), c.timestamp);
  }
}

TEST(CalendarTest, SecondsBeyondThe32BitRangeAreClamped) {
  CalendarFields late;
  // The largest timestamp lies some 292 years after 2000, but its seconds are clamped to 2^31 - 1
  // after 1970, which is 2038-01-19 03:14:07. The nanoseconds are not part of the clamp, so the
  // check below leaves them out.
  ToUTCFields(std::numeric_limits<int64_t>::max(), &late);
  EXPECT_EQ(FieldsToTimestamp(
                Fields(late.year, late.month, late.day, late.hour, late.minute, late.second)),
            (int64_t{std::numeric_limits<int32_t>::max()} - kPosixEpochOffsetSeconds) * kSecond);
  CalendarFields early;
  ToUTCFields(std::numeric_limits<int64_t>::min(), &early);
  // The lower clamp, -2^31 seconds from 1970, falls on 1901-12-13.
  EXPECT_EQ(early.year, 1901);
  EXPECT_EQ(early.month, 12);
  EXPECT_EQ(early.day, 13);
  ToUTCFields(0, nullptr);  // does nothing
}

TEST(CalendarTest, FieldsOutOfRangeCarryOver) {
  EXPECT_EQ(FieldsToTimestamp(Fields(1999, 13, 1)), 0);
  // Month 0 is the December before, as month 13 is the January after; day 32 and second -1 carry
  // in the same way.
  EXPECT_EQ(FieldsToTimestamp(Fields(2000, 0, 1)), FieldsToTimestamp(Fields(1999, 12, 1)));
  EXPECT_EQ(FieldsToTimestamp(Fields(2000, 1, 32)), FieldsToTimestamp(Fields(2000, 2, 1)));
  EXPECT_EQ(FieldsToTimestamp(Fields(2000, 1, 1, 0, 0, -1)), -kSecond);
}

TEST(CalendarTest, TimestampsOutOfRangeSaturate) {
  // Signed 64-bit nanoseconds reach about 292 years to either side of 2000, so both years lie far
  // outside.
  EXPECT_EQ(FieldsToTimestamp(Fields(9999, 1, 1)), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(FieldsToTimestamp(Fields(-9999, 1, 1)), std::numeric_limits<int64_t>::min());
  // Here the months alone carry some 179 million years onto a year already at its 32-bit maximum,
  // so the sum must be formed in a wider type.
  EXPECT_EQ(FieldsToTimestamp(Fields(std::numeric_limits<int32_t>::max(),
                                     std::numeric_limits<int32_t>::max(), 1)),
            std::numeric_limits<int64_t>::max());
}

TEST(HTTPDateTest, TheThreeFormsGiveTheSameTimestamp) {
  EXPECT_EQ(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), kExampleDate);
  EXPECT_EQ(ParseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"), kExampleDate);
  EXPECT_EQ(ParseHTTPDate("Sun Nov  6 08:49:37 1994"), kExampleDate);
}

TEST(HTTPDateTest, Variants) {
  struct Case {
    const char* text;
    CalendarFields expected;
  };
  // Two-digit years turn at 69: 68 is 2068 and 69 is 1969. Month names match in any of the letter
  // cases shown, second 60 carries into March 1, and the asctime form accepts text after the year.
  // The weekday name is not checked against the date: 2068-01-01 is a Sunday, yet "Thursday"
  // passes.
  const Case cases[] = {
      {"Thursday, 01-Jan-68 00:00:00 GMT", Fields(2068, 1, 1)},
      {"Wednesday, 01-Jan-69 00:00:00 GMT", Fields(1969, 1, 1)},
      {"mon, 29 FEB 2016 23:59:60 GMT", Fields(2016, 2, 29, 23, 59, 60)},
      {"Fri Dec 31 23:59:59 1999", Fields(1999, 12, 31, 23, 59, 59)},
      {"Tue Jan 19 03:14:08 2038 and more", Fields(2038, 1, 19, 3, 14, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHTTPDate(c.text), FieldsToTimestamp(c.expected));
  }
}

TEST(HTTPDateTest, TextsThatAreNoDateAnswerZero) {
  // The RFC 850 form must have its exact length, so one trailing blank is refused. The answer 0 is
  // also the timestamp of 2000-01-01, so a caller cannot tell that moment from a failure.
  const char* const texts[] = {
      nullptr,
      "",
      "Sun",
      "Sun, 06 Nov 1994 08:49",           // RFC 1123 cut short
      "Sun Nov  6 08:49",                 // asctime cut short
      "Sunday 06-Nov-94 08:49:37 GMT",    // RFC 850 without a comma
      "Sunday, 06-Nov-94 08:49:37 GMT ",  // RFC 850 one character long
      "Sunday, 06-Nov-94 08:49:37",       // RFC 850 short
      "Sun, 06 Xyz 1994 08:49:37 GMT",    // no month
      "Sun Mon  6 08:49:37 1994",         // no month
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text == nullptr ? "(null)" : text);
    EXPECT_EQ(ParseHTTPDate(text), 0);
  }
}

TEST(HTTPDateTest, ShortTextsAreNotReadPastTheirEnd) {
  // Each prefix sits in a heap block of exactly its size, so a read at a fixed offset beyond
  // its end trips the address sanitizer.
  const std::string full = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string asctime = "Sun Nov  6 08:49:37 1994";
  for (const std::string* date : {&full, &asctime}) {
    for (size_t length = 0; length <= date->size(); ++length) {
      auto text = std::make_unique<char[]>(length + 1);
      std::memcpy(text.get(), date->data(), length);
      text[length] = '\0';
      const int64_t parsed = ParseHTTPDate(text.get());
      // Below 22 characters neither form is complete enough to give a date. For longer prefixes
      // the answer is left open and only the reading within bounds is tested.
      if (length < 22) {
        EXPECT_EQ(parsed, 0) << text.get();
      }
    }
  }
}

TEST(HourMinuteTest, Texts) {
  struct Case {
    const char* text;
    int64_t expected;
  };
  // Neither number is held to a clock's range: 25:61 is 26 h 1 min, and -1:30 is -60 + 30 = -30
  // minutes. Blanks may come before a number but not before the colon.
  const Case cases[] = {
      {"13:45", (13 * 3600 + 45 * 60) * kSecond},
      {" 7: 05", (7 * 3600 + 5 * 60) * kSecond},
      {"0:00", 0},
      {"25:61", (25 * 3600 + 61 * 60) * kSecond},
      {"-1:30", -30 * 60 * kSecond},
      {"99999999999:00", std::numeric_limits<int64_t>::max()},  // saturates
      {"13", 0},
      {"13:", 0},
      {"13 :45", 0},
      {"ab:cd", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    EXPECT_EQ(ParseHourMinute(c.text), c.expected);
  }
}

TEST(TickDeltaTest, DistanceModulo32Bits) {
  struct Case {
    uint32_t first;
    uint32_t second;
    uint32_t expected;
  };
  // From 0xFFFFFFF0 there are 16 steps to the wrap and 16 more to 0x10, so 0x20. The last row is
  // the largest distance, which is also what a second reading one step behind the first would
  // give.
  const Case cases[] = {
      {0xFFFFFFF0u, 0x10u, 0x20u},   {0xFFFFFFFFu, 0u, 1u}, {5, 10, 5}, {7, 7, 0},
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TickDelta(c.first, c.second), c.expected) << c.first << " -> " << c.second;
  }
}

class ClockTest : public FakeClocks {};

TEST_F(ClockTest, WallClockIsReadOnceAndAdvancedByTicks) {
  // The fixture left the base unset, so this value is in place when the first GetNanoseconds reads
  // the wall clock.
  m_wall.SetNowUnixNanoseconds(784111777 * kSecond);
  EXPECT_EQ(GetNanoseconds(), kExampleDate);
  m_ticks.AdvanceNanoseconds(1500);
  // Setting the system's time after start does not move the core clock.
  m_wall.SetNowUnixNanoseconds(0);
  EXPECT_EQ(GetNanoseconds(), kExampleDate + 1500);
}

TEST_F(ClockTest, MonotonicClocksScaleTheTicks) {
  // One tick is 1 ns here. Each coarser clock drops the fraction, and GetMonotonicNanoseconds
  // answers whole seconds in spite of its name.
  m_ticks.SetTicks(3723004005006);  // 1 h 2 min 3 s 4 ms 5 us 6 ns
  EXPECT_EQ(GetTicks(), 3723004005006u);
  EXPECT_EQ(GetMonotonicNanoseconds2(), 3723004005006u);
  EXPECT_EQ(GetMicroseconds(), 3723004005u);
  EXPECT_EQ(GetMilliseconds(), 3723004u);
  EXPECT_EQ(GetMonotonicSeconds(), 3723u);
  EXPECT_EQ(GetMonotonicNanoseconds(), 3723u);
  EXPECT_EQ(GetTicksPerSecond(), 1000000000u);
  EXPECT_EQ(TicksToNanoseconds(42), 42u);
}

TEST_F(ClockTest, MillisecondsKeepTheLow32Bits) {
  // 2^32 ms plus 5 ms leaves 5 in the low 32 bits.
  m_ticks.SetTicks((uint64_t{1} << 32) * 1000000 + 5000000);
  EXPECT_EQ(GetMilliseconds(), 5u);
  const uint32_t before = GetMilliseconds();
  // Sixteen milliseconds before the wrap. After 32 more the reading is 16, smaller than the first,
  // and TickDelta must still give 32.
  m_ticks.SetTicks((uint64_t{1} << 32) * 1000000 - 16 * 1000000);
  const uint32_t wrapped = GetMilliseconds();
  m_ticks.AdvanceMilliseconds(32);
  EXPECT_EQ(TickDelta(wrapped, GetMilliseconds()), 32u);
  EXPECT_EQ(before, 5u);
}

TEST_F(ClockTest, LocalOffsetComesFromTheZoneOfNow) {
  m_wall.SetLocalOffsetSeconds(-5 * 3600);
  EXPECT_EQ(GetLocalOffset(), -5 * 3600 * kSecond);
  EXPECT_EQ(ToLocal(kExampleDate), kExampleDate - 5 * 3600 * kSecond);
}

TEST_F(ClockTest, TimeOfDayIsPlacedOnTheReferenceDay) {
  // 2024-05-06 13:45:31.5 UTC
  m_wall.SetNowUnixNanoseconds(1715003131 * kSecond + kSecond / 2);
  // The 31.5 seconds are dropped, leaving 13:45 on 2000-01-01.
  EXPECT_EQ(TimeOfDayOnReferenceDay(), (13 * 3600 + 45 * 60) * kSecond);
}

// A tick of 125/3 ns, as on processors whose counter does not run at 1 GHz.
class SlowTickClockTest : public FakeClocks {
 protected:
  SlowTickClockTest() : FakeClocks({125, 3}) {}
};

TEST_F(SlowTickClockTest, TimeBaseScalesEveryClock) {
  // 10^9 * 3 / 125 gives 24,000,000 ticks a second; 24 ticks are then 24 * 125 / 3 = 1000 ns.
  EXPECT_EQ(GetTicksPerSecond(), 24000000u);
  m_ticks.SetTicks(24000000u * 90);  // 90 s
  EXPECT_EQ(GetMonotonicSeconds(), 90u);
  EXPECT_EQ(GetMilliseconds(), 90000u);
  EXPECT_EQ(GetMicroseconds(), 90000000u);
  EXPECT_EQ(TicksToNanoseconds(24), 1000u);
  const int64_t before = GetNanoseconds();
  m_ticks.AdvanceTicks(2400);
  // Comparing two readings leaves out the wall time and the tick count at which the base was set:
  // 2400 ticks are 100,000 ns.
  EXPECT_EQ(GetNanoseconds() - before, 100000);
}

TEST(SystemClockTest, ClocksRunForwardTogether) {
  // No fakes are installed here, so the base comes from the real clocks.
  ResetForTesting();
  const int64_t wall = GetNanoseconds();
  const uint64_t monotonic = GetMonotonicNanoseconds2();
  const int64_t laterWall = GetNanoseconds();
  const uint64_t laterMonotonic = GetMonotonicNanoseconds2();
  // Equal readings are allowed, since two calls may fall within one tick.
  EXPECT_GE(laterWall, wall);
  EXPECT_GE(laterMonotonic, monotonic);
  // The core clock sits after 2020 and before 2100.
  EXPECT_GT(wall, int64_t{20} * 365 * 86400 * kSecond);
  // The 64-bit type matters: 100 * 365 * 86400 is 3,153,600,000, too large for a 32-bit int.
  EXPECT_LT(wall, int64_t{100} * 365 * 86400 * kSecond);
}

}  // namespace
}  // namespace Quillmar::Time
