/*
 * Tests events, completion records and counting semaphores in two settings. Time-out tests install
 * a fake clock and measure a wait by the sleeps it recorded, so they need no real waiting and can
 * check lengths to the millisecond. Thread tests run on the real clock and are built so that their
 * result does not depend on which thread gets ahead. Names are checked against the system's own
 * named semaphores, which the tests unlink themselves because such names outlive a process.
 */
#include "core/System/Lock/Event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"

namespace Quillmar::Lock {
namespace {

constexpr uint64_t kNsPerMs = 1000000;

// Rebuilds the name an event was created under from its `number`, so it must format as the
// creation code does.
std::string NameOf(const char* pattern, uint32_t number) {
  char name[1024];
  std::snprintf(name, sizeof name, pattern, number);
  return name;
}

bool NameExists(const std::string& name) {
  // Without O_CREAT the probe cannot bring the name into being itself.
  sem_t* semaphore = sem_open(name.c_str(), 0);
  if (semaphore == SEM_FAILED) {
    return false;
  }
  sem_close(semaphore);
  return true;
}

// An event created for the test and destroyed with it.
class ScopedEvent {
 public:
  ScopedEvent() { EventCreate(&m_event); }
  ~ScopedEvent() { EventDestroy(&m_event); }
  Event* operator->() { return &m_event; }
  Event* Get() { return &m_event; }

 private:
  Event m_event;
};

// Time stands still on a fake clock and moves only by the sleeps of the code under test, so
// time-outs pass at once. Single-threaded: the fake's record of sleeps is not shared.
class FakeClockTest : public ::testing::Test {
 protected:
  // Both resets happen while the fake clock is installed: members are built before the
  // constructor's body runs and destroyed after the destructor's body.
  FakeClockTest() { Time::ResetForTesting(); }
  ~FakeClockTest() override { Time::ResetForTesting(); }

  // Sums the sleeps since the fixture was made, not those of the last wait alone: 50 sleeps of
  // 1000 microseconds give 50. A test with several waits has to allow for the earlier ones.
  uint64_t SleptMilliseconds() const {
    const auto& sleeps = m_clock.SleptMicroseconds();
    return std::accumulate(sleeps.begin(), sleeps.end(), uint64_t{0}) / 1000;
  }

