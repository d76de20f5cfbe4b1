#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/System/Time/Random.h"
#include "core/System/Time/RateMeter.h"
#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar {
namespace {

// A fake monotonic clock in nanosecond ticks, at 10 s after boot so that no sample time is 0.
class FakeTicks : public ::testing::Test {
 protected:
  FakeTicks() { Time::ResetForTesting(); }
  ~FakeTicks() override { Time::ResetForTesting(); }

  Platform::FakeMonotonicClock m_clock{uint64_t{10000} * 1000000};
  Platform::ScopedMonotonicClockForTesting m_install{&m_clock};
};

TEST(RandomTest, TheSequenceTakesTheHighHalvesOfTwoSteps) {
  Util::SeedRandomForTesting(1);
  EXPECT_EQ(Util::Random(), 0x41c6967eu);
  EXPECT_EQ(Util::Random(), 0x2781c46bu);
}

TEST(RandomTest, ProcessesStartedOnTheSameMillisecondDrawDifferentNumbers) {
  // Each child's first call seeds its sequence; both see the same millisecond clock.
  auto firstNumberOfAChild = [](uint32_t* number) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Platform::FakeMonotonicClock clock(uint64_t{1234} * 1000000);
      Platform::SetMonotonicClockForTesting(&clock);
      Time::ResetForTesting();
      const uint32_t value = Util::Random();
      _exit(write(fds[1], &value, sizeof value) == sizeof value ? 0 : 1);
    }
    close(fds[1]);
    ASSERT_EQ(read(fds[0], number, sizeof *number), static_cast<ssize_t>(sizeof *number));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  };
  uint32_t first = 0;
  uint32_t second = 0;
  firstNumberOfAChild(&first);
  firstNumberOfAChild(&second);
  EXPECT_NE(first, second);
}

class RateMeterTest : public FakeTicks {
 protected:
  struct Report {
    uint64_t user;
    uint64_t other;
    uint64_t total;
    int64_t rate;
  };

  RateMeterTest() {
    m_meter.Init();
    m_meter.SetCallback([this](uint64_t user, uint64_t other, uint64_t total, int64_t rate) {
      m_reports.push_back({user, other, total, rate});
    });
  }
  ~RateMeterTest() override { Util::RateMeter::SetThrottle(true); }

  void After(uint64_t milliseconds, uint64_t bytes) {
    m_clock.AdvanceMilliseconds(milliseconds);
    m_meter.AddBytes(bytes);
  }

  Util::RateMeter m_meter;
  std::vector<Report> m_reports;
};

TEST_F(RateMeterTest, RateRunsBetweenFinishedSamples) {
  m_meter.Start();       // sample {0, t}
  After(2000, 1000000);  // sample {1,000,000, t + 2000}
  After(500, 7);         // the current sample, left out
  EXPECT_EQ(m_meter.GetRate(), 500000);
}

TEST_F(RateMeterTest, SamplesCloserThan101MillisecondsOnlyCount) {
  m_meter.Start();
  After(1000, 1000);
  After(100, 5000);  // too close: counted, no sample
  After(1, 0);       // 101 ms after the last sample: a new one
  After(200, 0);
  EXPECT_EQ(m_meter.GetRate(), (6000 - 0) / 1101 * 1000);
}

TEST_F(RateMeterTest, OneFinishedSampleMeasuresFromTheReportMark) {
  m_meter.Start();   // the mark and sample {0, t}
  After(400, 2000);  // the current sample {2000, t + 400}
  EXPECT_EQ(m_meter.GetRate(), 2000 / 400 * 1000);
}

TEST_F(RateMeterTest, NoRateWithoutAmountOrSamples) {
  EXPECT_EQ(m_meter.GetRate(), 0);
  m_meter.Start();
  EXPECT_EQ(m_meter.GetRate(), 0);  // only the current sample
  After(500, 0);
  After(500, 0);
  EXPECT_EQ(m_meter.GetRate(), 0);  // nothing counted
}

TEST_F(RateMeterTest, TheRingKeepsTheLast51Samples) {
  m_meter.Start();
  for (int i = 1; i <= 60; ++i) After(200, i <= 40 ? 10000 : 100000);
  // 61 samples were taken; the ring holds the last 51, the 61st is still filling. The 50
  // finished ones (the 11th to the 60th) span 49 steps: steps 11-40 at 10,000 each and
  // 41-59 at 100,000 each.
  EXPECT_EQ(m_meter.GetRate(), (30 * 10000 + 19 * 100000) / (49 * 200) * 1000);
}

TEST_F(RateMeterTest, ReportsOnlyWhenEnabledAndAfterTheThrottle) {
  m_meter.SetUserValue(0x100000002ull);
  After(200, 10);
  After(6000, 10);
  EXPECT_TRUE(m_reports.empty());  // not started

  m_meter.Start();
  After(4800, 10);
  m_meter.AddOther(3);
  EXPECT_TRUE(m_reports.empty());  // 4800 ms after the mark
  After(200, 10);
  ASSERT_EQ(m_reports.size(), 1u);
  EXPECT_EQ(m_reports[0].user, 0x100000002ull);
  EXPECT_EQ(m_reports[0].other, 3u);
  EXPECT_EQ(m_reports[0].total, 40u);
  EXPECT_EQ(m_reports[0].rate, m_meter.GetRate());

  m_meter.MarkReported();
  After(200, 10);
  EXPECT_EQ(m_reports.size(), 1u);
  Util::RateMeter::SetThrottle(false);
  m_meter.AddOther(1);
  EXPECT_EQ(m_reports.size(), 2u);
}

TEST_F(RateMeterTest, InitForgetsEverything) {
  m_meter.Start();
  After(300, 100);
  After(300, 100);
  m_meter.Init();
  EXPECT_EQ(m_meter.GetRate(), 0);
  Util::RateMeter::SetThrottle(false);
  After(6000, 1);
  EXPECT_TRUE(m_reports.empty());  // disabled, callback gone
}

TEST(RandomInRange, StaysInTheHalfOpenRange) {
  std::srand(1);
  bool sawLow = false, sawTop = false;
  for (int i = 0; i < 2000; ++i) {
    const int value = Util::RandomInRange(-3, 4);
    ASSERT_GE(value, -3);
    ASSERT_LT(value, 4);
    sawLow |= value == -3;
    sawTop |= value == 3;
  }
  EXPECT_TRUE(sawLow && sawTop);
  EXPECT_EQ(Util::RandomInRange(5, 5), 5) << "an empty range must not divide by zero";
  EXPECT_EQ(Util::RandomInRange(5, 2), 5);
}

}  // namespace
}  // namespace Quillmar
