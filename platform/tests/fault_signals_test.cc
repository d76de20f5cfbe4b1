/*
 * Exercises the fault service in three ways: reads of addresses that may be unmapped, stopping and
 * releasing the other threads, and a real memory fault delivered as a message. The first two run
 * in the test process, while the fault is raised in a death test's child process because it ends
 * that process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/FaultSignals.h"

namespace Quillmar::Platform {
namespace {

TEST(FaultSignalsTest, ReadsMemoryWithoutFaulting) {
  FaultSignals& faults = GetFaultSignals();
  const char text[] = "readable";
  char copy[sizeof text] = {};
  EXPECT_TRUE(faults.ReadMemory(reinterpret_cast<uintptr_t>(text), copy, sizeof copy));
  EXPECT_STREQ(copy, "readable");
  EXPECT_FALSE(faults.ReadMemory(0x10, copy, 4));
  EXPECT_FALSE(faults.ReadMemory(0, copy, 4));
}

std::atomic<bool> g_go{false};
std::atomic<int> g_ticks{0};

// A worker that counts without pause shows whether it is stopped: the counter must stand still
// between Freeze and the last Thaw and move again afterwards.
TEST(FaultSignalsTest, FreezeStopsOtherThreadsWithTheirRegistersAndThawLetsThemGo) {
  FaultSignals& faults = GetFaultSignals();
  g_go = true;
  std::thread worker([] {
    while (g_go) g_ticks.fetch_add(1);
  });
  while (g_ticks.load() == 0) std::this_thread::yield();

  static ThreadState states[kMaxFrozenThreads];
  const size_t listed = faults.Freeze(states, kMaxFrozenThreads);
  ASSERT_GE(listed, 1u);
  const int before = g_ticks.load();
  // 20 ms is ample time for a worker that was still running to raise the counter.
  usleep(20000);
  EXPECT_EQ(g_ticks.load(), before);  // stopped
  bool found = false;
  for (size_t i = 0; i < listed; ++i) {
    // The calling thread must not be in the list, since it has to go on and call Thaw.
    EXPECT_NE(states[i].thread, faults.CurrentThread());
    if (states[i].captured && states[i].registers.pc != 0 && states[i].registers.sp != 0) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // Nested: the second Freeze lists the same threads, the first Thaw keeps them stopped.
  EXPECT_EQ(faults.Freeze(states, kMaxFrozenThreads), listed);
  // Two Freeze calls need two Thaw calls, so the worker stays stopped after this one.
  faults.Thaw();
  usleep(20000);
  EXPECT_EQ(g_ticks.load(), before);
  faults.Thaw();
  while (g_ticks.load() == before) std::this_thread::yield();  // runs again
  g_go = false;
  worker.join();
}

TEST(FaultSignalsTest, FaultsArriveAsMessagesOnThePort) {
  ::testing::FLAGS_gtest_death_test_style = "fast";
  // The child exits with 7 only if the message matches in full. The other codes tell which step
  // failed: 2 for Install, 3 for Receive and 8 for a wrong message. The receiver is a thread of
  // its own because the main thread is the one that faults, and it stores its id before the bad
  // write so that the receiver can compare it.
  EXPECT_EXIT(
      {
        FaultSignals& faults = GetFaultSignals();
        if (faults.Install() != 0) _exit(2);
        static std::atomic<int32_t> faulting{0};
        std::thread([&faults] {
          FaultMessage message;
          if (!faults.Receive(&message)) _exit(3);
          const bool right = message.id == kFaultMessageId &&
                             message.exception == kFaultBadAccess && message.codes[0] == 1 &&
                             message.codes[1] == 0x10 && message.thread == faulting.load() &&
                             message.registers.pc != 0 && message.signalNumber == SIGSEGV;
          _exit(right ? 7 : 8);
        }).detach();
        faulting = faults.CurrentThread();
        *reinterpret_cast<volatile int*>(0x10) = 1;
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace Quillmar::Platform
