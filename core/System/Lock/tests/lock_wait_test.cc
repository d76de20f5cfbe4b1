// Bounded waits on mutexes and events.
#include "core/System/Lock/LockWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Lock/Once.h"
#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar {
namespace {

// Time stands still on a fake clock and moves only by the sleeps of the code
// under test, so time-outs pass at once.
class LockWaitTest : public ::testing::Test {
 protected:
  // The constructor body runs after the members are built and the destructor body before they go,
  // so both resets happen while the fake clock is installed. No time state carries over from one
  // test to the next.
  LockWaitTest() { Time::ResetForTesting(); }
  ~LockWaitTest() override { Time::ResetForTesting(); }

  uint64_t SleptMilliseconds() const {
    // Adds up in microseconds before dividing, so that short sleeps are not rounded away one by
    // one.
    const auto& sleeps = m_clock.SleptMicroseconds();
    return std::accumulate(sleeps.begin(), sleeps.end(), uint64_t{0}) / 1000;
  }

  // Must be declared before m_installed: members are destroyed in reverse, so the clock is
  // uninstalled while it still exists.
  Platform::FakeMonotonicClock m_clock{1000000000};
  Platform::ScopedMonotonicClockForTesting m_installed{&m_clock};
};

TEST_F(LockWaitTest, MutexHeldElsewhereTimesOutAfterOneMillisecondSleeps) {
  Lock::RecursiveMutex mutex;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    mutex.Lock();
    held = true;
    while (!release) std::this_thread::yield();
    mutex.Unlock();
  });
  while (!held) std::this_thread::yield();

  EXPECT_EQ(Lock::MutexLockTimeout(0, mutex.Native()), nullptr);
  EXPECT_EQ(SleptMilliseconds(), 0u) << "a time-out of 0 tries once";
  // Twenty sleeps of 1000 microseconds move the fake clock by the full 20 ms. No real time has to
  // pass, although the holder is a real thread.
  EXPECT_EQ(Lock::MutexLockTimeout(20, mutex.Native()), nullptr);
  EXPECT_EQ(SleptMilliseconds(), 20u);
  for (uint64_t slept : m_clock.SleptMicroseconds()) EXPECT_EQ(slept, 1000u);

  release = true;
  holder.join();
  EXPECT_EQ(Lock::MutexLockTimeout(0, mutex.Native()), mutex.Native());
  EXPECT_EQ(Lock::MutexLockTimeout(5, mutex.Native()), mutex.Native()) << "recursive";
  // The two successful waits each took a level of the lock, so two unlocks are due.
  mutex.Unlock();
  mutex.Unlock();
}

TEST_F(LockWaitTest, EventIsSignalledConsumesTheSignal) {
  Lock::EventValueRecord record;
  Lock::EventCreate(&record.event);
  ASSERT_NE(record.event.handle, nullptr);
  Lock::EventSet(&record.event);
  // The first call takes the signal, so the second finds none and runs out its 10 ms on the fake
  // clock.
  EXPECT_TRUE(Lock::EventIsSignalled(&record, 10));
  EXPECT_FALSE(Lock::EventIsSignalled(&record, 10));
  EXPECT_GE(SleptMilliseconds(), 10u);
  Lock::EventDestroy(&record.event);
}

// The system clock, counting the sleeps and yields made on it: a bounded wait that polls shows.
class CountingClock final : public Platform::MonotonicClock {
 public:
  explicit CountingClock(Platform::MonotonicClock& system) : m_system(system) {}
  uint64_t Ticks() override { return m_system.Ticks(); }
  TimeBase GetTimeBase() override { return m_system.GetTimeBase(); }
  // Sleeps and yields are both counted, since a polling wait could use either, and are then really
  // carried out by the system clock.
  void SleepMicroseconds(uint64_t microseconds) override {
    ++m_naps;
    m_system.SleepMicroseconds(microseconds);
  }
  void Yield() override {
    ++m_naps;
    m_system.Yield();
  }
  // Forwarded without counting: asking for a deadline to block on is not polling.
  bool BlockingDeadline(uint64_t microseconds, timespec* deadline) override {
    return m_system.BlockingDeadline(microseconds, deadline);
  }
  int Naps() const { return m_naps.load(); }

 private:
  Platform::MonotonicClock& m_system;
  std::atomic<int> m_naps{0};
};

class BlockingWaitTest : public ::testing::Test {
 protected:
  BlockingWaitTest() { Time::ResetForTesting(); }
  ~BlockingWaitTest() override { Time::ResetForTesting(); }

