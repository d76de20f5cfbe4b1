// The concurrency guard: while one guard exists, every other Acquire waits, so the tasks that ask
// to be serialised (and the self update) run one at a time; the database's shutdown waits until
// no guard is left before its last write.
//
//   Vedev::Scoped<Vedev::ConcurrencyGuard> guard;
//   Vedev::ConcurrencyGuard::Acquire(guard);   // blocks while another task holds one
//   ... the serialised work ...
//   guard.Reset();                             // the next waiting Acquire goes on
//
// The guard is counted (Vedev::Scoped): the last reference releases it, from any thread. The state
// is process-wide (one lock, one count of guards that exist or are being acquired) and returns to
// idle by itself when every guard is released, so tests need no reset.
#pragma once

#include <atomic>
#include <cstdint>

#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class ConcurrencyGuard : public Quillmar::Lock::RefCounted {
 public:
  // The bound of the idle wait at shutdown: a task that never lets go of its guard must not keep
  // the Vedev from ending.
  static constexpr uint32_t kIdleWaitMilliseconds = 30000;

  // Blocks until no other guard exists, then makes a guard; `out` holds its one reference.
  static void Acquire(Scoped<ConcurrencyGuard>& out);
  // The same, but gives the wait up once `abandon` is true: false then, with `out` null. Whoever
  // sets `abandon` calls WakeWaiters so that the waiting thread sees it at once.
  static bool Acquire(Scoped<ConcurrencyGuard>& out, const std::atomic<bool>& abandon);
  // Wakes every waiting Acquire to look at its abandon flag again.
  static void WakeWaiters();

  // Blocks until no guard exists or is being acquired, at most `timeoutMs`. True when that
  // happened, false when the time ran out first. Returns at once when there is none.
  static bool WaitForIdle(uint32_t timeoutMs = kIdleWaitMilliseconds);

  // The guards that exist or are being acquired now, so that a test can see a waiter arrive.
  static int32_t CountForTesting();

  // Releases the guard: the next waiting Acquire goes on.
  ~ConcurrencyGuard() override;

 private:
  ConcurrencyGuard() = default;
};

}  // namespace Vedev
