#include "core/System/Lock/LockWait.h"

#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar::Lock {

Mutex* MutexLockTimeout(uint32_t timeoutMs, Mutex* mutex) {
  const uint32_t start = Time::GetMilliseconds();
  while (MutexTryLock(mutex) == nullptr) {
    if (timeoutMs == 0 || Time::TickDelta(start, Time::GetMilliseconds()) >= timeoutMs) {
      return nullptr;
    }
    Platform::GetMonotonicClock().SleepMicroseconds(1000);
  }
  return mutex;
}

}  // namespace Quillmar::Lock
