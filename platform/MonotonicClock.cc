#include "platform/MonotonicClock.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace Quillmar::Platform {
namespace {

// CLOCK_MONOTONIC counts nanoseconds since boot and is not moved by changes of the wall
// clock, so one tick is one nanosecond.
class SystemMonotonicClock final : public MonotonicClock {
 public:
  uint64_t Ticks() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  }

  TimeBase GetTimeBase() override { return {1, 1}; }

  void SleepMicroseconds(uint64_t microseconds) override {
    timespec left{};
    left.tv_sec = static_cast<time_t>(microseconds / 1000000);
    left.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  void Yield() override { sched_yield(); }

  bool BlockingDeadline(uint64_t microseconds, timespec* deadline) override {
    clock_gettime(CLOCK_MONOTONIC, deadline);
    // Far beyond any wait (2^32 ms is under 50 days): no overflow of the seconds.
    const uint64_t capped = std::min<uint64_t>(microseconds, uint64_t{1} << 48);
    const uint64_t nanoseconds = static_cast<uint64_t>(deadline->tv_nsec) + capped % 1000000 * 1000;
    deadline->tv_sec += static_cast<time_t>(capped / 1000000 + nanoseconds / 1000000000);
    deadline->tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return true;
  }
};

ServiceSlot<MonotonicClock> g_installed;

}  // namespace

MonotonicClock& GetMonotonicClock() {
  return g_installed.GetOrSystem<SystemMonotonicClock>();
}

MonotonicClock* SetMonotonicClockForTesting(MonotonicClock* clock) {
  return g_installed.Install(clock);
}

FakeMonotonicClock::FakeMonotonicClock(uint64_t startTicks, TimeBase base)
    : m_ticks(startTicks), m_base(base) {}

void FakeMonotonicClock::SleepMicroseconds(uint64_t microseconds) {
  {
    std::lock_guard<std::mutex> lock(m_sleepsMutex);
    m_sleeps.push_back(microseconds);
  }
  AdvanceNanoseconds(microseconds * 1000);
}

std::vector<uint64_t> FakeMonotonicClock::SleptMicroseconds() const {
  std::lock_guard<std::mutex> lock(m_sleepsMutex);
  return m_sleeps;
}

void FakeMonotonicClock::AdvanceNanoseconds(uint64_t nanoseconds) {
  // ticks = ns * denom / numer, in 128 bits so that long sleeps do not overflow.
  const unsigned __int128 ticks =
      (static_cast<unsigned __int128>(nanoseconds) * m_base.denom + m_base.numer / 2) /
      m_base.numer;
  AdvanceTicks(static_cast<uint64_t>(ticks));
}

}  // namespace Quillmar::Platform
