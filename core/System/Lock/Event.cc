/*
 * Implements events, completion records and counting semaphores on POSIX sem_t. Timed waits of
 * both kinds go through TimedTake, which hands TimedWait a non-blocking try and a blocking take to
 * choose from. Completers write their result words first and signal the event last, so a waiter
 * that has consumed the signal finds the result in place. A null handle or a cleared valid flag
 * makes later calls return at once.
 */
#include "core/System/Lock/Event.h"

#include <fcntl.h>

#include <cerrno>

#include "core/System/Lock/Atomic.h"
#include "core/System/Lock/LockWait.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Lock {
namespace {

// Names are made from the clock; when a name exists another is tried. A clock that does not move
// (or a pattern without a number) must not make this spin forever.
constexpr int kMaxCreateAttempts = 4096;

bool TryTake(sem_t* semaphore) {
  return sem_trywait(semaphore) == 0;
}

// Blocks on `semaphore` until it is signalled (true) or the deadline passes (false).
bool TakeBefore(sem_t* semaphore, const timespec& deadline) {
  // The deadline is an absolute point in time, so starting again after EINTR does not lengthen the
  // wait. A time-out or any other error ends it.
  for (;;) {
    if (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool TimedTake(sem_t* semaphore, uint32_t timeoutMs) {
  return Internal::TimedWait(
      timeoutMs, [semaphore] { return TryTake(semaphore); },
      [semaphore](const timespec& deadline) { return TakeBefore(semaphore, deadline); });
}

void FormatName(char (&name)[1024], const char* pattern, uint32_t number) {
  Quillmar::String::Format1024(name, pattern, number);
}

}  // namespace

void EventCreate(Event* event) {
  NamedSemaphoreCreate(event, kEventNamePattern);
}

void NamedSemaphoreCreate(Event* event, const char* pattern) {
  event->handle = nullptr;
  char name[1024];
  for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
    // A fresh clock reading each time; the attempt number keeps a stalled clock from repeating.
    event->number = static_cast<uint32_t>(Quillmar::Time::GetMonotonicNanoseconds2()) +
                    static_cast<uint32_t>(attempt);
    FormatName(name, pattern, event->number);
    // O_EXCL makes a name already in use fail with EEXIST, the one error that leads to another
    // attempt. With a clock stuck at 500 the numbers tried are 500, 501, 502 and so on.
    sem_t* semaphore = sem_open(name, O_CREAT | O_EXCL, 0600, 0u);
    if (semaphore != SEM_FAILED) {
      event->handle = semaphore;
      FormatName(name, pattern, event->number);
      sem_unlink(name);
      return;
    }
    if (errno != EEXIST) {
      return;
    }
  }
}

// A handle already in `event` is overwritten, not closed, so pass an event that holds none.
// `number` stays as it was.
void EventOpen(Event* event, const char* name) {
  sem_t* semaphore = sem_open(name, 0);
  event->handle = semaphore == SEM_FAILED ? nullptr : semaphore;
}

void EventDestroy(Event* event) {
  if (event->handle != nullptr) {
    sem_close(event->handle);
    event->handle = nullptr;
  }
}

void EventSet(Event* event) {
  if (event->handle == nullptr) {
    return;
  }
  sem_trywait(event->handle);
  sem_post(event->handle);
}

void EventWait(Event* event) {
  if (event->handle == nullptr) {
    return;
  }
  while (sem_wait(event->handle) != 0 && errno == EINTR) {
  }
}

Event* EventWaitTimeout(uint32_t timeoutMs, Event* event) {
  if (event->handle == nullptr) {
    return nullptr;
  }
  return TimedTake(event->handle, timeoutMs) ? event : nullptr;
}

// The done word is read only after a signal was consumed. A second wait on a record completed once
// therefore answers 0 when its time runs out, although done still holds 1; with a null handle the
// answer is 0 at once.
int32_t EventWaitValue(EventValueRecord* record, uint32_t timeoutMs) {
  if (EventWaitTimeout(timeoutMs, &record->event) == nullptr) {
    return 0;
  }
  return record->done.load(std::memory_order_acquire);
}

void EventCompleteValue(EventValueRecord* record) {
  record->done.store(1, std::memory_order_release);
  record->state.store(3, std::memory_order_release);
  EventSet(&record->event);
}

int CompleteOnce(CompletionRecord* record, int32_t code, int32_t value) {
  int32_t open = 0;
  // The exchange from 0 to `code` picks the winner, so only that thread goes on to write the
  // value. A code of 0 would leave the record open to a second completion.
  if (!record->done.compare_exchange_strong(open, code, std::memory_order_acq_rel)) {
    return 0;
  }
  record->value.store(value, std::memory_order_release);
  EventSet(&record->event);
  return 1;
}

namespace {
AtomicWord g_machSerial{0};
}

int MachSemaphoreCreate(MachSemaphore* record) {
  // Taken before sem_init, so a failed creation uses up a serial too.
  record->serial = AtomicIncrement(g_machSerial);
  record->valid = sem_init(&record->semaphore, 0, 0) == 0;
  return record->valid ? 0 : errno;
}

int MachSemaphoreSignal(MachSemaphore* record) {
  if (!record->valid) {
    return EINVAL;
  }
  return sem_post(&record->semaphore) == 0 ? 0 : errno;
}

int MachSemaphoreWait(MachSemaphore* record) {
  if (!record->valid) {
    return EINVAL;
  }
  while (sem_wait(&record->semaphore) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

MachSemaphore* MachSemaphoreWaitTimeout(uint32_t timeoutMs, MachSemaphore* record) {
  if (!record->valid) {
    return nullptr;
  }
  return TimedTake(&record->semaphore, timeoutMs) ? record : nullptr;
}

int MachSemaphoreDestroy(MachSemaphore* record) {
  if (!record->valid) {
    return EINVAL;
  }
  // Cleared first, so the record refuses further calls even when sem_destroy fails.
  record->valid = false;
  return sem_destroy(&record->semaphore) == 0 ? 0 : errno;
}

}  // namespace Quillmar::Lock
