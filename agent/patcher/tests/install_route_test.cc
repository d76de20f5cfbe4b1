// /install of a product as a client meets it, through the router and the product services the
// Vedev starts with, down to the products' components: the handshake's answers reach the
// installer component, which downloads the install data by torrent from a loopback server and
// runs the installer engine on it; the task reports its status JSON, and an installed game is
// registered as /game/<uid> with its ".agent.db".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "agent/download/testing/EngineTestSupport.h"
#include "agent/patcher/ComponentLinks.h"
#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/ProductLinks.h"
#include "agent/patcher/tests/StatusJson.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "agent/products/update/testing/UpdateTestSupport.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "platform/MonotonicClock.h"

namespace Vedev::Testing {
namespace {

namespace fs = std::filesystem;

class InstallRouteTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    // The version service knows no build of the product yet.
    m_script.prepareVersioner = [](ScriptedVersioner& versioner) {
      versioner.simple = SimpleVersionAnswer();
    };
    ProductServices services = ScriptedServices(m_script, &m_settings);
    auto scriptedVersioner = services.makeOnDemandVersioner;
    AddOnDemandProductServices(services, ProductComponentServices());
    services.makeOnDemandVersioner = scriptedVersioner;  // no version service on the network
    SetProductServices(std::move(services));
    SetInstallerEngine(m_installer);
    OpenTree();
    m_token = Registry().AddClient(42, "Launcher");
    m_engine.Engine()->Wake();
    m_target = Path("Target");
    fs::create_directories(m_target);
  }
  void TearDown() override {
    SetInstallerEngine(nullptr);
    ProductTest::TearDown();
  }
  Answer Post(const std::string& path, const std::string& body) {
    return Call(kMethodPost, path.c_str(), body.c_str(), "mimetype: JSON", &m_token);
  }
  // The two steps of the handshake: the product JSON, then the answers that finalize it.
  void BeginInstall(const std::string& uid, const std::string& tomeTorrent) {
    const Answer first =
        Post("/install", "{\"uid\":\"" + uid +
                             "\",\"config\":{\"update_method\":\"simple update\","
                             "\"product\":\"qor\",\"patch_url\":\"http://127.0.0.1:9/patch\","
                             "\"install_progress_info\":[200000]}}");
    ASSERT_EQ(first.status, 201) << first.body;
    const Answer last = Post("/install/" + uid,
                             "{\"form\":{\"game_dir\":{\"required_space\":100,\"dirname\":\"Qor\"}},"
                             "\"eula\":true,\"shortcut\":\"desktop\","
                             "\"tome_torrent\":\"" + tomeTorrent + "\",\"game_dir\":\"" + m_target +
                                 "\",\"language\":[\"enUS\"],\"finalized\":true}");
    ASSERT_EQ(last.status, 200) << last.body;
  }
  Answer Get(const std::string& path) {
    return Call(kMethodGet, path.c_str(), "", "mimetype: JSON", &m_token);
  }
  // The status once the task has ended. The status shows an error as soon as it is reported,
  // while the task still winds down: its thread is waited for, so that nothing of it outlives
  // the test.
  json::Object FinalStatus(const std::string& path) {
    json::Object status;
    EXPECT_TRUE(WaitUntil([&] {
      status = Body(Get(path));
      const double state = Number(status, "state");
      return state == kTaskStateError || state == kTaskStateComplete || state == kTaskStateEnded;
    })) << Text(status);
    auto* task = dynamic_cast<AsyncTaskResource*>(Db()->Find(Uri(path)).Get());
    EXPECT_NE(task, nullptr);
    if (task != nullptr) {
      EXPECT_TRUE(task->GetHandler()->Join());
    }
    return status;
  }

  // The components' downloads wait on the system's clock: the fixture's own clock would let their
  // time-outs pass whenever another thread sleeps on it. First, before any thread starts.
  Quillmar::Platform::ScopedMonotonicClockForTesting m_systemClock{nullptr};
  EngineFixture m_engine;
  PatchServer m_server;
  std::shared_ptr<RecordingInstaller> m_installer = std::make_shared<RecordingInstaller>();
  ClientToken m_token;
  std::string m_target;
};

TEST_F(InstallRouteTest, AnInstallFromATorrentEndsInstalledAndRegistered) {
  const PublishedPatch tome = m_server.Publish("tome.kvx", 60000, 3);
  m_installer->bundle.clear();
  BeginInstall("abc", m_server.Url("/" + tome.torrentPath));
  const json::Object status = FinalStatus("/install/abc");
  EXPECT_EQ(Number(status, "state"), kTaskStateComplete) << Text(status);
  EXPECT_EQ(Number(status, "error"), -1.0) << Text(status);

  // The installer ran once on the whole downloaded data with the handshake's answers.
  const auto runs = m_installer->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].productType, "qor");
  EXPECT_EQ(runs[0].slots.at(::Installer::kParamInstallFolder), m_target);
  EXPECT_EQ(runs[0].slots.at(::Installer::kParamPatchUrl), "http://127.0.0.1:9/patch");
  EXPECT_EQ(runs[0].slots.at(::Installer::kParamShortcutScope), "desktop");
  EXPECT_EQ(runs[0].slots.at(::Installer::kParamShortcutName), "Qor");
  const std::string data = runs[0].slots.at(::Installer::kParamInstallerDataFolder);
  EXPECT_FALSE(fs::exists(data)) << "the downloaded data is removed after the installation";

  // The game is registered and the folder names it.
  const Answer game = Get("/game/abc");
  EXPECT_EQ(game.status, 200);
  EXPECT_NE(game.body.find("\"install_dir\" : \"" + m_target + "\""), std::string::npos)
      << game.body;
  EXPECT_NE(ReadFile(m_target + "/.agent.db").find("\"uid\" : \"abc\""), std::string::npos);
}

TEST_F(InstallRouteTest, AFailedInstallReportsItsCodeAndRegistersNothing) {
  const PublishedPatch tome = m_server.Publish("tome.kvx", 20000, 4);
  struct Case {
    const char* uid;
    std::string torrent;     // the "tome_torrent" answer
    int32_t engineError;     // the installer engine's last error; 0: the run succeeds
    double error;
    const char* message;     // the status's "error_message", "" for none
  } cases[] = {
      {"nothing", m_server.Url("/torrents/missing.torrent"), 0, 2212, ""},
      {"failing", m_server.Url("/" + tome.torrentPath), 2150, 2150,
       "Not enough room."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    m_installer->result = c.engineError == 0 ? kInstallerDone : kInstallerFailed;
    m_installer->lastError = c.engineError;
    m_installer->message = c.message;
    BeginInstall(c.uid, c.torrent);
    const json::Object status = FinalStatus(std::string("/install/") + c.uid);
    EXPECT_EQ(Number(status, "state"), kTaskStateError) << Text(status);
    EXPECT_EQ(Number(status, "error"), c.error) << Text(status);
    const auto message = status.Find("error_message");
    EXPECT_EQ(message == status.end() ? std::string()
                                      : message->element.ConstCast<json::String>().Value(),
              c.message);
    EXPECT_NE(Get(std::string("/game/") + c.uid).status, 200);
    EXPECT_FALSE(fs::exists(m_target + "/.agent.db"));
  }
}

}  // namespace
}  // namespace Vedev::Testing
