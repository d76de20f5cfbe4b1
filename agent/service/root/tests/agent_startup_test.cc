// The Vedev's main over the start-up steps of the database, /agent, the stored tasks and the
// housekeeping events, on the fake clock: an idle Vedev ends itself and leaves its tree in
// agent.db, a restart hands back the tasks a stored client follows, and an elevated instance
// keeps no tree.
#include "agent/service/root/AgentStartup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/service/core/ProcessLife.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/root/testing/RootTestSupport.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"
#include "core/System/Time/Time.h"
#include "platform/RunningPrograms.h"

namespace Vedev::Testing {
namespace {

class AgentStartupTest : public RootTest {
 protected:
  // The steps as the Vedev's main adds them. The garbage collector's step is left out: its thread
  // waits on the core clock, which here is the fake one that the test reads.
  void AddSteps(StoredTaskMaker maker = {}) {
    AddDatabaseStep(m_steps, m_hooks, m_services, std::move(maker));
    AddAgentRootStep(m_steps, m_services);
    AddStoredTasksStep(m_steps, m_services);
    AddValidationStep(m_steps);
  }
  // Main with this command line after the program path; `elapsed` gets the fake time it took.
  int32_t RunMain(std::vector<std::string> arguments, uint32_t* elapsed = nullptr) {
    arguments.insert(arguments.begin(), m_dir + "/Vedev.app/Contents/MacOS/Vedev");
    Quillmar::Platform::FakeRunningPrograms programs({}, arguments);
    Quillmar::Platform::ScopedRunningProgramsForTesting install(&programs);
    const uint32_t start = Quillmar::Time::GetMilliseconds();
    const int32_t result = Main(m_steps);
    if (elapsed != nullptr) *elapsed = Quillmar::Time::GetMilliseconds() - start;
    return result;
  }

  ServiceSteps m_steps;
};

TEST_F(AgentStartupTest, AnIdleVedevEndsItselfAndLeavesItsTreeInAgentDb) {
  AddSteps();
  uint32_t elapsed = 0;
  EXPECT_EQ(RunMain({"--autoclosedelay=2", "--locale=deDE"}, &elapsed), 0);
  EXPECT_GE(elapsed, 12000u);
  EXPECT_LE(elapsed, 12300u);
  EXPECT_TRUE(Logged("Registered Periodic Event: \"auth validation event\" with a resolution of "
                     "10000 and a start delay of 2000\n"));
  EXPECT_TRUE(Logged("Handle Event: \"shutdown event\"\n"));
  const std::string stored = ReadText("agent.db");
  EXPECT_NE(stored.find("\"patch_url\" : \"http://deDE.patch.quillmar.example:1119/patch\""),
            std::string::npos)
      << stored;
  EXPECT_NE(stored.find("\"root\" : [\n\t\t\t\t\"agent\"\n\t\t\t]"), std::string::npos) << stored;
  EXPECT_FALSE(Database::Instance()) << "shut down by the database step's stop";
}

TEST_F(AgentStartupTest, ARestartHandsBackTheTasksAStoredClientFollows) {
  const std::string client = "{\"pid\":" + std::to_string(getpid()) + ",\"process_name\":\"" +
                             OwnName() + "\",\"uris\":[\"/update/abc\"]}";
  WriteText("agent.db",
            "{\"/\":{\"resource\":{\"root\":[\"agent\",\"update\"]},\"links\":[\"/\"]},"
            "\"/agent\":{\"resource\":{\"agentroot\":{\"patch_url\":\"http://stored/patch\","
            "\"active_processes\":[" + client + "]}},\"links\":[\"/agent\"]},"
            "\"/update\":{\"resource\":{\"updateroot\":[\"abc\",\"def\"]},\"links\":[\"/update\"]},"
            "\"/update/abc\":{\"resource\":{\"async_task\":{\"type\":\"update\",\"uid\":\"abc\"}},"
            "\"links\":[\"/update/abc\"]},"
            "\"/update/def\":{\"resource\":{\"async_task\":{\"type\":\"update\",\"uid\":\"def\"}},"
            "\"links\":[\"/update/def\"]}}");
  auto probe = std::make_shared<TaskProbe>();
  std::vector<std::string> made;
  AddSteps([&](const std::string& type, const std::string& uid, const json::Object*) {
    made.push_back(type + " " + uid);
    return Scoped<IAsyncHandler>(MakeScoped<ScriptedHandler>(probe, ScriptedHandler::Script{}));
  });
  // What the started Vedev holds; then it is asked to end (its restored client keeps it up).
  std::string agentBody;
  m_steps.Add(StepPhase::kInitialize, "look", [&] {
    EXPECT_TRUE(WaitUntil([&] { return probe->works == 1; })) << "the restored task runs";
    agentBody = Call(kMethodGet, "/agent").body;
    EXPECT_TRUE(Db()->Find(Uri("/update/abc")));
    EXPECT_FALSE(Db()->Find(Uri("/update/def")));
    EXPECT_TRUE(Registry().HasActiveClients());
    GetAgentState()->RequestExit();
    return true;
  });
  EXPECT_EQ(RunMain({"--autoclosedelay=0"}), 0);
  EXPECT_EQ(made, std::vector<std::string>{"update abc"});
  EXPECT_NE(agentBody.find("\"state\" : 1004.000000"), std::string::npos) << agentBody;
  // The shutdown cancelled the task before it finished: it is stored again, for the next start.
  const std::string stored = ReadText("agent.db");
  EXPECT_NE(stored.find("\"/update/abc\" : {\n\t\t\"resource\" : {\n\t\t\t\"async_task\""),
            std::string::npos)
      << stored;
  EXPECT_EQ(stored.find("/update/def"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"patch_url\" : \"http://stored/patch\""), std::string::npos);
}

TEST_F(AgentStartupTest, AnElevatedInstanceKeepsNoTree) {
  AddSteps();
  EXPECT_EQ(RunMain({"--adminport=5", "--autoclosedelay=0"}), 0);
  EXPECT_FALSE(Exists("agent.db"));
  EXPECT_FALSE(Logged("Database Insert: /agent\n"));
}

}  // namespace
}  // namespace Vedev::Testing
