#pragma once

// Bounded waits on the core's mutexes and events. Time passes on the core
// clock (Quillmar::Time), so a test clock lets a time-out run out at once.

#include <cstdint>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"

namespace Quillmar::Lock {

// Answers `mutex` once this thread holds it, null when `timeoutMs` passed
// first. A time-out of 0 tries once; otherwise it tries, sleeping 1 ms between
// tries, until the time-out has passed.
Mutex* MutexLockTimeout(uint32_t timeoutMs, Mutex* mutex);

// Waits at most `timeoutMs` for the event kept in `record` (any record with an
// `event` member, such as EventValueRecord or CompletionRecord) and answers
// whether it was signalled; the signal is consumed.
template <class Record>
bool EventIsSignalled(Record* record, uint32_t timeoutMs) {
  return EventWaitTimeout(timeoutMs, &record->event) != nullptr;
}

}  // namespace Quillmar::Lock
