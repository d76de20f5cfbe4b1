// The millisecond sleep on the platform's monotonic clock.
#include "core/System/Thread/Sleep.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar {
namespace {

// A fake monotonic clock in nanosecond ticks, at 10 s after boot.
class SleepTest : public ::testing::Test {
 protected:
  SleepTest() { Time::ResetForTesting(); }
  ~SleepTest() override { Time::ResetForTesting(); }

  Platform::FakeMonotonicClock m_clock{uint64_t{10000} * 1000000};
  Platform::ScopedMonotonicClockForTesting m_install{&m_clock};
};

TEST_F(SleepTest, SleepsInSlicesThatFitThe32BitSystemSleep) {
  struct Case {
    uint32_t milliseconds;
    std::vector<uint64_t> slices;  // microseconds
  };
  const Case cases[] = {
      {1, {1000}},
      {3999999, {3999999000}},
      {4000000, {4000000000}},
      {4000001, {4000000000, 1000}},
      {8000002, {4000000000, 4000000000, 2000}},
  };
  for (const Case& c : cases) {
    Platform::FakeMonotonicClock clock;
    Platform::ScopedMonotonicClockForTesting install(&clock);
    EXPECT_EQ(Thread::Sleep(c.milliseconds), 1);
    EXPECT_EQ(clock.SleptMicroseconds(), c.slices) << c.milliseconds;
    EXPECT_EQ(clock.Yields(), 0);
  }
}

TEST_F(SleepTest, ZeroYields) {
  EXPECT_EQ(Thread::Sleep(0), 1);
  EXPECT_TRUE(m_clock.SleptMicroseconds().empty());
  EXPECT_EQ(m_clock.Yields(), 1);
}

TEST_F(SleepTest, TimePassesOnTheMillisecondClock) {
  const uint32_t before = Time::GetMilliseconds();
  Thread::Sleep(250);
  EXPECT_EQ(Time::TickDelta(before, Time::GetMilliseconds()), 250u);
}

}  // namespace
}  // namespace Quillmar
