// Shutdown signals taken with sigwait: pending signals first, wakes that are never lost, and
// broken pipe ignored.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "platform/ShutdownSignals.h"

namespace Quillmar::Platform {
namespace {

class SystemShutdownSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &m_mask), 0); }
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &m_mask, nullptr); }

  sigset_t m_mask;
};

TEST_F(SystemShutdownSignalsTest, SignalsSentToTheProcessWaitForTheWaiter) {
  ShutdownSignals& signals = GetShutdownSignals();
  ASSERT_TRUE(signals.Block());
  // The process is not ended by them: they stay pending until taken, in order of number.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ASSERT_EQ(kill(getpid(), signal), 0);
  EXPECT_EQ(signals.Wait(), SIGHUP);
  EXPECT_EQ(signals.Wait(), SIGINT);
  EXPECT_EQ(signals.Wait(), SIGTERM);
}

TEST_F(SystemShutdownSignalsTest, WakeEndsOneWaitAndComesAfterPendingSignals) {
  ShutdownSignals& signals = GetShutdownSignals();
  ASSERT_TRUE(signals.Block());
  int answers[3] = {-1, -1, -1};
  std::thread waiter([&] {  // inherits the blocked mask
    for (int& answer : answers) answer = signals.Wait();
  });
  signals.Wake();  // before or during the first Wait: it is not lost
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  signals.Wake();
  waiter.join();
  // The first answer is the wake or the signal, depending on when the thread started waiting;
  // every one of the three arrived.
  std::sort(std::begin(answers), std::end(answers));
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(answers[2], SIGTERM);

  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  signals.Wake();
  EXPECT_EQ(signals.Wait(), SIGINT) << "a pending signal comes before a wake";
  EXPECT_EQ(signals.Wait(), 0);
}

TEST_F(SystemShutdownSignalsTest, BrokenPipeIsIgnored) {
  ASSERT_TRUE(GetShutdownSignals().IgnoreBrokenPipe());
  ASSERT_EQ(raise(SIGPIPE), 0);  // would end the process otherwise
  struct sigaction action = {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace Quillmar::Platform