  // Declared before m_installed, which points to it, so the clock is built first and destroyed
  // last.
  Platform::FakeMonotonicClock m_clock{5000 * kNsPerMs};
  Platform::ScopedMonotonicClockForTesting m_installed{&m_clock};
};

using EventTimeoutTest = FakeClockTest;

// Each further set takes the pending signal and posts it again, so the count goes 1, 0, 1 and
// never reaches 2 here. The first wait succeeds on its initial try; the second finds nothing and
// sleeps its 50 ms, with 1 ms of slack for the last step.
TEST_F(EventTimeoutTest, SeveralSetsLeaveOneSignal) {
  ScopedEvent event;
  ASSERT_NE(event->handle, nullptr);
  EventSet(event.Get());
  EventSet(event.Get());
  EventSet(event.Get());
  EXPECT_EQ(EventWaitTimeout(50, event.Get()), event.Get());
  EXPECT_EQ(SleptMilliseconds(), 0u) << "a signalled event answers at once";
  EXPECT_EQ(EventWaitTimeout(50, event.Get()), nullptr);
  EXPECT_GE(SleptMilliseconds(), 50u);
  EXPECT_LE(SleptMilliseconds(), 51u);
}

TEST_F(EventTimeoutTest, ZeroTimeOutOnlyTestsAndConsumesTheSignal) {
  ScopedEvent event;
  EXPECT_EQ(EventWaitTimeout(0, event.Get()), nullptr);
  EventSet(event.Get());
  EXPECT_EQ(EventWaitTimeout(0, event.Get()), event.Get());
  EXPECT_EQ(EventWaitTimeout(0, event.Get()), nullptr) << "the signal was consumed";
  EXPECT_EQ(SleptMilliseconds(), 0u);
}

// The clock starts at 4294967285 ms, 11 ms before a 32-bit count wraps to 0. After 50 ms the low
// 32 bits read 39, and 39 - 4294967285 modulo 2^32 is 50 again. Comparing with a precomputed end
// time instead of the elapsed difference would end this wait too early.
TEST_F(EventTimeoutTest, TimeOutCountsAcrossTheWrapOfTheMillisecondClock) {
  m_clock.SetTicks((uint64_t{0xFFFFFFFF} - 10) * kNsPerMs);
  ScopedEvent event;
  EXPECT_EQ(EventWaitTimeout(50, event.Get()), nullptr);
  EXPECT_GE(SleptMilliseconds(), 50u);
  EXPECT_LE(SleptMilliseconds(), 51u);
}

TEST_F(EventTimeoutTest, ValueRecordAnswersZeroOnTimeOut) {
  EventValueRecord record;
  EventCreate(&record.event);
  EXPECT_EQ(EventWaitValue(&record, 20), 0);
  EXPECT_GE(SleptMilliseconds(), 20u);
  EventDestroy(&record.event);
}

// Unlike sets of an event, signals add up: two of them let two waits pass (2, 1, 0), and only the
// third wait runs out of time.
TEST_F(EventTimeoutTest, MachSemaphoreTimedWaitCountsSignals) {
  MachSemaphore semaphore;
  ASSERT_EQ(MachSemaphoreCreate(&semaphore), 0);
  MachSemaphoreSignal(&semaphore);
  MachSemaphoreSignal(&semaphore);
  EXPECT_EQ(MachSemaphoreWaitTimeout(10, &semaphore), &semaphore);
  EXPECT_EQ(MachSemaphoreWaitTimeout(0, &semaphore), &semaphore);
  EXPECT_EQ(MachSemaphoreWaitTimeout(10, &semaphore), nullptr);
  EXPECT_GE(SleptMilliseconds(), 10u);
  EXPECT_EQ(MachSemaphoreDestroy(&semaphore), 0);
}

// --- Creation and names ---

TEST(EventCreateTest, TheNameIsGoneOnceCreationReturns) {
  ScopedEvent event;
  ASSERT_NE(event->handle, nullptr);
  EXPECT_FALSE(NameExists(NameOf(kEventNamePattern, event->number)));
  // The semaphore itself lives on behind the handle.
  EventSet(event.Get());
  EXPECT_EQ(EventWaitTimeout(0, event.Get()), event.Get());
}

class EventNameClashTest : public FakeClockTest {
 protected:
  static constexpr const char* kPattern = "quillmar-lock-test-%08x";
};

TEST_F(EventNameClashTest, AnExistingNameIsSkippedAndLeftAlone) {
  // The clock stands still: the first name tried is known in advance. Take it first.
  const uint32_t first = static_cast<uint32_t>(Time::GetMonotonicNanoseconds2());
  const std::string taken = NameOf(kPattern, first);
  // Clears a name left by a run that ended early; O_EXCL in the next call would fail on it.
  sem_unlink(taken.c_str());
  sem_t* other = sem_open(taken.c_str(), O_CREAT | O_EXCL, 0600, 0u);
  ASSERT_NE(other, SEM_FAILED);

  Event event;
  NamedSemaphoreCreate(&event, kPattern);
  ASSERT_NE(event.handle, nullptr);
  // With the clock standing still, attempt 0 builds `first` and meets the taken name, and attempt
  // 1 builds `first` + 1.
  EXPECT_NE(event.number, first);
  EXPECT_FALSE(NameExists(NameOf(kPattern, event.number)));
  EXPECT_TRUE(NameExists(taken)) << "another owner's name must stay";
  // Both are distinct semaphores.
  EventSet(&event);
  // The count of the other semaphore is still 0, so the set went to the new one alone.
  EXPECT_NE(sem_trywait(other), 0);
  EventDestroy(&event);

  sem_close(other);
  sem_unlink(taken.c_str());
}

// A pattern without a number formats to the same name on each attempt. All kMaxCreateAttempts
// tries meet EEXIST, then the loop ends with the handle still null.
TEST_F(EventNameClashTest, AFixedNameThatExistsEndsCreationInsteadOfSpinning) {
  const char* fixed = "quillmar-lock-test-fixed";
  sem_t* other = sem_open(fixed, O_CREAT, 0600, 0u);
  ASSERT_NE(other, SEM_FAILED);
  Event event;
  NamedSemaphoreCreate(&event, fixed);
  EXPECT_EQ(event.handle, nullptr);
  sem_close(other);
  sem_unlink(fixed);
}

// A slash inside the name makes sem_open fail with an error other than EEXIST, so creation gives
// up on the first attempt. EventWait has to return at once on the null handle; if it blocked,
// nothing would ever wake this test.
TEST(EventCreateTest, AFailedCreationLeavesAnEventThatDoesNothing) {
  Event event;
  NamedSemaphoreCreate(&event, "no/slashes/allowed-%08x");
  ASSERT_EQ(event.handle, nullptr);
  EventSet(&event);
  EventWait(&event);
  EXPECT_EQ(EventWaitTimeout(0, &event), nullptr);
  EXPECT_EQ(EventWaitTimeout(5, &event), nullptr);
  EventDestroy(&event);
}

TEST(EventOpenTest, OpensAnExistingNameAndNothingElse) {
  const char* name = "quillmar-lock-test-open";
  sem_unlink(name);
  sem_t* original = sem_open(name, O_CREAT | O_EXCL, 0600, 0u);
  ASSERT_NE(original, SEM_FAILED);
  Event opened;
  EventOpen(&opened, name);
  ASSERT_NE(opened.handle, nullptr);
  EventSet(&opened);
  EXPECT_EQ(sem_trywait(original), 0) << "both handles reach one semaphore";
  EventDestroy(&opened);
  sem_close(original);
  sem_unlink(name);

  // The name was unlinked just above, so opening it again must fail rather than create it.
  Event missing;
  EventOpen(&missing, name);
  EXPECT_EQ(missing.handle, nullptr);
}

// --- Across threads (real clock, short waits) ---

TEST(EventThreadsTest, PingPongLosesNoSignal) {
  // The two sides alternate strictly: a ping is set only after the previous pong was consumed, and
  // a pong only after its ping. No event is therefore set twice before a wait, and merged sets
  // cannot hide a lost signal.
  constexpr int kRounds = 2000;
  ScopedEvent ping, pong;
  std::atomic<int> missed{0};
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (EventWaitTimeout(5000, ping.Get()) == nullptr) {
        ++missed;
        return;
      }
      EventSet(pong.Get());
    }
  });
  for (int i = 0; i < kRounds && missed == 0; ++i) {
    EventSet(ping.Get());
    EventWait(pong.Get());
  }
  partner.join();
  EXPECT_EQ(missed.load(), 0);
}

