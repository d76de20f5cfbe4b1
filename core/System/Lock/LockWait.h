#pragma once

// Bounded waits on the core's mutexes and events. They block until the time-out (no polling)
// while the system clock is in use; time passes on the core clock (Quillmar::Time), so under a
// test clock a time-out runs out at once: the wait tries, sleeps on the clock and tries again.

#include <time.h>

#include <cstdint>
#include <functional>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"

namespace Quillmar::Lock {

// Answers `mutex` once this thread holds it, null when `timeoutMs` passed first. A time-out of 0
// tries once.
Mutex* MutexLockTimeout(uint32_t timeoutMs, Mutex* mutex);

// Waits at most `timeoutMs` for the event kept in `record` (any record with an
// `event` member, such as EventValueRecord or CompletionRecord) and answers
// whether it was signalled; the signal is consumed.
template <class Record>
bool EventIsSignalled(Record* record, uint32_t timeoutMs) {
  return EventWaitTimeout(timeoutMs, &record->event) != nullptr;
}

namespace Internal {
// The one bounded wait of the module: `tryOnce` first (a time-out of 0 ends there), then
// `blockUntil` with the CLOCK_MONOTONIC deadline `timeoutMs` ahead, which blocks and answers
// whether it got what it waited for. Under a test clock, which has no such deadline, `tryOnce`
// again after each 1 ms sleep on the clock until the time-out has passed on it.
bool TimedWait(uint32_t timeoutMs, const std::function<bool()>& tryOnce,
               const std::function<bool(const timespec& deadline)>& blockUntil);
}  // namespace Internal

}  // namespace Quillmar::Lock
