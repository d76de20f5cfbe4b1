// The program's shell in one process: signals reach ShutdownHandler on the signal thread, a
// second signal during the shutdown ends nothing early, and the exit code is the loop's result.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/core/testing/AgentTestSupport.h"
#include "core/System/Time/Time.h"
#include "platform/ResourceLimits.h"
#include "platform/RunningPrograms.h"
#include "platform/ShutdownSignals.h"

namespace Vedev {
namespace {

using Lines = std::vector<std::string>;

// A one-way signal between two threads.
class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
};

class ApplicationTest : public Testing::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    // ForceShutdown's 1 ms polls race with the loop thread: real time.
    Quillmar::Platform::SetMonotonicClockForTesting(nullptr);
    Quillmar::Time::ResetForTesting();
  }

  std::future<int32_t> Run(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), "/Applications/Vedev.app/Contents/MacOS/Vedev");
    m_programs = std::make_unique<Quillmar::Platform::FakeRunningPrograms>(
        std::vector<Quillmar::Platform::FakeRunningPrograms::Entry>{}, arguments);
    m_installPrograms.emplace(m_programs.get());
    return std::async(std::launch::async, [this] { return RunApplication(m_steps); });
  }

  ServiceSteps m_steps;
  Quillmar::Platform::FakeShutdownSignals m_signals;
  Quillmar::Platform::ScopedShutdownSignalsForTesting m_installSignals{&m_signals};
  Quillmar::Platform::FakeResourceLimits m_limits;
  Quillmar::Platform::ScopedResourceLimitsForTesting m_installLimits{&m_limits};
  std::unique_ptr<Quillmar::Platform::FakeRunningPrograms> m_programs;
  std::optional<Quillmar::Platform::ScopedRunningProgramsForTesting> m_installPrograms;
};

TEST_F(ApplicationTest, TerminateDuringTheLoopShutsDownInOrderWithCodeZero) {
  Latch serving;
  m_steps.Add(StepPhase::kInitialize, "server", [&serving] {
    serving.Open();
    return true;
  });
  std::future<int32_t> result = Run();
  serving.Wait();
  m_signals.Deliver(SIGTERM);
  EXPECT_EQ(result.get(), 0);
  EXPECT_EQ(m_signals.Blocks(), 1);
  EXPECT_EQ(m_limits.stackSize.soft, m_limits.stackSize.hard);
  EXPECT_EQ(LogLines(kLogShutdown),
            (Lines{"ShutdownHandler called with signal = 15", "Exiting with code 0"}));
  EXPECT_EQ(LogLines(kLogGeneral).back(), "Vedev is shutting down");
}

TEST_F(ApplicationTest, ASecondSignalDuringTheShutdownEndsNothingEarly) {
  Latch serving, stopping, release;
  int stops = 0;
  m_steps.Add(
      StepPhase::kInitialize, "database",
      [&serving] {
        serving.Open();
        return true;
      },
      [&] {
        ++stops;
        stopping.Open();
        release.Wait();  // the last write of a large database
      });
  std::future<int32_t> result = Run();
  serving.Wait();
  m_signals.Deliver(SIGTERM);
  stopping.Wait();
  m_signals.Deliver(SIGINT);
  release.Open();
  EXPECT_EQ(result.get(), 0);
  EXPECT_EQ(stops, 1);
  // The second signal was taken after the first had seen the shutdown through.
  EXPECT_EQ(LogLines(kLogShutdown),
            (Lines{"ShutdownHandler called with signal = 15", "Exiting with code 0",
                   "ShutdownHandler called with signal = 2", "Exiting with code 0"}));
}

TEST_F(ApplicationTest, AFailedStartUpAnswersMinusOne) {
  std::future<int32_t> result = Run({"--nohttpauth", "--allowexternip"});
  EXPECT_EQ(result.get(), -1);
  EXPECT_FALSE(Exists(std::string("Shutdown-") + GetLogStamp() + ".log"));
  EXPECT_EQ(LogLines(kLogErrors).back(), "Failed to initialize Vedev.");
}

}  // namespace
}  // namespace Vedev
