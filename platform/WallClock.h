// The wall clock and the local time zone.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// WallClock reads the calendar time of the system and the offset of the local time zone.
// Unlike the monotonic clock it may jump when the system's time is set; the core library reads
// it once at start and advances it by the monotonic clock.
//
// The system clock is process-wide; every method may be called from any thread.
class WallClock {
 public:
  virtual ~WallClock() = default;

  // Nanoseconds since 1970-01-01 00:00:00 UTC (microsecond resolution on Linux).
  virtual int64_t NowUnixNanoseconds() = 0;
  // Local time minus UTC, in seconds, at the given second since 1970-01-01 00:00:00 UTC.
  virtual int64_t LocalOffsetSeconds(int64_t unixSeconds) = 0;
};

// The wall clock in use: the system's, or the one a test installed.
WallClock& GetWallClock();

// Puts `clock` in place of the system's (nullptr puts it back); answers the previous one
// (nullptr for the system's). The caller owns the clock and keeps it alive while installed.
WallClock* SetWallClockForTesting(WallClock* clock);

// A wall clock for tests: a fixed time and a fixed zone offset, both settable from the test.
class FakeWallClock final : public WallClock {
 public:
  explicit FakeWallClock(int64_t unixNanoseconds = 0, int64_t offsetSeconds = 0)
      : m_now(unixNanoseconds), m_offset(offsetSeconds) {}

  int64_t NowUnixNanoseconds() override { return m_now.load(std::memory_order_relaxed); }
  int64_t LocalOffsetSeconds(int64_t) override { return m_offset.load(std::memory_order_relaxed); }

  void SetNowUnixNanoseconds(int64_t now) { m_now.store(now, std::memory_order_relaxed); }
  void SetLocalOffsetSeconds(int64_t offset) { m_offset.store(offset, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> m_now;
  std::atomic<int64_t> m_offset;
};

using ScopedWallClockForTesting = ScopedServiceForTesting<WallClock, &SetWallClockForTesting>;

}  // namespace Quillmar::Platform
