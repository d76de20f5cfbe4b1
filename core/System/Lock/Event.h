// Events: auto-reset flags on POSIX semaphores, records completed through an event, and thin
// semaphores that stand where the task semaphores of the original platform stood.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

namespace Quillmar::Lock {

// An auto-reset flag: not signalled (semaphore count 0) or signalled (count 1). `handle` is null
// when creation failed; every operation on such an event does nothing (a wait answers at once as
// if timed out, EventWait returns). `number` is the 32-bit number its name was made from.
// The owner creates and destroys it; any thread may set it; one waiter consumes one signal.
struct Event {
  sem_t* handle = nullptr;
  uint32_t number = 0;
};

// The name pattern of every event the core creates.
inline constexpr const char* kEventNamePattern = "com.quillmar.event-%08x";

// Creates the event, not signalled, under a fresh name of kEventNamePattern. The name is removed
// from the system before the call returns, so nothing is left behind when the process ends.
void EventCreate(Event* event);
// The same with any printf pattern that takes one 32-bit unsigned number (at most 1023 bytes
// once formatted).
void NamedSemaphoreCreate(Event* event, const char* pattern);
// Opens an existing named semaphore by name, read and write, without creating it. On failure the
// handle is null.
void EventOpen(Event* event, const char* name);
// Closes the handle; the event is invalid afterwards.
void EventDestroy(Event* event);

// Signals the event; several sets before a wait leave it signalled once.
void EventSet(Event* event);
// Blocks until the event is signalled and consumes the signal (waits again after signals).
void EventWait(Event* event);
// Answers `event` when it was signalled within `timeoutMs` (consuming the signal), null when the
// time ran out. 0 only tests. The wait blocks (LockWait.h: under a test clock it passes at
// once); 0xFFFFFFFF waits practically without limit.
Event* EventWaitTimeout(uint32_t timeoutMs, Event* event);

// A record completed by another thread: an event and, after it, the result word, then the state.
struct EventValueRecord {
  Event event;
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> state{0};
};

// Waits for the record's event at most `timeoutMs`; answers the done word, 0 on time-out.
int32_t EventWaitValue(EventValueRecord* record, uint32_t timeoutMs);
// Completes the record: done word 1, state word 3, then signals its event.
void EventCompleteValue(EventValueRecord* record);

// A record that completes once with a code and a value.
struct CompletionRecord {
  Event event;
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> value{0};
};

// When the record is not yet complete, stores `code` as its done word and `value` after it,
// signals the event and answers 1. Otherwise answers 0 and changes nothing. Of several threads
// completing one record at once exactly one succeeds. `code` must not be 0.
int CompleteOnce(CompletionRecord* record, int32_t code, int32_t value);

// A counting semaphore private to the process with a serial number (the first is 1) taken from
// a process-wide counter. The owner creates and destroys it.
struct MachSemaphore {
  sem_t semaphore;
  int32_t serial = 0;
  bool valid = false;
};

// Takes the next serial and creates the semaphore with count 0. Answers 0 on success, else errno.
int MachSemaphoreCreate(MachSemaphore* record);
int MachSemaphoreSignal(MachSemaphore* record);
// Blocks until signalled (waits again after signals).
int MachSemaphoreWait(MachSemaphore* record);
// Answers `record` when it was signalled within `timeoutMs`, null otherwise.
MachSemaphore* MachSemaphoreWaitTimeout(uint32_t timeoutMs, MachSemaphore* record);
int MachSemaphoreDestroy(MachSemaphore* record);

}  // namespace Quillmar::Lock
