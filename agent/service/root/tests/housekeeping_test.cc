// The housekeeping events on the fake monotonic clock: an idle Vedev ends itself after the idle
// delay and the validation's 10 s, a client keeps it running (also one that comes back before the
// shutdown event runs), --nohttpauth never closes it, and agent.db is written only when a change
// asked for it.
#include "agent/service/root/HousekeepingEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent/service/root/testing/RootTestSupport.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"

namespace Vedev::Testing {
namespace {

class HousekeepingTest : public RootTest {
 protected:
  void Register(int32_t autoCloseSeconds, bool noHttpAuth = false) {
    GetOptions()->autoCloseDelaySeconds = autoCloseSeconds;
    GetOptions()->noHttpAuthorization = noHttpAuth;
    RegisterHousekeepingEvents();
    RegisterAuthValidation(*GetOptions());
  }
  // The main loop on the fake clock: a Tick, then 100 ms, until the exit flag is set or `limit`
  // ms have passed. Answers the milliseconds until the exit flag was seen, or -1.
  int64_t RunLoop(int64_t limit, const std::function<void(int64_t)>& atEachPass = {}) {
    for (int64_t elapsed = 0; elapsed <= limit; elapsed += 100) {
      if (atEachPass) atEachPass(elapsed);
      GetEventManager()->Tick();
      if (GetAgentState()->ExitRequested()) return elapsed;
      AdvanceMilliseconds(100);
    }
    return -1;
  }
};

TEST_F(HousekeepingTest, AnIdleVedevEndsAfterTheDelayAndTheValidationPeriod) {
  for (int32_t delay : {0, 1, 10, 35}) {
    SCOPED_TRACE(delay);
    Database::ResetForTesting();
    GetAgentState()->ResetForTesting();
    GetEventManager()->ResetForTesting();
    Open();
    Register(delay);
    const int64_t exit = RunLoop(60000);
    // The validation runs once the delay has passed; its shutdown event 10 s later.
    EXPECT_GE(exit, delay * 1000 + 10000);
    EXPECT_LE(exit, delay * 1000 + 10000 + 200);
    EXPECT_GE(Registry().prunes, 1);
  }
  EXPECT_TRUE(Logged("Registered Periodic Event: \"auth validation event\" with a resolution of "
                     "10000 and a start delay of 35000\n"));
  EXPECT_TRUE(Logged("Registered Periodic Event: \"shutdown event\" with a resolution of 10000 "
                     "and a start delay of 10000\n"));
}

TEST_F(HousekeepingTest, AClientKeepsTheVedevRunningUntilItsProcessEnds) {
  Open();
  Registry().AddClient(42, "Launcher");
  Register(1);
  EXPECT_EQ(RunLoop(120000), -1);
  // The process ends: the next validation drops it, and 10 s later the Vedev ends.
  Registry().SetAlive(42, false);
  const int64_t exit = RunLoop(60000);
  EXPECT_GT(exit, 10000);
  EXPECT_LE(exit, 20000 + 200);
  EXPECT_TRUE(Registry().Clients().empty());
  // A child Vedev is no client.
  Database::ResetForTesting();
  GetAgentState()->ResetForTesting();
  GetEventManager()->ResetForTesting();
  Open();
  Registry().AddClient(43, "Vedev", true);
  Register(0);
  EXPECT_GE(RunLoop(60000), 0);
}

TEST_F(HousekeepingTest, AClientThatComesBackBeforeTheShutdownEventCancelsIt) {
  Open();
  Register(0);
  // No client at the first validation (at 0 ms); one registers at 5 s, before the shutdown event.
  EXPECT_EQ(RunLoop(60000,
                    [this](int64_t elapsed) {
                      if (elapsed == 5000) Registry().AddClient(42, "Launcher");
                    }),
            -1);
  EXPECT_TRUE(Logged("Unregistered Periodic Event: \"shutdown event\"\n"));
}

TEST_F(HousekeepingTest, WithoutAuthorizationTheVedevNeverClosesItself) {
  Open();
  Register(0, true);
  EXPECT_EQ(RunLoop(120000), -1);
  EXPECT_FALSE(Logged("\"auth validation event\""));
  EXPECT_EQ(Registry().prunes, 0);
}

TEST_F(HousekeepingTest, TheDelayInMillisecondsIsHeldToTheClocksRange) {
  Open();
  Register(3000000);  // 3e9 ms does not fit the manager's 32-bit times
  EXPECT_TRUE(Logged("Registered Periodic Event: \"auth validation event\" with a resolution of "
                     "10000 and a start delay of 2147483647\n"));
  EXPECT_EQ(RunLoop(60000), -1);
}

TEST(ShutdownDelay, TheEnvironmentCanOnlyShortenIt) {
  struct Case {
    const char* value;  // null: unset
    int32_t delay;
  } cases[] = {{nullptr, 10000}, {"300", 300},  {"1", 1},       {"10000", 10000},
               {"0", 10000},     {"-5", 10000}, {"20000", 10000}, {"12ab", 10000},
               {"", 10000}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv(kShutdownDelayVariable);
    } else {
      setenv(kShutdownDelayVariable, c.value, 1);
    }
    EXPECT_EQ(ShutdownDelayMs(), c.delay) << (c.value != nullptr ? c.value : "unset");
  }
  unsetenv(kShutdownDelayVariable);
}

TEST_F(HousekeepingTest, AgentDbIsWrittenOnlyWhenAChangeAskedForIt) {
  Open();
  Register(0, true);
  InstallAgent("http://first/patch");
  RunLoop(5000);
  EXPECT_FALSE(Exists("agent.db")) << "nothing asked for a save";
  Db()->RequestFlush();
  RunLoop(0);
  const std::string first = ReadText("agent.db");
  EXPECT_NE(first.find("http://first/patch"), std::string::npos) << first;

  // A change that asks for no save stays unwritten; the end of a task's run asks for one.
  auto* agent = dynamic_cast<AgentRootResource*>(Db()->Find(Uri("/agent")).Get());
  agent->SetUninstallVersion(5);
  RunLoop(5000);
  EXPECT_EQ(ReadText("agent.db"), first);
  auto probe = std::make_shared<TaskProbe>();
  auto task = MakeScoped<ScriptedHandler>(probe, ScriptedHandler::Script{});
  task->Finish();
  ASSERT_TRUE(task->Start());
  task->Join();
  RunLoop(0);
  EXPECT_NE(ReadText("agent.db").find("\"uninstall_version\" : 5.000000"), std::string::npos);
}

}  // namespace
}  // namespace Vedev::Testing
