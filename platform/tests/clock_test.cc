/*
 * Checks the system's monotonic and wall clocks against real time, and the fakes against exact
 * numbers. The scoped installers must put the system clock back when they go out of scope, which
 * is checked by comparing addresses.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/MonotonicClock.h"
#include "platform/WallClock.h"

namespace Quillmar::Platform {
namespace {

TEST(SystemMonotonicClockTest, RunsForwardAndSleeps) {
  MonotonicClock& clock = GetMonotonicClock();
  const MonotonicClock::TimeBase base = clock.GetTimeBase();
  ASSERT_NE(base.numer, 0u);
  ASSERT_NE(base.denom, 0u);
  const uint64_t before = clock.Ticks();
  clock.SleepMicroseconds(2000);
  clock.Yield();
  const uint64_t after = clock.Ticks();
  // Ticks times numer / denom gives nanoseconds, so a sleep of 2000 microseconds must show at
  // least 2,000,000.
  EXPECT_GE((after - before) * base.numer / base.denom, 2000000u);
}

TEST(SystemWallClockTest, AgreesWithTheCalendarTime) {
  const int64_t now = GetWallClock().NowUnixNanoseconds();
  const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  // The two clocks are read one after the other, so a second may turn over in between.
  EXPECT_LE(std::abs(now / 1000000000 - seconds), 1);
}

TEST(SystemWallClockTest, LocalOffsetFollowsTheZone) {
  // A zone with a fixed offset and no daylight saving: local = UTC + 3 h.
  const char* saved = getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  // POSIX zone strings count hours west of UTC as positive, so -3 means three hours east, or 10800
  // seconds.
  setenv("TZ", "QMT-3", 1);
  tzset();
  EXPECT_EQ(GetWallClock().LocalOffsetSeconds(1000000000), 3 * 3600);
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(FakeMonotonicClockTest, InstallsAndPutsTheSystemClockBack) {
  MonotonicClock* system = &GetMonotonicClock();
  FakeMonotonicClock fake(7);
  {
    ScopedMonotonicClockForTesting install(&fake);
    EXPECT_EQ(&GetMonotonicClock(), &fake);
    EXPECT_EQ(GetMonotonicClock().Ticks(), 7u);
  }
  EXPECT_EQ(&GetMonotonicClock(), system);
}

TEST(FakeMonotonicClockTest, SleepsAdvanceTimeUnderTheTimeBase) {
  FakeMonotonicClock fake(0, {125, 3});  // 41.67 ns per tick
  // 1,000,000 ns * 3 / 125 = 24,000 ticks.
  fake.SleepMicroseconds(1000);          // 1 ms = 24,000 ticks
  EXPECT_EQ(fake.Ticks(), 24000u);
  // A sleep of 4,000,000,000 ms, the longest slice a millisecond sleep takes.
  fake.SleepMicroseconds(uint64_t{4000000000} * 1000);
  // The sleep is 4 * 10^15 ns; multiplied by 3 it still fits in 64 bits, and the result of 9.6 *
  // 10^13 ticks would not fit in 32.
  EXPECT_EQ(fake.Ticks(), 24000u + uint64_t{4000000000} * 24000);
  fake.Yield();
  EXPECT_EQ(fake.SleptMicroseconds(), (std::vector<uint64_t>{1000, uint64_t{4000000000} * 1000}));
  EXPECT_EQ(fake.Yields(), 1);
}

TEST(FakeWallClockTest, InstallsAndPutsTheSystemClockBack) {
  WallClock* system = &GetWallClock();
  FakeWallClock fake(5, -3600);
  {
    ScopedWallClockForTesting install(&fake);
    EXPECT_EQ(GetWallClock().NowUnixNanoseconds(), 5);
    EXPECT_EQ(GetWallClock().LocalOffsetSeconds(0), -3600);
  }
  EXPECT_EQ(&GetWallClock(), system);
}

}  // namespace
}  // namespace Quillmar::Platform
