// The process life: the stack limit, the run of Main through start-up, loop and shutdown, the
// 100 ms loop, forced exits and the relaunch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/core/ProcessLife.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/core/testing/AgentTestSupport.h"
#include "core/System/Time/Time.h"
#include "platform/ProcessSpawner.h"
#include "platform/ResourceLimits.h"
#include "platform/RunningPrograms.h"
#include "platform/ShutdownSignals.h"

namespace Vedev {
namespace {

using Lines = std::vector<std::string>;

// Runs Main against steps that only record themselves: each start and stop adds a line to m_calls,
// so one list shows the order across both phases. Signals go to a fake for the whole test, so the
// test process keeps its own handling.
class ProcessLifeTest : public Testing::AgentTest {
 protected:
  // Main over the steps, with this command line after the program path.
  int32_t RunMain(std::vector<std::string> arguments = {}) {
    // The option parser skips the first argument, so the path must be in front of the test's own
    // arguments.
    arguments.insert(arguments.begin(), m_dir + "/Vedev.app/Contents/MacOS/Vedev");
    Quillmar::Platform::FakeRunningPrograms programs({}, arguments);
    Quillmar::Platform::ScopedRunningProgramsForTesting install(&programs);
    return Main(m_steps);
  }
  // Adds a step that records its start and its stop. Without a start function it succeeds. The
  // name is captured as a pointer and not copied, so it has to outlive m_steps, as a literal does.
  void AddStep(StepPhase phase, const char* name, std::function<bool()> start = {}) {
    m_steps.Add(
        phase, name,
        [this, name, start] {
          // Recorded before the start function runs, so a step that fails or asks for the exit
          // still shows up as started.
          m_calls.push_back(std::string("start ") + name);
          return start ? start() : true;
        },
        [this, name] { m_calls.push_back(std::string("stop ") + name); });
  }
  // A start function that succeeds and asks for the exit in the same call, which lets Main go from
  // start-up to shutdown without an event pass.
  static bool RequestExit() {
    GetAgentState()->RequestExit();
    return true;
  }
  // Each test that lets threads race on ForceShutdown's 1 ms polls runs on the real clock.
  void UseSystemClock() {
    // Null removes the test clock. On that clock the waiting itself moves the time on, so
    // ForceShutdown could use up its 4500 ms before another thread got to run.
    Quillmar::Platform::SetMonotonicClockForTesting(nullptr);
    Quillmar::Time::ResetForTesting();
  }

