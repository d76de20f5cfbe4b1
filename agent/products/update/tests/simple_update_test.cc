// The simple update end to end: POST /update for a "simple update" product, the version service,
// the torrent file and the patch data from a loopback patch server (the data through the
// download engine, from the server as web seed), the installer run on the downloaded patch, and
// the task's status at /update/<uid>. Then the failures: a damaged or cut download that never
// reaches the installer, a failed installer run, an unreachable version service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/download/testing/EngineTestSupport.h"
#include "agent/products/Product.h"
#include "agent/products/update/testing/UpdateProductTest.h"
#include "agent/products/update/SimpleUpdater.h"
#include "agent/products/update/UpdateServices.h"
#include "agent/products/update/testing/UpdateTestSupport.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "shared/Components/BundleVersion.h"

namespace Vedev::Testing {
namespace {

class SimpleUpdateTest : public UpdateProductTest {
 protected:
  void SetUp() override {
    UpdateProductTest::SetUp();
    SetSimpleUpdaterTimingForTesting({20, 3600000});
    m_engine.Engine()->Wake();
    OpenTree();
    m_folder = GameFolder("One", 100);
    m_product = Published("abc", Record(m_folder, "\"patch_url\":\"" + m_server.Url("/patch") +
                                                      "\""));
  }
  void TearDown() override {
    m_product = Scoped<Product>();
    UpdateProductTest::TearDown();
  }
  Answer Post() { return Call(kMethodPost, "/update", "{\"uid\":\"abc\"}"); }
  json::Object Status() { return Body(Call(kMethodGet, "/update/abc")); }
  int32_t State() {
    json::Object status = Status();
    auto state = status.Find("state");
    return state == status.end() ? 0
                                 : static_cast<int32_t>(
                                       state->element.ConstCast<json::Number>().Value());
  }
  // Waits for the task to end in one of the final states.
  bool Ended() {
    return WaitUntil([&] {
      const int32_t state = State();
      return state == kUpdateComplete || state == kUpdateFailed || state == kUpdateCancelled;
    });
  }
  // The patch path of the last attempt, from its log line.
  std::string DestLine() const {
    const std::string log = LogText();
    const size_t at = log.rfind("\t-dest: ");
    return log.substr(at + 8, log.find('\n', at) - at - 8);
  }
  static std::string FolderOf(const std::string& path) {
    return path.empty() ? path : std::filesystem::path(path).parent_path().string();
  }
  std::string Installed() const {
    Version::Quad version;
    Version::ReadBundleVersion(m_folder + "/Game.app", version);
    return std::to_string(version.Part(3));
  }

  EngineFixture m_engine;
  PatchServer m_server;
  std::string m_folder;
  Scoped<Product> m_product;
};

TEST_F(SimpleUpdateTest, AnOlderProductGetsTheFullPatchAppliedByTheInstaller) {
  const PublishedPatch full = m_server.Publish("qor-0-200-OSX-final.kvx", 100000, 3);
  // The incremental patch starts at 90, not at the installed 100: only the full one is fetched.
  m_server.Answer("qor", "torrents/never.torrent", full.torrentPath, 200, 90, 150);
  EXPECT_EQ(Post().status, 200);
  ASSERT_TRUE(Ended());

  json::Object status = Status();
  EXPECT_EQ(Text(status),
            "{\n\t\"state\" : 1004.000000,\n\t\"progress\" : 1.000000,\n\t\"critical_update\" : "
            "true,\n\t\"update_applied\" : true,\n\t\"playable\" : true,\n\t"
            "\"patch_application_complete\" : true,\n\t\"download_complete\" : true\n}");
  const auto runs = m_installer->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].productType, "simple_patch");
  EXPECT_EQ(runs[0].data, full.data);
  EXPECT_EQ(runs[0].slots.at(::Installer::kParamInstalledProductFolder), m_folder);
  EXPECT_EQ(std::filesystem::path(runs[0].slots.at(::Installer::kParamInstallDataFile)).filename(),
            full.fileName);
  EXPECT_EQ(m_server.Requested("/torrents/never.torrent"), 0);
  // The query reported the installed build; the attempt's files are gone.
  EXPECT_NE(m_server.queries.front().find("component=\"Mac\" version=\"100\""), std::string::npos);
  const std::filesystem::path downloaded(runs[0].slots.at(::Installer::kParamInstallDataFile));
  EXPECT_FALSE(std::filesystem::exists(downloaded.parent_path()));
  EXPECT_EQ(Installed(), "200");
  const ProductFields fields = m_product->Snapshot();
  EXPECT_TRUE(fields.playable);
  EXPECT_TRUE(fields.downloadComplete);
  EXPECT_TRUE(fields.patchApplicationComplete);
}

