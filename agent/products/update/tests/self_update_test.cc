// The Vedev's own update against a loopback patch server: a pass that applies the patch stages
// the relaunch and ends the Vedev; a pass whose download is bad leaves the Vedev as it is, shows
// "complete" with the error between passes, and the next pass tries again; a cancel ends the wait
// between passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/download/testing/EngineTestSupport.h"
#include "agent/products/update/SimpleUpdater.h"
#include "agent/products/update/testing/UpdateTestSupport.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"
#include "shared/Components/BundleVersion.h"
#include "platform/Testing/TempFolder.h"

namespace Vedev::Testing {
namespace {

// Runs the self updater on a small bundle in a temporary folder, with an installer that records
// its runs. SetUp resets the shared agent state, plugs in the installer and writes build 100. Each
// test then gives the server its answer, starts the updater and polls its status or the exit
// request. The build is read back from the bundle's Info.plist, so 300 in place of 100 shows that
// the patch was applied. The answer must be set before Start, because the first pass asks for it.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetAgentState()->ResetForTesting();
    Settings::Instance().SetText(R"(<c><setting name="url_retry" value="2"/></c>)");
    m_installer = std::make_shared<RecordingInstaller>();
    m_installer->bundle = "Vedev.app";
    m_installer->newBuild = 300;
    SetInstallerEngine(m_installer);
    m_engine.Engine()->Wake();
    WriteVersion(100);
  }
  void TearDown() override {
    // The installer and the agent state are global: an exit request left over from one test would
    // end the next test's wait at once.
    SetInstallerEngine(nullptr);
    GetAgentState()->ResetForTesting();
  }
  void WriteVersion(int32_t build) {
    std::filesystem::create_directories(m_base.Path() + "/Vedev.app/Contents");
    std::ofstream(m_base.Path() + "/Vedev.app/Contents/Info.plist")
        << "<plist><dict><key>QuillmarFileVersion</key><string>1.0.0." << build
        << "</string></dict></plist>";
  }
  int32_t Installed() const {
    Version::Quad version;
    Version::ReadBundleVersion(m_base.Path() + "/Vedev.app", version);
    return version.Part(3);
  }
  Scoped<IAsyncHandler> MakeUpdater(const std::string& channel) {
    return CreateAgentSelfUpdater(m_server.Url("/patch"), m_base.Path() + "/Vedev.app", channel,
                                  {m_base.Path() + "/Vedev.app", m_base.Path()});
  }
  // Gives the whole status through out as well, so that a caller can check the state and other
  // fields of one and the same snapshot.
  static int32_t StateOf(IAsyncHandler& handler, json::Object* out = nullptr) {
    json::Object status;
    handler.GetStatus(status);
    if (out != nullptr) *out = status;
    return static_cast<int32_t>(status["state"].ConstCast<json::Number>().Value());
  }

  EngineFixture m_engine;
  PatchServer m_server;
  Quillmar::Testing::TempFolder m_base{"selfupdate"};
  std::shared_ptr<RecordingInstaller> m_installer;
};

TEST_F(SelfUpdateTest, AnAppliedPatchStagesTheRelaunchAndEndsTheVedev) {
  const PublishedPatch full = m_server.Publish("agent-0-300-OSX-final.kvx", 40000, 9);
  // The empty path offers no incremental patch, so the updater has just the full one to fetch.
  m_server.Answer("RuzA", "", full.torrentPath, 300, 0, 0);
  Scoped<IAsyncHandler> updater = MakeUpdater("");
  EXPECT_FALSE(updater->IsSerialized());
  ASSERT_TRUE(updater->Start());
  ASSERT_TRUE(WaitUntil([&] { return GetAgentState()->ExitRequested(); }));
  ASSERT_TRUE(updater->Join());
  json::Object status;
  // A pass that applied a patch ends as relaunching, not as complete.
  EXPECT_EQ(StateOf(*updater, &status), kUpdateRelaunching);
  EXPECT_TRUE(status["update_applied"].ConstCast<json::Boolean>().Value());
  const AgentState::Relaunch relaunch = GetAgentState()->GetRelaunch();
  EXPECT_EQ(relaunch.program, m_base.Path() + "/Vedev.app");
  // The empty channel relaunches as retail.
  EXPECT_EQ(relaunch.arguments, "--switcherretail");
  const auto runs = m_installer->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].data, full.data);
  // The installer gets the folder that holds the bundle, not the bundle itself.
  EXPECT_EQ(runs[0].slots.at(::Installer::kParamInstalledProductFolder), m_base.Path());
  EXPECT_EQ(Installed(), 300);
}

TEST_F(SelfUpdateTest, ABadDownloadLeavesTheVedevAndTheNextPassTriesAgain) {
  // Short timings let the second pass come while the test still waits for it.
  SetSimpleUpdaterTimingForTesting({20, 100});
  PublishedPatch full = m_server.Publish("agent-0-300-OSX-final.kvx", 40000, 10);
  const std::string good = full.torrent;
  // Half a torrent file under the same path: the updater finds the file but can't use it.
  m_server.Serve("/" + full.torrentPath, good.substr(0, good.size() / 2));  // cut short
  m_server.Answer("VarU", "", full.torrentPath, 300, 0, 0);
  Scoped<IAsyncHandler> updater = MakeUpdater("beta");
  ASSERT_TRUE(updater->Start());
  // Between passes: complete, with the failure's code.
  ASSERT_TRUE(WaitUntil([&] {
    json::Object status;
    // The state alone would not do, since a pass without a failure shows complete too; the error
    // field tells them apart.
    return StateOf(*updater, &status) == kUpdateComplete && status.Find("error") != status.end();
  }));
  EXPECT_TRUE(m_installer->Runs().empty());
  EXPECT_EQ(Installed(), 100);
  EXPECT_FALSE(GetAgentState()->ExitRequested());

  // The whole file returns under the same path while the updater waits or tries again, so a later
  // pass succeeds without a new Start.
  m_server.Serve("/" + full.torrentPath, good);
  ASSERT_TRUE(WaitUntil([&] { return GetAgentState()->ExitRequested(); }));
  EXPECT_EQ(GetAgentState()->GetRelaunch().arguments, "--switcherbeta");
  EXPECT_EQ(Installed(), 300);
  updater->Join();
}

TEST_F(SelfUpdateTest, ACancelEndsTheWaitBetweenPasses) {
  // The server offers build 100, which is already installed, so the pass has nothing to download
  // and goes straight to the wait.
  m_server.Answer("Daza", "", "torrents/none.torrent", 100, 0, 0);
  Scoped<IAsyncHandler> updater = MakeUpdater("retail");
  ASSERT_TRUE(updater->Start());
  ASSERT_TRUE(WaitUntil([&] { return StateOf(*updater) == kUpdateComplete; }));
  // The first query must carry the installed build read from the bundle.
  EXPECT_NE(m_server.queries.front().find("program=\"Daza\" component=\"Mac\" version=\"100\""),
            std::string::npos);
  updater->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return updater->IsFinished(); }));
  EXPECT_TRUE(m_installer->Runs().empty());
  // The torrent was offered but not needed, so it must not have been requested.
  EXPECT_EQ(m_server.Requested("/torrents/none.torrent"), 0);
}

}  // namespace
}  // namespace Vedev::Testing