TEST(EventThreadsTest, OneSetReleasesExactlyOneOfTwoWaiters) {
  ScopedEvent event;
  std::atomic<int> passed{0}, waiting{0};
  auto waiter = [&] {
    // Counted before the wait begins, so the set may come before either thread blocks. The signal
    // then stays pending and one waiter still takes it, while the other runs out its 300 ms.
    ++waiting;
    if (EventWaitTimeout(300, event.Get()) != nullptr) {
      ++passed;
    }
  };
  std::thread a(waiter), b(waiter);
  while (waiting < 2) {
    std::this_thread::yield();
  }
  EventSet(event.Get());
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 1);
}

TEST(EventThreadsTest, ValueRecordCompletedByAnotherThread) {
  EventValueRecord record;
  EventCreate(&record.event);
  // The completion may come before or after the wait starts; the event keeps its signal, so the
  // answer is 1 in both orders.
  std::thread completer([&] { EventCompleteValue(&record); });
  EXPECT_EQ(EventWaitValue(&record, 5000), 1);
  completer.join();
  EXPECT_EQ(record.state.load(), 3);
  EventDestroy(&record.event);
}

TEST(CompleteOnceTest, OnlyTheFirstCompletionCounts) {
  CompletionRecord record;
  EventCreate(&record.event);
  EXPECT_EQ(CompleteOnce(&record, 2, 77), 1);
  EXPECT_EQ(record.done.load(), 2);
  EXPECT_EQ(record.value.load(), 77);
  // Consumes the signal of the first completion, so the null answer further down shows that the
  // refused one added none.
  EXPECT_EQ(EventWaitTimeout(0, &record.event), &record.event);
  EXPECT_EQ(CompleteOnce(&record, 5, 99), 0);
  EXPECT_EQ(record.done.load(), 2);
  EXPECT_EQ(record.value.load(), 77);
  EXPECT_EQ(EventWaitTimeout(0, &record.event), nullptr) << "a refused completion signals nothing";
  EventDestroy(&record.event);
}

TEST(CompleteOnceTest, RacingCompletionsHaveOneWinner) {
  for (int round = 0; round < 50; ++round) {
    CompletionRecord record;
    EventCreate(&record.event);
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= 6; ++t) {
      // Tying the value to the code exposes a mix of two threads: if thread 4 wins, done is 4 and
      // value must be 40. Codes start at 1 because 0 marks an open record.
      threads.emplace_back([&, t] { winners += CompleteOnce(&record, t, t * 10); });
    }
    for (auto& thread : threads) {
      thread.join();
    }
    ASSERT_EQ(winners.load(), 1);
    EXPECT_EQ(record.value.load(), record.done.load() * 10);
    EventDestroy(&record.event);
  }
}

TEST(MachSemaphoreTest, SerialsCountUpAndWaitsPassAcrossThreads) {
  MachSemaphore first, second;
  ASSERT_EQ(MachSemaphoreCreate(&first), 0);
  ASSERT_EQ(MachSemaphoreCreate(&second), 0);
  // Only a lower bound, since other tests in the same process may have taken serials already.
  EXPECT_GE(first.serial, 1);
  EXPECT_EQ(second.serial, first.serial + 1);

  std::thread signaller([&] { MachSemaphoreSignal(&first); });
  EXPECT_EQ(MachSemaphoreWait(&first), 0);
  signaller.join();

  EXPECT_EQ(MachSemaphoreDestroy(&first), 0);
  EXPECT_EQ(MachSemaphoreDestroy(&first), EINVAL) << "a destroyed record refuses";
  EXPECT_EQ(MachSemaphoreWaitTimeout(0, &first), nullptr);
  EXPECT_EQ(MachSemaphoreDestroy(&second), 0);
}

}  // namespace
}  // namespace Quillmar::Lock