  ServiceSteps m_steps;
  Lines m_calls;
  Quillmar::Platform::FakeShutdownSignals m_signals;
  // Declared after m_signals and so destroyed before it: the fake is uninstalled while it still
  // exists.
  Quillmar::Platform::ScopedShutdownSignalsForTesting m_installSignals{&m_signals};
};

TEST_F(ProcessLifeTest, StackLimitIsRaisedToTheHardLimit) {
  Quillmar::Platform::FakeResourceLimits limits;
  Quillmar::Platform::ScopedResourceLimitsForTesting install(&limits);
  RaiseStackLimit();
  EXPECT_EQ(limits.stackSize.soft, limits.stackSize.hard);
  EXPECT_EQ(ReadLog(kLogErrors), "");
}

// Every refusal must give the same text on standard output and in the error log. EIO stands for
// the codes without a text of their own, which are reported by number.
TEST_F(ProcessLifeTest, StackLimitRefusalsAreLoggedByReason) {
  struct Case {
    int error;
    std::string message;
  } cases[] = {
      {EPERM, "Failed to set the stack limit: Permission denied.  An attempt was made to increase "
              "the hard limit, and the current user profile does not have *JOBCTL special "
              "authority.\n"},
      {EINVAL, "Failed to set the stack limit: An invalid parameter/resource was found, or the new "
               "limits are outside of the bounds. This may also occur if the current usage is "
               "already higher than the limit.\n"},
      {EFAULT, "Failed to set the stack limit: The address used for the argument is not correct.  "
               "In attempting to use an argument in a call, the system detected an address that "
               "is not valid\n"},
      {ENOTSUP, "Failed to set the stack limit: This operation is not supported.  The operation, "
                "though supported in general, is not supported for the requested resource.\n"},
      {EIO, "Failed to set the stack limit: Unknown error " + std::to_string(EIO) + "\n"},
  };
  for (const Case& c : cases) {
    Quillmar::Platform::FakeResourceLimits limits;
    limits.failSet = c.error;
    Quillmar::Platform::ScopedResourceLimitsForTesting install(&limits);
    testing::internal::CaptureStdout();
    RaiseStackLimit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    // The error log grows from case to case, so only its last line belongs to this one.
    EXPECT_EQ(LogLines(kLogErrors).back() + "\n", c.message);
    // 8 << 20 is 8388608 bytes, or 8 MiB, the soft limit the fake starts with. A refused change
    // must leave it there.
    EXPECT_EQ(limits.stackSize.soft, uint64_t{8} << 20) << "unchanged";
  }
}

// Covers a whole normal run: the preparing step starts first, the initializing steps follow in the
// order they were added, and the stops run in exact reverse. The log must show the arguments
// before the events and the shutdown line last.
TEST_F(ProcessLifeTest, MainRunsStartUpLoopAndShutdownInOrder) {
  AddStep(StepPhase::kPrepare, "engine");
  AddStep(StepPhase::kInitialize, "database");
  // The server's step registers a periodic event that ends the service at its second run.
  AddStep(StepPhase::kInitialize, "server", [] {
    struct Countdown : AgentEvent {
      Countdown() : AgentEvent(Uri("countdown")) {}
      bool Run() override {
        // The first pass makes runs 1 and the loop goes on; the second makes it 2 and asks for the
        // exit. That is why the log below holds two "Handle Event" lines.
        if (++runs == 2) GetAgentState()->RequestExit();
        return true;
      }
      int runs = 0;
    };
    // With a resolution and a start delay of 0 the event is due in every pass. The result of the
    // registration is also the step's result, so a refused registration would fail the start-up.
    return GetEventManager()->RegisterPeriodic(MakeScoped<Countdown>(), 0, 0);
  });
  EXPECT_EQ(RunMain({"--locale=deDE"}), 0);
  EXPECT_EQ(m_calls, (Lines{"start engine", "start database", "start server", "stop server",
                            "stop database", "stop engine"}));
  EXPECT_EQ(GetOptions()->locale, "deDE");
  const Lines lines = LogLines(kLogGeneral);
  const Lines expected = {
      "Argument[0]: '" + m_dir + "/Vedev.app/Contents/MacOS/Vedev'",
      "Argument[1]: '--locale=deDE'",
      "Registered Periodic Event: \"countdown\" with a resolution of 0 and a start delay of 0",
      "Handle Event: \"countdown\"",
      "Handle Event: \"countdown\"",
      "Vedev is shutting down",
  };
  EXPECT_EQ(lines, expected);
}

// The event is due in every pass, so the distance between two runs is the loop's wait. The test
// clock moves only as the code waits, which is why the test can ask for exactly 100 ms.
TEST_F(ProcessLifeTest, TheLoopWaitsAtMost100Milliseconds) {
  std::vector<uint32_t> runs;
  struct Timestamps : AgentEvent {
    explicit Timestamps(std::vector<uint32_t>* runs) : AgentEvent(Uri("time")), m_runs(runs) {}
    bool Run() override {
      m_runs->push_back(Quillmar::Time::GetMilliseconds());
      // Ends the loop at the fifth run, which leaves four distances to check.
      if (m_runs->size() == 5) GetAgentState()->RequestExit();
      return true;
    }
    std::vector<uint32_t>* m_runs;
  };
  GetEventManager()->RegisterPeriodic(MakeScoped<Timestamps>(&runs), 0, 0);
  EXPECT_EQ(RunMain(), 0);
  ASSERT_EQ(runs.size(), 5u);
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(Quillmar::Time::TickDelta(runs[i - 1], runs[i]), 100u) << "pass " << i;
  }
}

// An exit requested by a step is not a failure: Main returns 0, the later "server" step does not
// start, and the step that asked is still stopped.
TEST_F(ProcessLifeTest, AnExitRequestedDuringStartUpRunsNoPass) {
  // As when an instance of the same build already serves this user.
  AddStep(StepPhase::kInitialize, "instance check", &RequestExit);
  AddStep(StepPhase::kInitialize, "server");
  struct Never : AgentEvent {
    Never() : AgentEvent(Uri("first pass")) {}
    bool Run() override {
      ADD_FAILURE() << "an event pass ran";
      return true;
    }
  };
  // Registered before Main and due at once, so even a single pass would fail the test.
  GetEventManager()->RegisterPeriodic(MakeScoped<Never>(), 0, 0);
  EXPECT_EQ(RunMain(), 0);
  EXPECT_EQ(m_calls, (Lines{"start instance check", "stop instance check"}));
  EXPECT_EQ(LogLines(kLogGeneral).back(), "Vedev is shutting down");
}

// Whatever fails, Main returns -1 after stopping the steps that began, including the failing one.
// In the third case no step fails: the refused options end the start-up between the two phases, so
// the engine is started and stopped and the database is not touched.
TEST_F(ProcessLifeTest, FailedStartUpsEndWithMinusOneAfterStoppingWhatStarted) {
  struct Case {
    const char* failing;  // the step that fails, or null
    std::vector<std::string> arguments;
    Lines calls;
    std::string error;
  } cases[] = {
      {"server", {}, {"start engine", "start database", "start server", "stop server",
                      "stop database", "stop engine"}, "Failed to initialize Vedev."},
      {"engine", {}, {"start engine", "stop engine"}, ""},
      {nullptr, {"--nohttpauth", "--ALLOWEXTERNIP"}, {"start engine", "stop engine"},
       "Failed to initialize Vedev."},
  };
  for (const Case& c : cases) {
    // The agent state is shared by the whole process, so an exit request left by one case would
    // end the next one early.
    GetAgentState()->ResetForTesting();
    ServiceSteps steps;
    m_calls.clear();
    for (const char* name : {"engine", "database", "server"}) {
      // Only the engine belongs to the preparing phase. This lets the cases tell a failure there
      // from one among the initializing steps.
      const StepPhase phase =
          std::string(name) == "engine" ? StepPhase::kPrepare : StepPhase::kInitialize;
      const bool fails = c.failing != nullptr && std::string(name) == c.failing;
      steps.Add(
          phase, name,
          [this, name, fails] {
            m_calls.push_back(std::string("start ") + name);
            return !fails;
          },
          [this, name] { m_calls.push_back(std::string("stop ") + name); });
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "/x/Vedev");
    Quillmar::Platform::FakeRunningPrograms programs({}, arguments);
    Quillmar::Platform::ScopedRunningProgramsForTesting install(&programs);
    EXPECT_EQ(Main(steps), -1);
    EXPECT_EQ(m_calls, c.calls) << (c.failing != nullptr ? c.failing : "options");
  }
  const Lines errors = LogLines(kLogErrors);
  // The first line comes from the failing server and the last two from the refused options. The
  // failing engine, which runs between them, adds no line of its own.
  EXPECT_EQ(errors, (Lines{"Failed to initialize Vedev.",
                           "--nohttpauth cannot be combined with --allowexternip: the Vedev "
                           "would serve other machines without authorization. Start it with one "
                           "of them only.",
                           "Failed to initialize Vedev."}));
}

// No thread stores an exit code here, so ForceShutdown has to use up its whole wait. The test
// clock makes this exact and quick.
TEST_F(ProcessLifeTest, ForceShutdownWaitsAbout4500MillisecondsForTheExitCode) {
  GetAgentState()->SetRelaunch(m_dir + "/New Vedev.app", "");
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  ForceShutdown(GetExitCode());  // no loop thread: the code stays 65535
  EXPECT_EQ(Quillmar::Time::TickDelta(start, Quillmar::Time::GetMilliseconds()), 4500u);
  EXPECT_TRUE(GetAgentState()->ExitRequested());
  // A forced shutdown also drops the relaunch that was staged above.
  EXPECT_EQ(GetAgentState()->GetRelaunch().program, "");

  // With the code stored, it returns at once.
  GetExitCode()->store(0);
  const uint32_t stored = Quillmar::Time::GetMilliseconds();
  ForceShutdown(GetExitCode());
  EXPECT_EQ(Quillmar::Time::TickDelta(stored, Quillmar::Time::GetMilliseconds()), 0u);
}

// The loop runs on its own thread while the handler runs on this one, asks for the exit and waits
// until the loop has stored its code. "Exiting with code 0" shows that the wait ended with the
// loop and not by running out, which would log 65535.
TEST_F(ProcessLifeTest, ShutdownHandlerLogsTheSignalAndTheCodeOfTheFinishedLoop) {
  UseSystemClock();
  Quillmar::Platform::FakeRunningPrograms programs({}, {"/x/Vedev"});
  Quillmar::Platform::ScopedRunningProgramsForTesting install(&programs);
  std::thread loop([this] { MainLoopThread(m_steps); });
  ShutdownHandler(15);
  // Joined before the checks, and before the fake programs that the loop reads go out of scope.
  loop.join();
  EXPECT_EQ(m_signals.BrokenPipeIgnores(), 1);
  EXPECT_EQ(GetExitCode()->load(), 0);
  EXPECT_EQ(LogLines(kLogShutdown),
            (Lines{"ShutdownHandler called with signal = 15", "Exiting with code 0"}));
  EXPECT_EQ(LogLines(kLogGeneral).back(), "Vedev is shutting down");
}

// The exit is requested in advance, so MainLoopThread returns by itself and can run on the test's
// own thread. The exit code stays 0, as the failure is only logged.
TEST_F(ProcessLifeTest, AFailureToIgnoreBrokenPipeIsLoggedAndIgnored) {
  m_signals.SetIgnoreBrokenPipeFails(true);
  GetAgentState()->RequestExit();
  Quillmar::Platform::FakeRunningPrograms programs({}, {"/x/Vedev"});
  Quillmar::Platform::ScopedRunningProgramsForTesting install(&programs);
  MainLoopThread(m_steps);
  EXPECT_EQ(GetExitCode()->load(), 0);
  EXPECT_EQ(LogLines(kLogErrors), Lines{"Failed to set process to ignore SIGPIPE"});
}

// With no loop to store a code, the handler must still return once its wait is over, and it logs
// the value that means "running", 65535.
TEST_F(ProcessLifeTest, ShutdownHandlerGivesUpOnALoopThatDoesNotEnd) {
  ShutdownHandler(1);
  EXPECT_EQ(LogLines(kLogShutdown),
            (Lines{"ShutdownHandler called with signal = 1", "Exiting with code 65535"}));
}

// The exit code also tells whether the loop is running: kExitCodeRunning means that it is, and any
// stored result means that it has ended and there is nothing left to shut down.
TEST_F(ProcessLifeTest, TerminationRequestActsOnlyWhileTheLoopRuns) {
  GetExitCode()->store(0);
  ApplicationWillTerminate();
  // The file itself must be missing: opening the shutdown log without writing to it would already
  // be wrong.
  EXPECT_FALSE(Exists(std::string("Shutdown-") + GetLogStamp() + ".log"));
  EXPECT_FALSE(GetAgentState()->ExitRequested());

  GetExitCode()->store(kExitCodeRunning);
  ApplicationWillTerminate();
  EXPECT_TRUE(GetAgentState()->ExitRequested());
  EXPECT_EQ(LogLines(kLogShutdown), (Lines{"ForceShutdown called by applicationWillTerminate.",
                                           "Exiting with code 65535"}));
}

// Adds a staged program and a fake spawner, so a relaunch is recorded as a request and no real
// process starts.
class RelaunchTest : public ProcessLifeTest {
 protected:
  void SetUp() override {
    ProcessLifeTest::SetUp();
    WriteText("Updated", "#!/bin/sh\n");
    // Gives the script execute permission, as a staged program would have.
    chmod(Path("Updated").c_str(), 0755);
  }
  // The spawner outlives the test: the core reaps a started program on a thread of its own.
  static Quillmar::Platform::FakeProcessSpawner& Spawner() {
    // Created once and not deleted, so no destructor runs at exit under a thread that still reaps.
    // The tests share it and its requests add up, so each must look only at its own.
    static auto* spawner = new Quillmar::Platform::FakeProcessSpawner();
    return *spawner;
  }
  std::vector<Quillmar::Platform::SpawnRequest> RunWithSpawner(std::vector<std::string> args) {
    Quillmar::Platform::ScopedProcessSpawnerForTesting install(&Spawner());
    // Counts the requests of earlier tests, which are cut from the front of the list below.
    const size_t before = Spawner().Requests().size();
    AddStep(StepPhase::kInitialize, "self update", &RequestExit);
    EXPECT_EQ(RunMain(std::move(args)), 0);
    std::vector<Quillmar::Platform::SpawnRequest> requests = Spawner().Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<ptrdiff_t>(before));
    // Ends every child started so far, so the threads that wait for them can finish. The fake
    // numbers children from 40000: with one earlier request and one new one, this ends 40000 and
    // 40001.
    for (pid_t pid = 40000; pid < 40000 + static_cast<pid_t>(requests.size() + before); ++pid) {
      Spawner().EndChild(pid, 0);
    }
    return requests;
  }
};

// The staged arguments are split at their newlines and come first, followed by those of the
// running program without its path.
TEST_F(RelaunchTest, AStagedProgramStartsAfterTheShutdownWithBothArgumentLists) {
  GetAgentState()->SetRelaunch(Path("Updated"), "--updated\n--from=1.2");
  const auto requests = RunWithSpawner({"--port=1200", "--locale=frFR"});
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].executable, Path("Updated"));
  EXPECT_EQ(requests[0].arguments,
            (Lines{"--updated", "--from=1.2", "--port=1200", "--locale=frFR"}));
}

// A forced exit rules out a relaunch for good: it drops the one already staged, and one staged
// afterwards has no effect either, although the later run of Main ends normally.
TEST_F(RelaunchTest, AForcedExitNeverRelaunches) {
  GetAgentState()->SetRelaunch(Path("Updated"), "");
  GetExitCode()->store(0);  // ForceShutdown returns at once
  ForceShutdown(GetExitCode());
  GetAgentState()->SetRelaunch(Path("Updated"), "--late");  // staged after the forced exit
  GetExitCode()->store(kExitCodeRunning);
  EXPECT_EQ(RunWithSpawner({}).size(), 0u);
}

}  // namespace
}  // namespace Vedev