  // Takes the clock current at this moment, so it must be built before m_installed puts it in that
  // clock's place; otherwise it would forward to itself.
  CountingClock m_clock{Platform::GetMonotonicClock()};
  Platform::ScopedMonotonicClockForTesting m_installed{&m_clock};
};

// Each wait with nothing to get: it lasts its time-out, spent blocked, never napping on the clock.
TEST_F(BlockingWaitTest, ATimeOutIsSpentBlockedNotPolling) {
  constexpr uint32_t kTimeoutMs = 150;
  Lock::RecursiveMutex mutex;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    mutex.Lock();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mutex.Unlock();
  });
  while (!held) std::this_thread::yield();
  // Never set, just as the semaphore is never signalled and the mutex stays held until release, so
  // the three waits can end by time-out alone.
  Lock::Event event;
  Lock::EventCreate(&event);
  Lock::MachSemaphore semaphore;
  ASSERT_EQ(Lock::MachSemaphoreCreate(&semaphore), 0);

  const struct {
    const char* name;
    std::function<bool()> wait;  // true: got what it waited for
  } cases[] = {
      {"event", [&] { return Lock::EventWaitTimeout(kTimeoutMs, &event) != nullptr; }},
      {"semaphore",
       [&] { return Lock::MachSemaphoreWaitTimeout(kTimeoutMs, &semaphore) != nullptr; }},
      {"mutex", [&] { return Lock::MutexLockTimeout(kTimeoutMs, mutex.Native()) != nullptr; }},
  };
  for (const auto& c : cases) {
    // Read anew for each case, so a wait that naps is reported under its own name and does not
    // spoil the cases after it.
    const int napsBefore = m_clock.Naps();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.wait()) << c.name;
    // Measured on the standard steady clock, independent of the clock under test, so returning
    // before 150 ms fails.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs))
        << c.name;
    EXPECT_EQ(m_clock.Naps(), napsBefore) << c.name << " polled";
  }
  release = true;
  holder.join();
  Lock::EventDestroy(&event);
  Lock::MachSemaphoreDestroy(&semaphore);
}

// A long wait ends when another thread gives what it waits for.
TEST_F(BlockingWaitTest, AWaitEndsWhenAnotherThreadGivesWhatItWaitsFor) {
  // Two minutes, far longer than the other thread needs, so a non-null answer means the wait was
  // ended by what it waited for.
  constexpr uint32_t kLongMs = 120000;
  Lock::Event event;
  Lock::EventCreate(&event);
  Lock::MachSemaphore semaphore;
  ASSERT_EQ(Lock::MachSemaphoreCreate(&semaphore), 0);
  Lock::RecursiveMutex mutex;
  std::atomic<bool> locked{false}, waiting{false};
  std::thread other([&] {
    mutex.Lock();
    locked = true;
    while (!waiting) std::this_thread::yield();
    // The signals may come before or after the main thread starts to wait. Both are kept until
    // consumed, so neither order loses one.
    Lock::EventSet(&event);
    Lock::MachSemaphoreSignal(&semaphore);
    mutex.Unlock();
  });
  while (!locked) std::this_thread::yield();
  waiting = true;
  EXPECT_NE(Lock::EventWaitTimeout(kLongMs, &event), nullptr);
  EXPECT_NE(Lock::MachSemaphoreWaitTimeout(kLongMs, &semaphore), nullptr);
  EXPECT_NE(Lock::MutexLockTimeout(kLongMs, mutex.Native()), nullptr);
  // The successful wait made this thread the owner, so it must unlock before the mutex goes out of
  // scope.
  mutex.Unlock();
  other.join();
  EXPECT_EQ(m_clock.Naps(), 0);
  Lock::EventDestroy(&event);
  Lock::MachSemaphoreDestroy(&semaphore);
}

TEST_F(BlockingWaitTest, CallersOfARunningOnceBlockUntilItEnds) {
  constexpr int kThreads = 4;
  Lock::OnceFlag flag;
  std::atomic<int> runs{0}, returnedEarly{0};
  std::atomic<bool> finished{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // The runner's own yield and sleep go through std::this_thread and not through m_clock, so a
      // nap counted below could only come from the waiting inside CallOnce.
      Lock::CallOnce(flag, [&] {
        ++runs;
        while (flag.entries.load() < kThreads) std::this_thread::yield();
        // The others are inside: give them time to settle into their wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
      });
      // A caller let out while the function was still running would see finished unset and be
      // counted here.
      if (!finished) ++returnedEarly;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(returnedEarly.load(), 0);
  EXPECT_EQ(m_clock.Naps(), 0) << "the waiting callers polled";
}

}  // namespace
}  // namespace Quillmar
