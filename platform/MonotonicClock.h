// The processor's monotonic tick counter, its time base, and sleeping against it.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// MonotonicClock is the one source of monotonic time of the process: a tick counter that
// starts at an arbitrary point (boot on Linux), never goes back and never jumps with the wall
// clock. Ticks scale to nanoseconds by the time base numer / denom. The clock also sleeps,
// so that a fake clock can let time pass without waiting.
//
// The system clock is process-wide and owned by the platform layer; every method may be called
// from any thread.
class MonotonicClock {
 public:
  // Nanoseconds per tick = numer / denom.
  struct TimeBase {
    uint32_t numer = 1;
    uint32_t denom = 1;
  };

  virtual ~MonotonicClock() = default;

  virtual uint64_t Ticks() = 0;
  virtual TimeBase GetTimeBase() = 0;
  // Blocks the calling thread for at least the given time; restarts after signals.
  virtual void SleepMicroseconds(uint64_t microseconds) = 0;
  // Gives the processor to another ready thread.
  virtual void Yield() = 0;
  // Where a wait of `microseconds` from now ends on the system's CLOCK_MONOTONIC, for the calls
  // that block until such a deadline (sem_clockwait, pthread_mutex_clocklock, ...). False when
  // time passes only by sleeping on this clock (a fake): a bounded wait then tries, sleeps on the
  // clock and tries again, so that its time-out runs out at once.
  virtual bool BlockingDeadline(uint64_t microseconds, timespec* deadline) = 0;
};

// The clock in use: the system's, or the one a test installed.
MonotonicClock& GetMonotonicClock();

// Puts `clock` in place of the system clock (nullptr puts the system clock back) and answers
// the clock that was installed before (nullptr for the system's). The caller keeps ownership
// and keeps the clock alive while it is installed. Install before other threads read the clock.
MonotonicClock* SetMonotonicClockForTesting(MonotonicClock* clock);

// A clock for tests: time moves only when the test advances it or when code sleeps on it (a
// sleep returns at once, after advancing the clock by the time asked for). Every sleep and
// yield is recorded. Any thread may read, advance and sleep on it.
class FakeMonotonicClock final : public MonotonicClock {
 public:
  explicit FakeMonotonicClock(uint64_t startTicks = 0, TimeBase base = {});

  uint64_t Ticks() override { return m_ticks.load(std::memory_order_acquire); }
  TimeBase GetTimeBase() override { return m_base; }
  void SleepMicroseconds(uint64_t microseconds) override;
  void Yield() override { m_yields.fetch_add(1, std::memory_order_relaxed); }
  bool BlockingDeadline(uint64_t, timespec*) override { return false; }

  void SetTicks(uint64_t ticks) { m_ticks.store(ticks, std::memory_order_release); }
  void AdvanceTicks(uint64_t ticks) { m_ticks.fetch_add(ticks, std::memory_order_acq_rel); }
  // Advances by the ticks nearest to the given nanoseconds under the time base.
  void AdvanceNanoseconds(uint64_t nanoseconds);
  void AdvanceMilliseconds(uint64_t milliseconds) { AdvanceNanoseconds(milliseconds * 1000000); }

  std::vector<uint64_t> SleptMicroseconds() const;
  int Yields() const { return m_yields.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> m_ticks;
  TimeBase m_base;
  mutable std::mutex m_sleepsMutex;
  std::vector<uint64_t> m_sleeps;  // guarded by m_sleepsMutex
  std::atomic<int> m_yields{0};
};

using ScopedMonotonicClockForTesting =
    ScopedServiceForTesting<MonotonicClock, &SetMonotonicClockForTesting>;

}  // namespace Quillmar::Platform
