// The stored state of /agent: its exact form, reading it back (with the faults that stop the
// reading), the stored client processes kept only while their program runs, and task resources
// handed back after a restart only to a stored client that still runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/service/root/AgentRootResource.h"
#include "agent/service/root/testing/RootTestSupport.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"
#include "shared/Json/Writer.h"

namespace Vedev::Testing {
namespace {

// A process id that names no process: a child that has been reaped.
pid_t EndedPid() {
  const pid_t child = fork();
  // _exit ends the child without running the exit handlers or flushing the stdio buffers it
  // inherited from the test process.
  if (child == 0) _exit(0);
  // Until it is reaped, the ended child would remain as a zombie and its id would still name a
  // process.
  waitpid(child, nullptr, 0);
  return child;
}

// Turns the agent's state to and from JSON text, so that the tests can compare the stored form
// literally and feed in faulty text.
class AgentRootStoredTest : public RootTest {
 protected:
  static std::string Written(AgentRootResource& agent) {
    json::Object object;
    agent.WriteJson(object);
    std::string text;
    json::Writer::Write(object, text);
    return text;
  }
  // ParseJson fills an Object, so the text is wrapped as the member "v". That lets a case store
  // something other than an object, such as the array in the last row of the fault table.
  static json::UnknownElement Read(const std::string& text) {
    json::Object object;
    EXPECT_TRUE(Database::ParseJson(object, "{\"v\":" + text + "}")) << text;
    return object["v"];
  }
};

TEST_F(AgentRootStoredTest, TheStoredStateHasItsMembersInOrder) {
  Open();
  AgentRootResource* agent = InstallAgent("http://enUS.patch/patch");
  agent->SetUninstallVersion(7);
  // The agent has no XML of its own here: config_xml is written from the settings that m_services
  // points to.
  m_settings.SetText("<c/>");
  const ClientToken token = Registry().AddClient(42, "Launcher");
  Registry().AddUri(token, "/update/abc");
  Registry().AddClient(43, "Idle");  // lists nothing: not stored
  // Compares the whole text, so member order, tabs and the six decimals of numbers are all part of
  // the expected form. The active_processes part comes from FakeRegistry::WriteJson, which skips a
  // client without URIs.
  EXPECT_EQ(Written(*agent),
            "{\n\t\"agentroot\" : {\n"
            "\t\t\"patch_url\" : \"http://enUS.patch/patch\",\n"
            "\t\t\"patch_url_beta\" : \"\",\n"
            "\t\t\"config_xml\" : \"<c/>\",\n"
            "\t\t\"uninstall_version\" : 7.000000,\n"
            "\t\t\"active_processes\" : [\n\t\t\t{\n"
            "\t\t\t\t\"pid\" : 42.000000,\n"
            "\t\t\t\t\"process_name\" : \"Launcher\",\n"
            "\t\t\t\t\"uris\" : [\n\t\t\t\t\t\"/update/abc\"\n\t\t\t\t]\n"
            "\t\t\t}\n\t\t]\n\t}\n}");
}

// Members read before a fault keep their new values, and later ones stay untouched: with patch_url
// "p" and a numeric patch_url_beta, "p" is taken but config_xml is not. An empty object changes
// nothing and is no fault, whereas other members without patch_url are. Numbers out of range are
// not faults either: -7 gives 0, 3.99 gives 3 and 5000000000 gives 4294967295.
TEST_F(AgentRootStoredTest, AStoredStateReadsBackUntilItsFirstFault) {
  struct Case {
    const char* stored;
    const char* patchUrl;
    const char* beta;
    const char* xml;
    uint32_t uninstall;
    bool failure;
  } cases[] = {
      {"{\"patch_url\":\"p\",\"patch_url_beta\":\"b\",\"config_xml\":\"<x/>\","
       "\"uninstall_version\":9}",
       "p", "b", "<x/>", 9, false},
      {"{\"patch_url\":\"p\"}", "p", "old beta", "", 0, false},
      {"{}", "old", "old beta", "", 0, false},
      {"{\"config_xml\":\"<x/>\",\"patch_url_beta\":\"b\"}", "old", "old beta", "", 0, true},
      {"{\"patch_url\":5,\"config_xml\":\"<x/>\"}", "old", "old beta", "", 0, true},
      {"{\"patch_url\":\"p\",\"patch_url_beta\":1,\"config_xml\":\"<x/>\"}", "p", "old beta", "",
       0, true},
      {"{\"patch_url\":\"p\",\"uninstall_version\":-7}", "p", "old beta", "", 0, false},
      {"{\"patch_url\":\"p\",\"uninstall_version\":3.99}", "p", "old beta", "", 3, false},
      {"{\"patch_url\":\"p\",\"uninstall_version\":5000000000}", "p", "old beta", "",
       4294967295u, false},
      {"{\"patch_url\":\"p\",\"active_processes\":[{\"pid\":1}],\"uninstall_version\":9}", "p",
       "old beta", "", 0, true},
      {"[\"patch_url\"]", "old", "old beta", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The settings outlive the agent of each case, so XML taken by one row would otherwise show up
    // in the next.
    m_settings.ResetForTesting();
    AgentRootResource agent(Uri("agent", true), "old", m_services);
    agent.ReadJson(Read("{\"patch_url_beta\":\"old beta\"}"));  // no patch_url: reads nothing
    // Gives the agent known old values, so that a member left alone can be told from one that was
    // read as empty.
    agent.ReadJson(Read("{\"patch_url\":\"old\",\"patch_url_beta\":\"old beta\"}"));
    // Capturing starts after the two preparing reads, so only the output of the case itself is
    // compared.
    testing::internal::CaptureStdout();
    agent.ReadJson(Read(c.stored));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(agent.GetPatchUrl(), c.patchUrl);
    EXPECT_EQ(agent.GetPatchUrlBeta(), c.beta);
    EXPECT_EQ(m_settings.GetText(), c.xml);
    EXPECT_EQ(agent.GetUninstallVersion(), c.uninstall);
    EXPECT_EQ(printed, c.failure ? "Database parse failure\n" : "");
  }
}

TEST_F(AgentRootStoredTest, StoredClientsAreKeptOnlyWhileTheirProgramRuns) {
  Open();
  const std::string me = OwnName();
  // Four records, of which only the first is valid: this process under its own name, this process
  // under a wrong name, a process that has ended, and a pid of 1e20, too large for any process id.
  // The name has to match as well because the system can give a stored pid to another program.
  const std::string stored =
      "{\"patch_url\":\"p\",\"active_processes\":["
      "{\"pid\":" + std::to_string(getpid()) + ",\"process_name\":\"" + me +
      "\",\"uris\":[\"/update/abc\",\"/install/def\"]},"
      "{\"pid\":" + std::to_string(getpid()) + ",\"process_name\":\"" + me + "x\"," +
      "\"uris\":[\"/update/abc\"]},"
      "{\"pid\":" + std::to_string(EndedPid()) + ",\"process_name\":\"" + me + "\"," +
      "\"uris\":[\"/update/abc\"]},"
      "{\"pid\":1e20,\"process_name\":\"" + me + "\",\"uris\":[\"/update/abc\"]}]}";
  AgentRootResource agent(Uri("agent", true), m_services);
  agent.ReadJson(Read(stored));
  // ASSERT rather than EXPECT, since element 0 is read below.
  ASSERT_EQ(agent.StoredProcessesFor("/update/abc").size(), 1u);
  EXPECT_EQ(agent.StoredProcessesFor("/install/def").size(), 1u);
  EXPECT_EQ(agent.StoredProcessesFor("/update/abc")[0].pid, getpid());

  // A URI that no stored client lists gives false and must not add a client to the registry.
  EXPECT_FALSE(agent.RestoreProcessesForUri("/update/other"));
  EXPECT_TRUE(Registry().Clients().empty());
  EXPECT_TRUE(agent.RestoreProcessesForUri("/update/abc"));
  const std::vector<FakeRegistry::Client> clients = Registry().Clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].pid, getpid());
  EXPECT_EQ(clients[0].name, me);
  // The stored record also lists /install/def, but restoring for one URI brings back that URI
  // alone.
  EXPECT_EQ(clients[0].uris, std::vector<std::string>{"/update/abc"});
  EXPECT_EQ(agent.StoredProcessesFor("/update/abc").size(), 1u) << "the stored records stay";
}

// A first run leaves two running tasks in agent.db, one of them followed by a client (this
// process); the next start rebuilds only that one, starts it, and drops the other.
TEST_F(AgentRootStoredTest, TasksComeBackAfterARestartOnlyForAStoredClientThatRuns) {
  auto probe = std::make_shared<TaskProbe>();
  // Keeps a reference to every handler, so the test can still finish and join their threads after
  // the tree has let go of them.
  std::vector<Scoped<ScriptedHandler>> handlers;
  std::vector<std::string> made;
  // Captures the locals by reference: it records each call as "type uid", and a handler it makes
  // reports to whatever probe points to at that moment.
  StoredTaskMaker maker = [&](const std::string& type, const std::string& uid,
                              const json::Object*) -> Scoped<IAsyncHandler> {
    made.push_back(type + " " + uid);
    handlers.push_back(MakeScoped<ScriptedHandler>(probe, ScriptedHandler::Script{}));
    return handlers.back();
  };
  Open(false, maker);
  InstallAgent("http://stored/patch");
  Scoped<UriNode> found = Db()->Find(Uri("/"));
  auto* update = new BaseRootResource(Uri("update", true), "updateroot");
  dynamic_cast<CompositeResource*>(found.Get())->AddChild(update);
  for (const char* uid : {"abc", "def"}) {
    handlers.push_back(MakeScoped<ScriptedHandler>(probe, ScriptedHandler::Script{}));
    update->AddChild(AsyncTaskResource::Create(Uri(uid, true), handlers.back()).Get());
    // The POST starts the task; its handler then stays at work, as nothing calls Finish() on it in
    // this first run.
    ASSERT_EQ(Call(kMethodPost, (std::string("/update/") + uid).c_str(), "{}").status, 200);
  }
  const ClientToken token = Registry().AddClient(getpid(), OwnName());
  Registry().AddUri(token, "/update/abc");
  // Both tasks must be at work before the shutdown, or the test would not cover tasks interrupted
  // while running.
  ASSERT_TRUE(WaitUntil([&] { return probe->works == 2; }));
  Database::Shutdown();  // cancels both (kept: they had not finished) and saves
  // The threads must have ended before the handlers are released and the second run begins.
  for (Scoped<ScriptedHandler>& handler : handlers) handler->Join();
  handlers.clear();

  // The maker sees this new probe through its reference, so works counts from 0 again and the
  // later wait for 1 can be met by the restored task alone.
  probe = std::make_shared<TaskProbe>();
  Open(true, maker);
  // Loading alone does not remove the unfollowed task: it is in the tree until DropStaleResources.
  ASSERT_TRUE(Db()->Find(Uri("/update/def")));
  Db()->DropStaleResources();
  // The maker was never called for def, so a dropped task does not even get a handler.
  EXPECT_EQ(made, std::vector<std::string>{"update abc"});
  EXPECT_TRUE(Db()->Find(Uri("/update/abc")));
  EXPECT_FALSE(Db()->Find(Uri("/update/def")));
  EXPECT_EQ(Call(kMethodGet, "/update").body,
            "{\n\t\"abc\" : {\n\t\t\"link\" : \"/update/abc\"\n\t}\n}");
  ASSERT_TRUE(WaitUntil([&] { return probe->works == 1; })) << "the restored task runs";
  // The stored client has a new record (fresh token) that lists the task again.
  const std::vector<FakeRegistry::Client> clients = Registry().Clients();
  // The second Open made a new, empty registry through makeProcessRegistry, so this one client can
  // only come from the stored record.
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].uris, std::vector<std::string>{"/update/abc"});
  auto* agent = dynamic_cast<AgentRootResource*>(Db()->Find(Uri("/agent")).Get());
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->GetPatchUrl(), "http://stored/patch");
  // The list was cleared after the first run and now holds just the restored handler. It must
  // finish and be joined here, before the locals it was made from go out of scope.
  for (Scoped<ScriptedHandler>& handler : handlers) {
    handler->Finish();
    handler->Join();
  }
}

}  // namespace
}  // namespace Vedev::Testing
