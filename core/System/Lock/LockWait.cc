/*
 * Bounds a wait by trying once and then either blocking until a deadline or, where the clock
 * offers none, polling in 1 ms sleeps; the timed mutex lock plugs its own try and block steps into
 * this.
 */
#include "core/System/Lock/LockWait.h"

#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar::Lock {

bool Internal::TimedWait(uint32_t timeoutMs, const std::function<bool()>& tryOnce,
                         const std::function<bool(const timespec&)>& blockUntil) {
  if (tryOnce()) return true;
  if (timeoutMs == 0) return false;
  Platform::MonotonicClock& clock = Platform::GetMonotonicClock();
  timespec deadline{};
  // Widened before the multiplication: 5,000,000 ms become 5,000,000,000, more than 32 bits hold.
  if (clock.BlockingDeadline(uint64_t{timeoutMs} * 1000, &deadline)) return blockUntil(deadline);
  const uint32_t start = Time::GetMilliseconds();
  for (;;) {
    // Checked before the sleep, so the last sleep is still followed by a try.
    if (Time::TickDelta(start, Time::GetMilliseconds()) >= timeoutMs) return false;
    clock.SleepMicroseconds(1000);
    if (tryOnce()) return true;
  }
}

Mutex* MutexLockTimeout(uint32_t timeoutMs, Mutex* mutex) {
  const bool locked = Internal::TimedWait(
      timeoutMs, [mutex] { return MutexTryLock(mutex) != nullptr; },
      [mutex](const timespec& deadline) {
        return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline) == 0;
      });
  return locked ? mutex : nullptr;
}

}  // namespace Quillmar::Lock
