// The queue through which command results reach the flow's result thread.
//
// Results are appended at the back and handed out from the front. The event counts at most one
// signal: a signal given while nobody waits stays pending until the next wait, and several count
// as one, so after a few quick posts the first Pop returns at once and each later one takes its
// result when its wait runs out (or a new signal comes). A result queued is handed out even when
// the wait ran out.
//
// Threads: any thread may post; one thread pops. The lock guards only the queue and is never held
// while anything else runs.
#pragma once

#include <cstdint>
#include <deque>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "launcher/agent/CommandRecord.h"

namespace Corvane {

class ResultQueue {
 public:
  ResultQueue();
  // Signals the event (so that a waiter returns), then releases the queued results.
  ~ResultQueue();
  ResultQueue(const ResultQueue&) = delete;
  ResultQueue& operator=(const ResultQueue&) = delete;

  // Moves the result to the back of the queue, and signals the event when asked.
  void Post(ByteBuffer& buffer, bool signal);
  // Waits at most `timeoutMs` for the event (0 only tests it), then moves the front result into
  // `buffer`, whose former result is released. False, leaving `buffer` alone, when none is queued.
  bool Pop(ByteBuffer& buffer, uint32_t timeoutMs);
  void Signal();

 private:
  Quillmar::Lock::RecursiveMutex m_lock;
  std::deque<ByteBuffer> m_results;  // guarded by m_lock
  Quillmar::Lock::Event m_event;
};

}  // namespace Corvane
