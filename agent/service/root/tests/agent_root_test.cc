// GET, DELETE and the other verbs of /agent through the router, and its self update: started
// once, with the channel's patch server, shown by GET, read under the lock that guards it.
#include "agent/service/root/AgentRootResource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/root/testing/RootTestSupport.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"

namespace Vedev::Testing {
namespace {

class AgentRootTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    m_services.baseFolder = m_dir + "/";
    m_services.bundleName = "Vedev.app";
    std::filesystem::create_directories(m_dir + "/Vedev.app");
    m_services.makeSelfUpdater = [this](const std::string& url, const std::string& bundle,
                                        const std::string& channel) {
      m_updaterArguments.push_back(url + " " + bundle + " " + channel);
      m_updater = MakeScoped<ScriptedHandler>(m_probe, ScriptedHandler::Script{.state = 1002},
                                              "Vedev Self Update");
      return Scoped<IAsyncHandler>(m_updater);
    };
    m_services.repairPermissions = [this](const std::string& base) { m_repaired.push_back(base); };
  }
  void TearDown() override {
    if (m_updater) {
      m_updater->Finish();
      m_updater->Join();
      m_updater.Reset();
    }
    RootTest::TearDown();
  }
  std::string Pid() const { return std::to_string(getpid()) + ".000000"; }

  std::shared_ptr<TaskProbe> m_probe = std::make_shared<TaskProbe>();
  Scoped<ScriptedHandler> m_updater;
  std::vector<std::string> m_updaterArguments;
  std::vector<std::string> m_repaired;
};

TEST_F(AgentRootTest, GetAnswersTheVedevsState) {
  Open();
  AgentRootResource* agent = InstallAgent();
  agent->SetVersion("1.2.3.4");
  agent->SetChannel("beta");
  ClientToken token;
  for (uint8_t i = 0; i < 16; ++i) token.bytes[i] = static_cast<uint8_t>(i * 17);

  const std::string plain = "{\n\t\"pid\" : " + Pid() +
                            ",\n\t\"state\" : 1004.000000,\n\t\"version\" : \"1.2.3.4\",\n\t"
                            "\"type\" : \"beta\"";
  EXPECT_EQ(Call(kMethodGet, "/agent").body, plain + "\n}") << "no token: no authorization";
  const Answer registered = Call(kMethodGet, "/agent", "", "mimetype: JSON", &token);
  EXPECT_EQ(registered.status, 200);
  EXPECT_EQ(registered.body,
            plain + ",\n\t\"authorization\" : \"00112233445566778899AABBCCDDEEFF\"\n}");

  // The operation roots that exist come first, each with its children one level deep.
  Scoped<UriNode> root = Db()->Find(Uri("/"));
  auto* tree = dynamic_cast<CompositeResource*>(root.Get());
  auto* update = new BaseRootResource(Uri("update", true), "updateroot");
  tree->AddChild(update);
  auto* game = new CompositeResource(Uri("abc", true));
  update->AddChild(game);
  game->AddChild(new PlainResource(Uri("deep", true)));
  tree->AddChild(new BaseRootResource(Uri("install", true), "installroot"));
  tree->AddChild(new BaseRootResource(Uri("game", true), "gameroot"));  // not one of the five
  EXPECT_EQ(Call(kMethodGet, "/agent").body,
            "{\n\t\"update\" : {\n\t\t\"abc\" : {\n\t\t\t\"link\" : \"/update/abc\"\n\t\t}\n\t},\n"
            "\t\"install\" : {},\n" +
                plain.substr(2) + "\n}");
}

