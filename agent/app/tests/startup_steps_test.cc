// The start-up steps one at a time, in this process: the resource tree made and restored, the
// administrator check, the test for a Vedev of the same build (asking the built Vedev, run
// beside the test, and the maker's web server as a program that is no Vedev), the port
// publication, the authorization mode, the parent registration and the core's error callback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/app/RunningInstance.h"
#include "agent/app/testing/VedevRun.h"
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
#include "platform/ProcessInfo.h"
#include "tools/maker/testing/MakerFixture.h"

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

// The built Vedev serving on a port of its own, in a base folder of its own, as build
// 13.0.0.100 of the channel "debug" (its bundle folder "Vedev.debug"). `more` arguments are
// added to its command line.
class RunningVedev {
 public:
  static constexpr const char* kChannel = "debug";
  static constexpr const char* kVersion = "13.0.0.100";

  explicit RunningVedev(const Testing::Lines& more = {}) {
    m_run.SetBundleVersion(kVersion);
    Testing::Lines arguments{"--port=" + std::to_string(Testing::FreeLoopbackPort())};
    arguments.insert(arguments.end(), more.begin(), more.end());
    m_run.Start(arguments);
    m_port = m_run.AwaitPort();
    EXPECT_NE(m_port, 0) << m_run.Printed();
  }
  int32_t Port() const { return m_port; }
  Testing::VedevRun& Run() { return m_run; }

 private:
  Testing::VedevRun m_run;
  int32_t m_port = 0;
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

TEST_F(RealClockTest, TheSameBuildIsTheOneWithAClientTokenAndOurTypeAndVersion) {
  RunningVedev vedev;
  // With authorization off, a Vedev gives no client token.
  RunningVedev open({"--nohttpauth"});
  // A program of our own user that serves HTTP and is no Vedev: GET /agent gets its 404.
  Maker::MakerSettings settings;
  settings.dataBytes = 1u << 16;
  Maker::Testing::TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  const struct {
    const char* name;
    int32_t port;
    const char* channel;
    const char* version;
    bool same;
  } cases[] = {
      {"same build", vedev.Port(), "debug", "13.0.0.100", true},
      {"case of type", vedev.Port(), "DEBUG", "13.0.0.100", true},
      {"another channel", vedev.Port(), "retail", "13.0.0.100", false},
      {"another version", vedev.Port(), "debug", "13.0.0.101", false},
      {"no client token", open.Port(), "debug", "13.0.0.100", false},
      {"another program", maker->WebPort(), "debug", "13.0.0.100", false},
      {"nothing listens", Testing::FreeLoopbackPort(), "debug", "13.0.0.100", false},
      {"no port", 0, "debug", "13.0.0.100", false},
      {"beyond the ports", 70000, "debug", "13.0.0.100", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SameBuildServes(c.port, c.channel, c.version), c.same);
  }
}

TEST_F(RealClockTest, AVedevThatDoesNotAnswerInTimeIsNotWaitedFor) {
  RunningVedev vedev;
  ASSERT_TRUE(SameBuildServes(vedev.Port(), RunningVedev::kChannel, RunningVedev::kVersion));
  // Stopped, it accepts no connection; it goes on long after the check's time-out, and a check
  // that waited for it would then hear the same build.
  vedev.Run().Signal(SIGSTOP);
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    vedev.Run().Signal(SIGCONT);
  });
  EXPECT_FALSE(SameBuildServes(vedev.Port(), RunningVedev::kChannel, RunningVedev::kVersion));
  resume.join();
  EXPECT_TRUE(SameBuildServes(vedev.Port(), RunningVedev::kChannel, RunningVedev::kVersion))
      << "it answers again";
}

TEST_F(StartupStepsTest, AnInstanceOfTheSameBuildMakesThisOneStandDownWithoutSaving) {
  RunningVedev vedev;
  OpenDatabase();
  ASSERT_TRUE(BuildResourceTree(Options()));
  const std::string base = m_dir + "/";

  // No /agent: stand down.
  EXPECT_TRUE(StopIfAlreadyServed(base));
  EXPECT_TRUE(GetAgentState()->ExitRequested());
  ASSERT_TRUE(Database::Instance()->Save());
  EXPECT_FALSE(Exists("agent.db")) << "switched off, nothing written";

  // With /agent of another build, the one on the stored port lets the start-up go on.
  Database::ResetForTesting();
  GetAgentState()->ResetForTesting();
  OpenDatabase();
  ASSERT_TRUE(BuildResourceTree(Options()));
  AddAgent(RunningVedev::kChannel, "13.0.0.99");
  EXPECT_FALSE(StopIfAlreadyServed(base)) << "no port file";
  ASSERT_TRUE(WritePortFile(base, vedev.Port()));
  EXPECT_FALSE(StopIfAlreadyServed(base));
  EXPECT_FALSE(GetAgentState()->ExitRequested());
  ASSERT_TRUE(Database::Instance()->Save());
  EXPECT_TRUE(Exists("agent.db"));
  unlink(Path("agent.db").c_str());

  // Of its build, it makes this one stand down.
  FindAgentRoot()->SetVersion(RunningVedev::kVersion);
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
