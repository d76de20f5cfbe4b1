#include "agent/service/util/ConcurrencyGuard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Vedev {

namespace {

// The guard lock is a flag under a mutex rather than a held mutex, so that the thread that drops
// the last reference need not be the one that acquired the guard.
struct GuardState {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;  // guarded by mutex
  int32_t count = 0;  // guards that exist or are being acquired; guarded by mutex
};

GuardState& State() {
  static GuardState* const state = new GuardState();  // outlives every thread that may use it
  return *state;
}

bool AcquireUnless(Scoped<ConcurrencyGuard>& out, const std::atomic<bool>* abandon,
                   ConcurrencyGuard* (*make)()) {
  GuardState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  ++state.count;
  state.changed.wait(lock, [&] {
    return !state.held || (abandon != nullptr && abandon->load(std::memory_order_acquire));
  });
  if (state.held) {  // abandoned
    --state.count;
    state.changed.notify_all();
    return false;
  }
  state.held = true;
  lock.unlock();
  out = Scoped<ConcurrencyGuard>(make());
  return true;
}

}  // namespace

void ConcurrencyGuard::Acquire(Scoped<ConcurrencyGuard>& out) {
  AcquireUnless(out, nullptr, [] { return new ConcurrencyGuard(); });
}

bool ConcurrencyGuard::Acquire(Scoped<ConcurrencyGuard>& out, const std::atomic<bool>& abandon) {
  out.Reset();
  return AcquireUnless(out, &abandon, [] { return new ConcurrencyGuard(); });
}

void ConcurrencyGuard::WakeWaiters() {
  GuardState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.changed.notify_all();
}

bool ConcurrencyGuard::WaitForIdle(uint32_t timeoutMs) {
  GuardState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  return state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return state.count == 0; });
}

int32_t ConcurrencyGuard::CountForTesting() {
  GuardState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.count;
}

ConcurrencyGuard::~ConcurrencyGuard() {
  GuardState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.held = false;
  --state.count;
  state.changed.notify_all();
}

}  // namespace Vedev
