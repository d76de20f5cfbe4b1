// The start-up steps one at a time, in this process: the resource tree made and restored, the
// administrator check, the test for a Vedev of the same build (against a cpp-httplib server in
// its place), the port publication, the authorization mode, the parent registration and the
// core's error callback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/app/RunningInstance.h"
#include "agent/app/Startup.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/core/testing/AgentTestSupport.h"
#include "agent/service/http/PortFile.h"
#include "agent/service/http/ServerStart.h"
#include "agent/service/http/testing/FreePort.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/root/AgentRootResource.h"
#include "core/System/File/testing/FileTestSupport.h"
#include "core/System/Log/Log.h"
#include "core/Testing/LoopbackServer.h"
#include "platform/ProcessInfo.h"

namespace Vedev {
namespace {

class StartupStepsTest : public Testing::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    Database::ResetForTesting();
  }
  void TearDown() override {
    Database::ResetForTesting();
    AgentTest::TearDown();
  }

  void OpenDatabase() { Database::Open(Path("agent.db").c_str(), true, true, true); }
  static Scoped<UriNode> Find(const char* path) { return Database::Instance()->Find(Uri(path)); }
  // "/agent" of this channel and version.
  static void AddAgent(const char* channel = "retail", const char* version = "1.2.3.4") {
    Scoped<UriNode> root = Find("/");
    auto* composite = dynamic_cast<CompositeResource*>(root.Get());
    ASSERT_NE(composite, nullptr);
    Scoped<AgentRootResource> agent =
        MakeScoped<AgentRootResource>(Uri("agent", true), "", AgentRootServices());
    agent->SetChannel(channel);
    agent->SetVersion(version);
    composite->AddChild(agent.Get());
  }
};

constexpr const char* kChildren[] = {"backfill", "game",           "gamesession", "install",
                                     "option",   "repair",         "update",      "register",
                                     "version",  "createshortcut", "uninstall"};

TEST_F(StartupStepsTest, TheDownloadEngineIsHeldFromThePreparationToTheEndOfTheShutdown) {
  ServiceSteps steps;
  AddDownloadEngineStep(steps);
  AddDownloadEngineWakeStep(steps);
  EXPECT_EQ(DownloadEngine::Get(), nullptr);
  ASSERT_TRUE(steps.Start(StepPhase::kPrepare));
  Scoped<DownloadEngine> engine = DownloadEngine::Get();
  ASSERT_NE(engine, nullptr);
  // Made, not started: the torrent downloader waits for a download after the wake-up.
  EXPECT_FALSE(engine->IsStarted());
  ASSERT_TRUE(steps.Start(StepPhase::kInitialize));
  EXPECT_FALSE(engine->IsStarted());
  engine = Scoped<DownloadEngine>();
  steps.Stop(StepPhase::kInitialize);
  steps.Stop(StepPhase::kPrepare);
  EXPECT_EQ(DownloadEngine::Get(), nullptr);
}

TEST_F(StartupStepsTest, TheTreeGetsItsMissingChildrenAndKeepsThoseItHas) {
  OpenDatabase();
  ASSERT_TRUE(BuildResourceTree(Options()));
  ASSERT_TRUE(Find("/"));
  EXPECT_STREQ(Find("/")->GetType(), "root");
  for (const char* name : kChildren) {
    const std::string path = std::string("/") + name;
    Scoped<UriNode> child = Find(path.c_str());
    ASSERT_TRUE(child) << path;
    EXPECT_TRUE(child->GetFullUri().IsPersistent()) << path;
  }
  EXPECT_STREQ(Find("/game")->GetType(), "gameroot");
  EXPECT_STREQ(Find("/uninstall")->GetType(), "uninstallroot");
  EXPECT_FALSE(Find("/agent/download")) << "no /agent, no download resource";

  // A second pass, now with /agent: the children there stay the same objects.
  AddAgent();
  Scoped<UriNode> game = Find("/game");
  ASSERT_TRUE(BuildResourceTree(Options()));
  EXPECT_EQ(Find("/game").Get(), game.Get());
  ASSERT_TRUE(Find("/agent/download"));
  EXPECT_STREQ(Find("/agent/download")->GetType(), "download");
}

