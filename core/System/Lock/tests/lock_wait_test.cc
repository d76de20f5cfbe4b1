// Bounded waits on mutexes and events.
#include "core/System/Lock/LockWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar {
namespace {

// Time stands still on a fake clock and moves only by the sleeps of the code
// under test, so time-outs pass at once.
class LockWaitTest : public ::testing::Test {
 protected:
  LockWaitTest() { Time::ResetForTesting(); }
  ~LockWaitTest() override { Time::ResetForTesting(); }

  uint64_t SleptMilliseconds() const {
    const auto& sleeps = m_clock.SleptMicroseconds();
    return std::accumulate(sleeps.begin(), sleeps.end(), uint64_t{0}) / 1000;
  }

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
  EXPECT_EQ(Lock::MutexLockTimeout(20, mutex.Native()), nullptr);
  EXPECT_EQ(SleptMilliseconds(), 20u);
  for (uint64_t slept : m_clock.SleptMicroseconds()) EXPECT_EQ(slept, 1000u);

  release = true;
  holder.join();
  EXPECT_EQ(Lock::MutexLockTimeout(0, mutex.Native()), mutex.Native());
  EXPECT_EQ(Lock::MutexLockTimeout(5, mutex.Native()), mutex.Native()) << "recursive";
  mutex.Unlock();
  mutex.Unlock();
}

TEST_F(LockWaitTest, EventIsSignalledConsumesTheSignal) {
  Lock::EventValueRecord record;
  Lock::EventCreate(&record.event);
  ASSERT_NE(record.event.handle, nullptr);
  Lock::EventSet(&record.event);
  EXPECT_TRUE(Lock::EventIsSignalled(&record, 10));
  EXPECT_FALSE(Lock::EventIsSignalled(&record, 10));
  EXPECT_GE(SleptMilliseconds(), 10u);
  Lock::EventDestroy(&record.event);
}

}  // namespace
}  // namespace Quillmar
