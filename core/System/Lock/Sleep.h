// The 1 ms pause between polls of the run-once guard and of timed waits.
#pragma once

#include "platform/MonotonicClock.h"

namespace Quillmar::Lock::Internal {

// Sleeps on the process's monotonic clock, so that a test clock lets the time pass at once.
inline void SleepOneMillisecond() {
  Platform::GetMonotonicClock().SleepMicroseconds(1000);
}

}  // namespace Quillmar::Lock::Internal