TEST_F(AgentRootTest, DeleteSignsTheCallerOffAndMayEndTheVedev) {
  struct Case {
    const char* body;
    bool exits;
    bool parseLine;
  } cases[] = {
      {"", false, false},
      {"{\"forced_shutdown\": false}", false, false},
      {"{\"forced_shutdown\": 1}", false, false},
      {"{\"forced_shutdown\": \"true\"}", false, false},
      {"forced_shutdown", false, true},
      {"{\"forced_shutdown\": true}", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    GetAgentState()->ResetForTesting();
    Database::ResetForTesting();
    Open();
    InstallAgent();
    const ClientToken token = Registry().AddClient(42, "Launcher");
    const size_t general = LogText().size();
    const size_t errors = LogText(kLogErrors).size();
    testing::internal::CaptureStdout();
    const Answer answer = Call(kMethodDelete, "/agent", c.body, "mimetype: JSON", &token);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{}");
    ASSERT_EQ(Registry().signedOff.size(), 1u);
    EXPECT_TRUE(FakeRegistry::Same(Registry().signedOff[0], token));
    EXPECT_TRUE(Registry().Clients().empty());
    EXPECT_EQ(GetAgentState()->ExitRequested(), c.exits);
    EXPECT_EQ(printed.find("AgentRootResource - force shutdown requested.\n") != std::string::npos,
              c.exits);
    EXPECT_EQ(LogText().find("AgentRootResource - force shutdown requested.\n", general) !=
                  std::string::npos,
              c.exits);
    EXPECT_EQ(LogText(kLogErrors).find("JSON Parser failed to parse", errors) != std::string::npos,
              c.parseLine);
    EXPECT_TRUE(Db()->Find(Uri("/agent"))) << "never removed";
  }
}

TEST_F(AgentRootTest, OtherVerbsAreRefused) {
  Open();
  InstallAgent();
  EXPECT_EQ(Call(kMethodPost, "/agent", "{}").status, 405);
  EXPECT_EQ(Call(kMethodPost, "/agent", "[]").status, 400) << "the body check comes first";
  EXPECT_EQ(Call(kMethodPut, "/agent", "{}").status, 405);
  EXPECT_EQ(Call(kMethodPatch, "/agent", "{}").status, 405);
}

TEST_F(AgentRootTest, TheSelfUpdateStartsOnceAndGetShowsIt) {
  Open();
  AgentRootResource* agent = InstallAgent("http://retail/patch");
  agent->SetChannel("retail");
  ASSERT_TRUE(agent->StartUpdateThread());
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  EXPECT_EQ(m_updaterArguments,
            std::vector<std::string>{"http://retail/patch " + m_dir + "/Vedev.app retail"});
  EXPECT_EQ(m_repaired, std::vector<std::string>{m_dir + "/"});
  const std::string body = Call(kMethodGet, "/agent").body;
  EXPECT_NE(body.find("\t\"state\" : 1002.000000,\n\t\"progress\" : 0.500000,\n"),
            std::string::npos)
      << body;
  {
    std::lock_guard<std::mutex> lock(m_probe->mutex);
    EXPECT_EQ(m_probe->workThread, "Vedev Self Update");
  }

  testing::internal::CaptureStdout();
  EXPECT_FALSE(agent->StartUpdateThread()) << "a second start";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "StartUpdateThread Failed to start self-update thread in AgentRootResource.\r\n");
  EXPECT_EQ(m_updaterArguments.size(), 1u);
  agent->CancelUpdate();
  EXPECT_TRUE(m_updater->Join());
  EXPECT_GE(m_probe->cancels, 1);
}

TEST_F(AgentRootTest, ABetaVedevUsesTheBetaPatchServerAndKeepsIt) {
  m_settings.SetText("<c><setting name=\"beta_patch_server_host\" value=\"beta.test\"/></c>");
  Open();
  AgentRootResource* agent = InstallAgent("http://retail/patch");
  agent->SetChannel("BETA");
  EXPECT_TRUE(agent->IsBeta());
  ASSERT_TRUE(agent->StartUpdateThread());
  EXPECT_EQ(m_updaterArguments,
            std::vector<std::string>{"http://beta.test:1119/patch " + m_dir + "/Vedev.app BETA"});
  EXPECT_EQ(agent->GetPatchUrlBeta(), "http://beta.test:1119/patch");
  EXPECT_EQ(agent->GetPatchUrl(), "http://retail/patch");
}

TEST_F(AgentRootTest, ASelfUpdateThatCannotBeMadeFails) {
  struct Case {
    const char* name;
    bool bundle;
    bool factory;
    bool threads;
  } cases[] = {
      {"no bundle folder", false, true, true},
      {"no updater", true, false, true},
      {"no thread", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database::ResetForTesting();
    AgentRootServices services = m_services;
    if (!c.bundle) services.bundleName = "Missing.app";
    if (!c.factory) services.makeSelfUpdater = {};
    auto agent = MakeScoped<AgentRootResource>(Uri("agent", true), "http://p/patch", services);
    if (!c.threads) Quillmar::Thread::SetDefaultStackSize(size_t{1} << 50);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(agent->StartUpdateThread());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "StartUpdateThread Failed to start self-update thread in AgentRootResource.\r\n");
    Quillmar::Thread::SetDefaultStackSize(0);
    // An updater whose thread did not start stays, and GET shows it; nothing starts it again.
    EXPECT_FALSE(agent->StartUpdateThread());
    EXPECT_EQ(m_probe->works, 0);
  }
}

// The self updater is read under the lock that guards its creation: a GET that comes while the
// updater is being made waits for it, and answers its status rather than "complete".
TEST_F(AgentRootTest, AGetDuringTheSelfUpdatesStartWaitsForIt) {
  std::mutex gate;
  std::condition_variable changed;
  bool making = false;
  bool release = false;
  auto make = m_services.makeSelfUpdater;
  m_services.makeSelfUpdater = [&](const std::string& url, const std::string& bundle,
                                   const std::string& channel) {
    std::unique_lock<std::mutex> lock(gate);
    making = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return make(url, bundle, channel);
  };
  Open();
  AgentRootResource* agent = InstallAgent();
  std::thread starter([agent] { EXPECT_TRUE(agent->StartUpdateThread()); });
  {
    std::unique_lock<std::mutex> lock(gate);
    changed.wait(lock, [&] { return making; });
  }
  Answer answer;
  std::thread getter([&answer] { answer = Call(kMethodGet, "/agent"); });
  ASSERT_TRUE(WaitUntil([&] { return Logged("Request Issued: GET /agent\n"); }));
  {
    std::lock_guard<std::mutex> lock(gate);
    release = true;
    changed.notify_all();
  }
  starter.join();
  getter.join();
  EXPECT_NE(answer.body.find("\"state\" : 1002.000000"), std::string::npos) << answer.body;
}

}  // namespace
}  // namespace Vedev::Testing
