// The streamed variant of the demo through the running Vedev, as a "patch on demand" product
// whose maker publishes its data torrent, partial streaming manifest and configuration
// (tools/maker/DemoStream.h): the install writes the product's streaming manifest from the
// version service's answers; a repair finds a damaged data file, and the update it asks for
// makes the file good again; an install that leaves the data to the download is playable before
// the data is all there, and the rest arrives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "agent/app/tests/DemoInstall.h"
#include "agent/app/tests/DemoVedev.h"
#include "tools/maker/DemoStream.h"
#include "tools/maker/tests/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::FileBytes;
using Maker::Testing::TestMaker;

constexpr const char* kUid = "qor_stream";

// The game files of the data set that `folder` lacks or holds with other bytes. A streamed data
// file is a partial data file: the maker's bytes, then the small record of the streaming layer
// behind them.
std::vector<std::string> StreamedFilesDiffering(const Maker::DemoDataSet& made,
                                                const std::string& folder) {
  constexpr size_t kRecordLimit = 4096;
  std::vector<std::string> differing;
  for (const Maker::GameFile& file : made.files) {
    const std::string installed = FileBytes(folder + "/" + file.path);
    const std::string original = FileBytes(made.GameFolder() + "/" + file.path);
    const bool streamed = file.path.rfind(std::string(Maker::kStreamedFolder) + "/", 0) == 0;
    const bool same = streamed ? installed.size() >= original.size() &&
                                     installed.size() - original.size() < kRecordLimit &&
                                     installed.compare(0, original.size(), original) == 0
                               : installed == original;
    if (!same) differing.push_back(file.path);
  }
  return differing;
}

// The install request of the streamed demo: a "patch on demand" product of the main game whose
// version service is the maker's.
std::string StreamedRequest(TestMaker& maker) {
  return "{\"uid\":" + Quoted(kUid) +
         ",\"config\":{\"update_method\":\"patch on demand\",\"product\":\"qor\","
         "\"patch_url\":" + Quoted(maker->VersionUrl()) +
         ",\"manifest_file_path\":" + Quoted(Maker::kStreamManifest) +
         ",\"torrent_file_path\":" + Quoted(Maker::kStreamTorrent) +
         ",\"binary_launch_path\":" + Quoted(Maker::kGameProgram) +
         ",\"binary_version_path\":" + Quoted(Maker::kGameBundle) +
         ",\"install_progress_info\":[1000000]}}";
}

class VedevDemoStream : public ::testing::Test {
 protected:
  // `rate`: bytes per second of each of the maker's web answers (0: no limit).
  explicit VedevDemoStream(uint64_t rate = 0) : m_maker(Small(rate)) {}
  static Maker::MakerSettings Small(uint64_t rate) {
    Maker::MakerSettings settings;
    settings.dataBytes = 2u << 20;
    settings.limitRate = rate;
    return settings;
  }
  void SetUp() override {
    ASSERT_TRUE(m_maker.Started()) << m_maker.Error();
    std::string error;
    ASSERT_TRUE(m_maker->PublishStreamed(1, &m_streamed, &error)) << error;
    m_vedev.emplace(m_maker);
    ASSERT_TRUE(m_vedev->Start());
    m_target = m_maker.Folder("Games") + "/Tales of Emberfal";
  }
  void TearDown() override {
    if (m_vedev) m_vedev->Stop();
  }
  Client& client() { return m_vedev->client; }

  // Installs the streamed demo from its install data set (`tome`; empty: the whole one); the
  // task's last status.
  std::string Install(const std::string& tome = {}) {
    const std::string task = StartDemoInstall(
        client(), kUid, m_target, {"", tome.empty() ? m_streamed.tomePath : tome, ""},
        &m_vedev->run, 1000000, StreamedRequest(m_maker));
    if (task.empty()) return {};
    return AwaitTaskEnd(client(), task, kInstallPatience, nullptr, &m_vedev->run);
  }
  // POSTs {"uid"} to `root`, waits for the task it starts and, as the Launcher does once it read
  // the end, deletes it (which ends the product's operation); the task's last status.
  std::string RunTask(const std::string& root) {
    std::string body;
    EXPECT_EQ(client().Post(root, "{\"uid\":" + Quoted(kUid) + "}", &body), 200) << body;
    const std::string task = root + "/" + kUid;
    EXPECT_NE(body.find("\"response_uri\" : \"" + task + "\""), std::string::npos) << body;
    const std::string status =
        AwaitTaskEnd(client(), task, kInstallPatience, nullptr, &m_vedev->run);
    EXPECT_EQ(client().Delete(task, &body), 200) << body;
    return status;
  }
  std::string Game() {
    std::string body;
    client().Get(std::string("/game/") + kUid, &body);
    return body;
  }

  TestMaker m_maker;
  Maker::StreamedDemo m_streamed;
  std::optional<DemoVedev> m_vedev;
  std::string m_target;
};

