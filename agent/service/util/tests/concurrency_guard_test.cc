// The concurrency guard: one guard at a time, a waiting acquire that can be abandoned, a bounded
// wait for idle, and a guard released on another thread than the one that took it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent/service/util/ConcurrencyGuard.h"

namespace Vedev {
namespace {

// Spins (yielding) until `count` guards exist or are being acquired: the hand-shake that shows a
// waiter has arrived, without sleeping.
void AwaitCount(int32_t count) {
  while (ConcurrencyGuard::CountForTesting() != count) std::this_thread::yield();
}

TEST(ConcurrencyGuard, ASecondAcquireWaitsForTheFirstRelease) {
  Scoped<ConcurrencyGuard> first;
  ConcurrencyGuard::Acquire(first);
  ASSERT_TRUE(first);
  std::atomic<bool> released{false};
  std::atomic<bool> sawRelease{false};
  std::thread second([&] {
    Scoped<ConcurrencyGuard> guard;
    ConcurrencyGuard::Acquire(guard);
    sawRelease = released.load();
  });
  AwaitCount(2);  // the second thread waits
  released = true;
  first.Reset();
  second.join();
  EXPECT_TRUE(sawRelease);
  EXPECT_TRUE(ConcurrencyGuard::WaitForIdle(1000));
}

TEST(ConcurrencyGuard, AWaitingAcquireCanBeAbandoned) {
  Scoped<ConcurrencyGuard> held;
  ConcurrencyGuard::Acquire(held);
  std::atomic<bool> abandon{false};
  bool acquired = true;
  bool empty = false;
  std::thread waiter([&] {
    Scoped<ConcurrencyGuard> guard;
    acquired = ConcurrencyGuard::Acquire(guard, abandon);
    empty = !guard;
  });
  AwaitCount(2);
  abandon = true;
  ConcurrencyGuard::WakeWaiters();
  waiter.join();
  EXPECT_FALSE(acquired);
  EXPECT_TRUE(empty);
  EXPECT_EQ(ConcurrencyGuard::CountForTesting(), 1);  // the abandoned wait left no count behind
  held.Reset();
  EXPECT_TRUE(ConcurrencyGuard::WaitForIdle(1000));

  // With nothing held, an acquire that may be abandoned simply succeeds.
  Scoped<ConcurrencyGuard> guard;
  abandon = false;
  EXPECT_TRUE(ConcurrencyGuard::Acquire(guard, abandon));
  EXPECT_TRUE(guard);
}

TEST(ConcurrencyGuard, WaitingForIdleHasABound) {
  EXPECT_TRUE(ConcurrencyGuard::WaitForIdle(0));  // nothing held: at once
  Scoped<ConcurrencyGuard> held;
  ConcurrencyGuard::Acquire(held);
  EXPECT_FALSE(ConcurrencyGuard::WaitForIdle(20));  // a guard that stays: the wait gives up
  std::thread releaser([&] { held.Reset(); });
  EXPECT_TRUE(ConcurrencyGuard::WaitForIdle(5000));
  releaser.join();
}

TEST(ConcurrencyGuard, AnyThreadMayDropTheLastReference) {
  Scoped<ConcurrencyGuard> guard;
  std::thread taker([&] { ConcurrencyGuard::Acquire(guard); });
  taker.join();
  guard.Reset();  // released here, not on the thread that took it
  Scoped<ConcurrencyGuard> next;
  ConcurrencyGuard::Acquire(next);
  EXPECT_TRUE(next);
}

}  // namespace
}  // namespace Vedev
