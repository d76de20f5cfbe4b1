// The streamed variant of the demo through the running Vedev, as a "patch on demand" product
// whose maker publishes its data torrent, partial streaming manifest and configuration
// (tools/maker/DemoStream.h): the install writes the product's streaming manifest from the
// version service's answers; a repair finds a damaged data file, and the update it asks for
// makes the file good again; an install that leaves the data to the download is playable before
// the data is all there, and the rest arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/tests/DemoStreamInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "tools/maker/DemoStream.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::FileBytes;

constexpr const char* kUid = kStreamedUid;

class VedevDemoStream : public StreamedDemoTest {
 protected:
  explicit VedevDemoStream(uint64_t rate = 0) : StreamedDemoTest(rate) {}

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

};

// The last write time of every file below `folder`, by path; not of the downloads' ".part"
// files, which go once their file is on the disk, whenever that is.
std::map<std::string, fs::file_time_type> WriteTimesBelow(const std::string& folder) {
  std::map<std::string, fs::file_time_type> times;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    std::error_code gone;
    if (!entry.is_regular_file(gone) || entry.path().extension() == ".part") continue;
    times[entry.path().string()] = entry.last_write_time(gone);
  }
  return times;
}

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
    // The downloads log tells what the check's torrent did (added, checked, its pieces).
    EXPECT_NE(found.find(std::string("\"download_complete\" : ") +
                         (*damaged != '\0' ? "false" : "true")),
              std::string::npos)
        << found << m_vedev->run.Printed() << "\ndownloads log:\n"
        << m_vedev->run.Log("Logs/DurirEzadarev-");
    if (*damaged == '\0') continue;

    // The update it asks for fetches what the check found wrong.
    const std::string updated = RunTask("/update");
    EXPECT_EQ(NumberIn(updated, "state"), 1004) << updated << m_vedev->run.Printed();
    // Done means done: the game's files no longer change (the download's storage closed them
    // before the update said so; a damage made now must be the repair's to find).
    const std::map<std::string, fs::file_time_type> done = WriteTimesBelow(m_target);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(WriteTimesBelow(m_target), done) << "a file of the game changed after the update";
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
  const std::string task = StartPartialInstall();
  ASSERT_FALSE(task.empty());
  const std::string body = AwaitPlayable(task);
  EXPECT_NE(body.find("\"playable\" : true"), std::string::npos) << body;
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