TEST_F(VedevDemoStream, TheInstalledStreamedDemoHoldsItsStreamingManifest) {
  const std::string status = Install();
  ASSERT_EQ(NumberIn(status, "state"), 1004) << status << m_vedev->run.Printed();
  EXPECT_EQ(StreamedFilesDiffering(m_maker->DataSet(), m_target), std::vector<std::string>{});
  const std::string manifest = FileBytes(m_target + "/" + Maker::kStreamManifest);
  EXPECT_EQ(manifest.rfind("version=2", 0), 0u) << manifest;
  EXPECT_NE(manifest.find("location=" + m_maker->WebUrl(m_streamed.urlPath)), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("manifest_partial=qor-1-"), std::string::npos) << manifest;
  const std::string game = Game();
  EXPECT_NE(game.find("\"playable\" : true"), std::string::npos) << game;
}

// One byte damaged in a file of the product's data: a data archive, and a loose file beside it;
// and, first, nothing damaged.
TEST_F(VedevDemoStream, ARepairFindsADamagedFileAndTheUpdateItAsksForMendsIt) {
  const std::string status = Install();
  ASSERT_EQ(NumberIn(status, "state"), 1004) << status << m_vedev->run.Printed();
  for (const char* damaged : {"", "Data/base.KVX", Maker::kCreditsFile}) {
    SCOPED_TRACE(damaged);
    if (*damaged != '\0') {
      const std::string file = m_target + "/" + damaged;
      std::string bytes = FileBytes(file);
      ASSERT_GT(bytes.size(), 1000u);
      bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x5A);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The repair's full check finds the damage: the data is no longer complete.
    const std::string repaired = RunTask("/repair");
    EXPECT_EQ(NumberIn(repaired, "state"), 1004) << repaired << m_vedev->run.Printed();
    EXPECT_EQ(NumberIn(repaired, "progress"), 1) << repaired;
    const std::string found = Game();
    EXPECT_NE(found.find(std::string("\"download_complete\" : ") +
                         (*damaged != '\0' ? "false" : "true")),
              std::string::npos)
        << found << m_vedev->run.Printed();
    if (*damaged == '\0') continue;

    // The update it asks for fetches what the check found wrong.
    const std::string updated = RunTask("/update");
    EXPECT_EQ(NumberIn(updated, "state"), 1004) << updated << m_vedev->run.Printed();
    EXPECT_EQ(StreamedFilesDiffering(m_maker->DataSet(), m_target), std::vector<std::string>{});
    const std::string mended = Game();
    EXPECT_NE(mended.find("\"playable\" : true"), std::string::npos) << mended;
    EXPECT_NE(mended.find("\"download_complete\" : true"), std::string::npos) << mended;
  }
  // And the mended game plays.
  std::string body;
  ASSERT_EQ(client().Post("/gamesession", "{\"uid\":" + Quoted(kUid) + "}", &body), 200) << body;
  EXPECT_EQ(body.find("\"error\""), std::string::npos) << body;
  const fs::path played = fs::path(m_target) / Maker::kGameProgram;
  EXPECT_TRUE(Within([&] { return fs::exists(played.parent_path() / "played.txt"); }));
}

// A maker whose web answers come at 256 KiB/s: the demo's data takes seconds to arrive.
class VedevDemoStreamSlowly : public VedevDemoStream {
 protected:
  VedevDemoStreamSlowly() : VedevDemoStream(256u << 10) {}
};

// The install leaves the data folder to the streamed install's download: the game is playable
// while its data is still coming in, and the rest arrives in the background until the files are
// as the maker made them.
TEST_F(VedevDemoStreamSlowly, ThePlayableGamesRemainingDataArrivesInTheBackground) {
  const std::string task =
      StartDemoInstall(client(), kUid, m_target, {"", m_streamed.partialTomePath, ""},
                       &m_vedev->run, 1000000, StreamedRequest(m_maker));
  ASSERT_FALSE(task.empty());
  std::string body;
  ASSERT_TRUE(Within([&] {
    client().Get(task, &body);
    return body.find("\"playable\" : true") != std::string::npos || NumberIn(body, "state") >= 1004;
  })) << body;
  EXPECT_LT(NumberIn(body, "progress"), 1) << body;
  EXPECT_NE(StreamedFilesDiffering(m_maker->DataSet(), m_target), std::vector<std::string>{})
      << "playable before all of the data is there";

  const std::string status = AwaitTaskEnd(client(), task, kInstallPatience, nullptr, &m_vedev->run);
  EXPECT_EQ(NumberIn(status, "state"), 1004) << status << m_vedev->run.Printed();
  EXPECT_EQ(StreamedFilesDiffering(m_maker->DataSet(), m_target), std::vector<std::string>{});
  const std::string game = Game();
  EXPECT_NE(game.find("\"download_complete\" : true"), std::string::npos) << game;
}

}  // namespace
}  // namespace Vedev::Testing