TEST_F(SimpleUpdateTest, AFailedIncrementalPatchIsFollowedByTheFullOne) {
  PublishedPatch incremental = m_server.Publish("qor-100-200-OSX-patch.kvx", 20000, 4);
  const PublishedPatch full = m_server.Publish("qor-0-200-OSX-final.kvx", 30000, 5);
  // The torrent file served does not have the MD5 its name promises.
  m_server.Serve("/" + incremental.torrentPath, "not the torrent");
  m_server.Answer("qor", incremental.torrentPath, full.torrentPath, 200, 100, 0);
  Post();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(State(), kUpdateComplete);
  EXPECT_EQ(m_server.Requested("/" + incremental.torrentPath), 2);
  const auto runs = m_installer->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].data, full.data);
  EXPECT_TRUE(Logged("Incremental patch:"));
  EXPECT_TRUE(Logged("Full download patch:"));
}

TEST_F(SimpleUpdateTest, ADamagedDownloadNeverReachesTheInstallerAndACancelEndsIt) {
  const PublishedPatch full = m_server.Publish("qor-0-200-OSX-final.kvx", 50000, 6, true);
  m_server.Answer("qor", "", full.torrentPath, 200, 0, 0);
  Post();
  // The data arrive but fail their checks: the download goes on while the client waits.
  ASSERT_TRUE(WaitUntil([&] { return m_server.Requested("/seed/" + full.fileName) > 0; }));
  EXPECT_EQ(State(), kUpdateDownloading);
  // The DELETE cancels the task and takes its resource away; the handler tells how it ended.
  auto* task = dynamic_cast<AsyncTaskResource*>(Db()->Find(Uri("/update/abc")).Get());
  ASSERT_NE(task, nullptr);
  Scoped<IAsyncHandler> handler = task->GetHandler();
  EXPECT_EQ(Call(kMethodDelete, "/update/abc").status, 200);
  ASSERT_TRUE(handler->Join());
  json::Object status;
  handler->GetStatus(status);
  EXPECT_EQ(status["state"].ConstCast<json::Number>().Value(), kUpdateCancelled);
  EXPECT_TRUE(m_installer->Runs().empty());
  EXPECT_EQ(Installed(), "100");
  EXPECT_FALSE(m_product->Snapshot().patchApplicationComplete);
  // Nothing of the cut download stays behind.
  const std::string folder = FolderOf(Logged("\t-dest: ") ? DestLine() : "");
  EXPECT_FALSE(folder.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SimpleUpdateTest, FailuresEndInTheFailedStateWithTheirCodes) {
  struct Case {
    const char* name;
    bool versionDown;
    int32_t installerResult;
    int32_t error;
    size_t runs;
    const char* stage;  // reported to the status tracker
  } cases[] = {
      {"the installer fails", false, kInstallerFailed, 2600, 1, "2/2600"},
      {"the installer is stopped", false, kInstallerStopped, 2600, 1, "2/2600"},
      // The product's refresh reports its own stage.
      {"the version service is down", true, kInstallerDone, 2220, 0, "1/2220"},
  };
  const PublishedPatch full = m_server.Publish("qor-0-200-OSX-final.kvx", 20000, 7);
  m_server.Answer("qor", "", full.torrentPath, 200, 0, 0);
  for (const Case& c : cases) {
    m_installer = std::make_shared<RecordingInstaller>();
    m_installer->result = c.installerResult;
    m_installer->message = "disk says no";
    SetInstallerEngine(m_installer);
    m_server.versionDown = c.versionDown;
    m_script.stages.clear();
    Post();
    ASSERT_TRUE(Ended()) << c.name;
    json::Object status = Status();
    EXPECT_EQ(State(), kUpdateFailed) << c.name;
    EXPECT_EQ(status["error"].ConstCast<json::Number>().Value(), c.error) << c.name;
    EXPECT_EQ(m_installer->Runs().size(), c.runs) << c.name;
    EXPECT_EQ(Installed(), "100") << c.name;
    EXPECT_NE(std::find(m_script.stages.begin(), m_script.stages.end(), c.stage),
              m_script.stages.end())
        << c.name;
    // The finished task leaves; the next POST starts a new one.
    ASSERT_TRUE(WaitUntil([&] { return m_product->GetRunningKinds() == std::vector<int32_t>{0}; }))
        << c.name;
  }
  EXPECT_TRUE(Logged("SimpleUpdater - disk says no", kLogErrors));
}

TEST_F(SimpleUpdateTest, AnUpToDateProductDownloadsNothing) {
  m_server.Answer("qor", "", "torrents/never.torrent", 100, 0, 0);
  Post();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Text(Status()),
            "{\n\t\"state\" : 1004.000000,\n\t\"playable\" : true,\n\t"
            "\"patch_application_complete\" : true,\n\t\"download_complete\" : true\n}");
  EXPECT_EQ(m_server.Requested("/torrents/never.torrent"), 0);
  EXPECT_TRUE(m_installer->Runs().empty());
}