TEST_F(StartupStepsTest, ARestoredTreeIsLeftAsItWasStored) {
  OpenDatabase();
  ASSERT_TRUE(BuildResourceTree(Options()));
  ASSERT_TRUE(Database::Instance()->Save());
  const size_t keys = Database::Instance()->KeyCount();
  Database::ResetForTesting();

  OpenDatabase();
  ASSERT_TRUE(Find("/game")) << "restored from agent.db";
  Scoped<UriNode> game = Find("/game");
  ASSERT_TRUE(BuildResourceTree(Options()));
  EXPECT_EQ(Find("/game").Get(), game.Get());
  EXPECT_EQ(Database::Instance()->KeyCount(), keys);
}

TEST_F(StartupStepsTest, TheElevatedInstanceGetsOnlyTheRootAndAdmin) {
  OpenDatabase();
  Options options;
  options.adminInstance = true;
  ASSERT_TRUE(BuildResourceTree(options));
  EXPECT_TRUE(Find("/"));
  ASSERT_TRUE(Find("/admin"));
  EXPECT_STREQ(Find("/admin")->GetType(), "adminroot");
  EXPECT_FALSE(Find("/admin")->GetFullUri().IsPersistent());
  EXPECT_FALSE(Find("/game"));
  EXPECT_EQ(Database::Instance()->KeyCount(), 2u);
}

TEST_F(StartupStepsTest, TheElevatedInstanceNeedsTheSuperuser) {
  const struct {
    bool admin;
    uint32_t user;
    bool passes;
    const char* general;
    const char* errors;
  } cases[] = {
      {false, 1000, true, nullptr, nullptr},
      {false, 0, true, "Vedev is running as Administrator.", nullptr},
      {true, 0, true, "Vedev is running as Administrator.", nullptr},
      {true, 1000, false, nullptr, "RavedUzAzivo launched without Administrator privileges."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.admin) + " " + std::to_string(c.user));
    const size_t general = LogLines(kLogGeneral).size();
    const size_t errors = LogLines(kLogErrors).size();
    Options options;
    options.adminInstance = c.admin;
    EXPECT_EQ(CheckAdminPrivileges(options, c.user), c.passes);
    const std::vector<std::string> generalLines = LogLines(kLogGeneral);
    const std::vector<std::string> errorLines = LogLines(kLogErrors);
    EXPECT_EQ(generalLines.size(), general + (c.general != nullptr ? 1 : 0));
    EXPECT_EQ(errorLines.size(), errors + (c.errors != nullptr ? 1 : 0));
    if (c.general != nullptr) {
      EXPECT_EQ(generalLines.back(), c.general);
    }
    if (c.errors != nullptr) {
      EXPECT_EQ(errorLines.back(), c.errors);
    }
  }
}

// A server in the place of a running Vedev: GET /agent answers what the test sets.
class FakeVedev {
 public:
  FakeVedev()
      : m_server([this](httplib::Server& server) {
          server.Get("/agent", [this](const httplib::Request&, httplib::Response& response) {
            std::string body;
            int status = 0;
            int delayMs = 0;
            {
              std::lock_guard<std::mutex> lock(m_mutex);
              body = m_body;
              status = m_status;
              delayMs = m_delayMs;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            response.status = status;
            response.set_content(body, "application/json");
          });
        }) {}

  void Answer(int status, std::string body, int delayMs = 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_body = std::move(body);
    m_delayMs = delayMs;
  }
  int32_t Port() const { return m_server.Port(); }

 private:
  std::mutex m_mutex;
  int m_status = 200;
  std::string m_body;
  int m_delayMs = 0;
  Quillmar::Testing::LoopbackServer m_server;  // last: stops before the fields go
};

// The client's time-outs run on the core's clock, which the fixture above fakes: asking a
// server needs the real one. The log lands in the test's own folder.
class RealClockTest : public Quillmar::File::Testing::FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    Quillmar::Platform::SetExecutablePathForTesting(m_dir + "/Vedev.app/Contents/MacOS/Vedev");
    Quillmar::Log::ResetForTesting();
  }
  void TearDown() override {
    Quillmar::Log::ResetForTesting();
    Quillmar::Platform::SetExecutablePathForTesting("");
    FileTest::TearDown();
  }
};

std::string AgentAnswer(const char* pid, const char* authorization, const char* type,
                        const char* version) {
  std::string text = "{\n";
  if (pid != nullptr) text += std::string("\t\"pid\" : ") + pid + ",\n";
  if (authorization != nullptr)
    text += std::string("\t\"authorization\" : \"") + authorization + "\",\n";
  text += std::string("\t\"version\" : \"") + version + "\",\n";
  text += std::string("\t\"type\" : \"") + type + "\"\n}";
  return text;
}

TEST_F(RealClockTest, TheSameBuildIsTheOneWithAClientTokenAndOurTypeAndVersion) {
  FakeVedev vedev;
  const char* kToken = "0123456789ABCDEF0123456789ABCDEF";
  const struct {
    const char* name;
    int status;
    std::string body;
    bool same;
  } cases[] = {
      {"same build", 200, AgentAnswer("4321.000000", kToken, "retail", "1.2.3.4"), true},
      {"case of type and version", 200, AgentAnswer("4321", kToken, "RETAIL", "1.2.3.4"), true},
      {"another channel", 200, AgentAnswer("4321", kToken, "beta", "1.2.3.4"), false},
      {"another version", 200, AgentAnswer("4321", kToken, "retail", "1.2.3.5"), false},
      {"no pid", 200, AgentAnswer(nullptr, kToken, "retail", "1.2.3.4"), false},
      {"pid 0", 200, AgentAnswer("0", kToken, "retail", "1.2.3.4"), false},
      {"no token", 200, AgentAnswer("4321", nullptr, "retail", "1.2.3.4"), false},
      {"empty token", 200, AgentAnswer("4321", "", "retail", "1.2.3.4"), false},
      {"refused", 401, "", false},
      {"not JSON", 200, "<html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vedev.Answer(c.status, c.body);
    EXPECT_EQ(SameBuildServes(vedev.Port(), "retail", "1.2.3.4"), c.same);
  }
  EXPECT_FALSE(SameBuildServes(0, "retail", "1.2.3.4"));
  EXPECT_FALSE(SameBuildServes(70000, "retail", "1.2.3.4"));
}

TEST_F(RealClockTest, AVedevThatAnswersTooLateIsNotWaitedFor) {
  FakeVedev vedev;
  vedev.Answer(200, AgentAnswer("4321", "AB", "retail", "1.2.3.4"), 1500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SameBuildServes(vedev.Port(), "retail", "1.2.3.4"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(StartupStepsTest, AnInstanceOfTheSameBuildMakesThisOneStandDownWithoutSaving) {
  FakeVedev vedev;
  OpenDatabase();
  ASSERT_TRUE(BuildResourceTree(Options()));
  const std::string base = m_dir + "/";

  // No /agent: stand down.
  EXPECT_TRUE(StopIfAlreadyServed(base));
  EXPECT_TRUE(GetAgentState()->ExitRequested());
  ASSERT_TRUE(Database::Instance()->Save());
  EXPECT_FALSE(Exists("agent.db")) << "switched off, nothing written";

  // With /agent: another build on the stored port lets the start-up go on, the same build not.
  Database::ResetForTesting();
  GetAgentState()->ResetForTesting();
  OpenDatabase();
  ASSERT_TRUE(BuildResourceTree(Options()));
  AddAgent();
  EXPECT_FALSE(StopIfAlreadyServed(base)) << "no port file";
  ASSERT_TRUE(WritePortFile(base, vedev.Port()));
  vedev.Answer(200, AgentAnswer("4321", "AB", "retail", "1.2.3.3"));
  EXPECT_FALSE(StopIfAlreadyServed(base));
  EXPECT_FALSE(GetAgentState()->ExitRequested());
  ASSERT_TRUE(Database::Instance()->Save());
  EXPECT_TRUE(Exists("agent.db"));
  unlink(Path("agent.db").c_str());

  vedev.Answer(200, AgentAnswer("4321", "AB", "retail", "1.2.3.4"));
  EXPECT_TRUE(StopIfAlreadyServed(base));
  EXPECT_TRUE(GetAgentState()->ExitRequested());
  ASSERT_TRUE(Database::Instance()->Save());
  EXPECT_FALSE(Exists("agent.db"));
  EXPECT_EQ(LogLines(kLogGeneral).back(),
            "A Vedev of this build already serves on port #" + std::to_string(vedev.Port()));
}

TEST_F(StartupStepsTest, ThePortIsPublishedAndABetaTakesOverOnlyFromAnotherPort) {
  std::vector<int32_t> shutDown;
  const PortPublication publication{[&](int32_t port) { shutDown.push_back(port); }};
  PublishPort(1121, publication);  // no database: only the process-wide record
  EXPECT_EQ(GetAgentPort()->load(), 1121);

  // The port file names a port another program holds, so the server binds another one.
  int held = -1;
  ASSERT_TRUE(Quillmar::Net::Listen(0, &held, false, 1, 0, 0, true, false));
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int32_t stored = ntohs(address.sin_port);
  ASSERT_TRUE(WritePortFile(m_dir + "/", stored));
  HttpInterfaceConfig config;
  config.baseFolder = m_dir + "/";
  config.bundleName = "Vedev.app";
  const uint16_t free = Testing::FreePort();
  config.ports = {free, free, free};
  int32_t port = 0;
  ASSERT_TRUE(StartHttpServer(config, &port, true));
  ASSERT_EQ(port, free);
  ASSERT_EQ(GetStoredPort(), stored);

  OpenDatabase();
  ASSERT_TRUE(BuildResourceTree(Options()));
  AddAgent();
  for (const char* channel : {"retail", "Beta"}) {
    FindAgentRoot()->SetChannel(channel);
    FindAgentRoot()->SetPort(-1);
    PublishPort(port, publication);
    EXPECT_EQ(GetAgentPort()->load(), port);
    EXPECT_EQ(FindAgentRoot()->GetPort(), port);
  }
  EXPECT_EQ(shutDown, std::vector<int32_t>{stored}) << "only the beta takes over";
  StopHttpServer();
  Quillmar::Net::Socket::Close(&held);
}

TEST_F(StartupStepsTest, TheModeFollowsTheOptions) {
  const struct {
    bool noAuth;
    bool admin;
    AuthMode mode;
  } cases[] = {
      {false, false, kAuthTokenOrRegistration},
      {false, true, kAuthTokenOnly},
      {true, false, kAuthOpen},
      {true, true, kAuthTokenOnly},  // the elevated instance is never open
  };
  for (const auto& c : cases) {
    Options options;
    options.noHttpAuthorization = c.noAuth;
    options.adminInstance = c.admin;
    EXPECT_EQ(AuthModeOf(options), c.mode) << c.noAuth << c.admin;
  }
}

TEST_F(StartupStepsTest, AVedevWithAParentThatCannotRegisterDoesNotStart) {
  {
    ServiceSteps steps;
    AddParentRegistrationStep(steps, {});
    EXPECT_TRUE(steps.Start(StepPhase::kInitialize)) << "no parent";
  }
  GetOptions()->parentPort = 1500;
  {
    ServiceSteps steps;
    AddParentRegistrationStep(steps, {});
    EXPECT_FALSE(steps.Start(StepPhase::kInitialize));
    EXPECT_EQ(LogLines(kLogErrors).back(),
              "This Vedev cannot register with its parent on port 1500 yet");
  }
  for (bool registered : {true, false}) {
    ServiceSteps steps;
    int32_t asked = 0;
    AddParentRegistrationStep(steps, [&](int32_t port) {
      asked = port;
      return registered;
    });
    EXPECT_EQ(steps.Start(StepPhase::kInitialize), registered);
    EXPECT_EQ(asked, 1500);
  }
}

TEST_F(StartupStepsTest, CoreErrorsReachTheErrorLogWhileTheCallbackIsInstalled) {
  ServiceSteps steps;
  AddErrorCallbackStep(steps);
  ASSERT_TRUE(steps.Start(StepPhase::kInitialize));
  Quillmar::Log::Printf(4, "Exceptions.log", "disk %d failed", 2);
  steps.Stop(StepPhase::kInitialize);
  Quillmar::Log::Printf(4, "Exceptions.log", "after the stop");
  EXPECT_EQ(LogLines(kLogErrors), std::vector<std::string>{"Exceptions.log: disk 2 failed"});
}

}  // namespace
}  // namespace Vedev