TEST_F(SimpleUpdateTest, TheLauncherGoesByItsNewestNumberedCopy) {
  // The Launcher's bundle beside numbered copies: the newest copy of its kind holds build 300.
  const std::string folder = Path("Games/Launcher");
  WriteBundle(folder + "/Launcher.app", 100);
  WriteBundle(folder + "/Launcher.300/Launcher.app", 300);
  WriteBundle(folder + "/Launcher.beta.400/Launcher.app", 400);
  Published("launcher", Text(Object("{\"product\":\"Corv\",\"update_method\":\"client update\","
                                    "\"binary_launch_path\":\"Launcher.app\",\"install_dir\":\"" +
                                    folder + "\",\"patch_url\":\"" + m_server.Url("/patch") +
                                    "\"}")));
  m_server.Answer("Corv", "", "torrents/never.torrent", 300, 0, 250);
  EXPECT_EQ(Call(kMethodPost, "/update", "{\"uid\":\"launcher\"}").status, 200);
  ASSERT_TRUE(WaitUntil([&] {
    json::Object status = Body(Call(kMethodGet, "/update/launcher"));
    auto state = status.Find("state");
    return state != status.end() &&
           state->element.ConstCast<json::Number>().Value() == kUpdateComplete;
  }));
  EXPECT_EQ(m_server.Requested("/torrents/never.torrent"), 0);
  EXPECT_TRUE(m_installer->Runs().empty());
}

TEST(PatchFileNameTest, TheNameEndsAtTheKvxOrLosesTheTorrentExtension) {
  const std::string md5 = "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_EQ(MakePatchFileName("/t/qor.kvx." + md5 + ".torrent"), "/t/qor.kvx");
  EXPECT_EQ(MakePatchFileName("/t/qor-patch.torrent"), "/t/qor-patch");
  EXPECT_EQ(MakePatchFileName("/t/" + md5 + ".torrent"), "");
  EXPECT_EQ(MakePatchFileName("/t/qor.zip"), "");
}

}  // namespace
}  // namespace Vedev::Testing
