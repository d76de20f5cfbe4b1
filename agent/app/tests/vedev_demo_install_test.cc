// The demo game installed through the running Vedev with the real installer engine, its data
// from a loopback maker: nginx as the web seed, the maker's tracker, transmission-daemon as the
// torrent peer where it is installed; every installed file compared with the maker's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/app/tests/DemoInstall.h"
#include "agent/app/tests/DemoVedev.h"
#include "agent/app/tests/VedevClient.h"
#include "agent/app/tests/VedevRun.h"
#include "tools/maker/DemoTorrent.h"
#include "tools/maker/Seeder.h"
#include "tools/maker/tests/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::DifferingFiles;
using Maker::Testing::TestMaker;

// Patience for transmission to check the data and announce it.
constexpr auto kSeedPatience = std::chrono::seconds(60);

enum class Seed { kNone, kPeer };
struct Source {
  const char* name;
  const char* torrent;  // under the version's folder; empty: from disk
  Seed seed;
  bool folder;  // the folder archive rather than the tome archive
};

// Installs the demo from each source through a fresh Vedev and checks what it installed.
void InstallFromEach(const std::vector<Source>& cases) {
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  const Maker::DemoDataSet& made = maker->DataSet();
  std::unique_ptr<Maker::Seeder> seeder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.seed == Seed::kPeer && !seeder) {
      if (!Maker::Seeder::Available()) {
        GTEST_SKIP() << "transmission-daemon is not installed: " << c.name << " cannot run";
      }
      seeder = std::make_unique<Maker::Seeder>(maker.Folder("seeder"), made.VersionFolder());
      std::string error;
      ASSERT_TRUE(seeder->Start(&error)) << error;
      ASSERT_TRUE(seeder->Seed(made.VersionFolder() + "/tome-peer.torrent", &error)) << error;
      ASSERT_TRUE(maker->AwaitSeed(
          Maker::TorrentInfoHash(made.VersionFolder() + "/tome-peer.torrent"),
          seeder->PeerPort(), kSeedPatience))
          << "transmission did not seed: " << ::testing::PrintToString(maker->Announces());
    }
    DemoVedev vedev(maker);
    ASSERT_TRUE(vedev.Start());
    DemoSource source;
    if (c.torrent[0] != '\0') {
      source.torrent = maker->WebUrl(made.VersionPath() + c.torrent);
    } else if (c.folder) {
      source.folder = made.TomeFolderParent();
    } else {
      source.path = made.TomePath();
    }
    const std::string target = maker.Folder(std::string("Games/") + c.name) + "/Tales of Emberfal";
    const std::string task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
    ASSERT_FALSE(task.empty());
    std::vector<std::string> seen;
    const std::string status = AwaitTaskEnd(vedev.client, task, kInstallPatience, &seen, &vedev.run);
    EXPECT_EQ(NumberIn(status, "state"), 1004)
        << status << "\n" << vedev.run.Log("Logs/ZozuvEzaroz-") << "\nannounced: "
        << ::testing::PrintToString(maker->Announces());
    EXPECT_EQ(DifferingFiles(made, target), std::vector<std::string>{});
    // The handshake announced less than the data holds: the progress still ends at 1 and no
    // time left is negative.
    EXPECT_EQ(ProgressFaults(seen), std::vector<std::string>{});
    EXPECT_EQ(NumberIn(status, "progress"), 1) << status;
    std::string body;
    EXPECT_EQ(vedev.client.Get("/game/qor_demo", &body), 200) << body;
    EXPECT_NE(body.find("\"playable\" : true"), std::string::npos) << body;
    EXPECT_EQ(vedev.run.ErrorRecords(), Lines{});
    // Every host it asked was the maker's: its own version query went there.
    const std::vector<std::string> queries = maker->VersionQueries();
    EXPECT_TRUE(std::any_of(queries.begin(), queries.end(), [](const std::string& query) {
      return query.find("<record program=\"RuzA\" component=\"Mac\" version=\"100\"") !=
             std::string::npos;
    })) << ::testing::PrintToString(queries);
    // The run's temporary data is gone with the Vedev.
    vedev.Stop();
    EXPECT_EQ(vedev.TemporaryData(), Lines{});
  }
}

// The install folder's parent belongs to root: the Vedev, run as another user, makes the folder
// and moves it into place through the elevated instance, which the switcher starts (a
// set-user-ID fake of it in place of the desktop's prompt). A user who declines the prompt
// cancels the install, which leaves nothing behind.
TEST(VedevDemoInstall, AFolderThatNeedsRightsIsInstalledThroughTheElevatedInstance) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated instance runs as root";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kGroup = 65534;
  TestMaker maker;
  ASSERT_TRUE(maker.Started()) << maker.Error();
  const struct {
    const char* answer;  // the fake prompt's
    bool installs;
  } cases[] = {{"grant", true}, {"refuse", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const fs::path programs = maker.Folder(std::string("Programs-") + c.answer);  // root's
    ASSERT_EQ(chmod(programs.parent_path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(programs.c_str(), 0755), 0);
    const std::string target = (programs / "Tales of Emberfal").string();

    DemoVedevOptions options;
    options.channelFolder = "Vedev.7";  // the retail Vedev, which the switcher picks
    options.user = {{kUser, kGroup}};
    options.environment = {std::string("QM_FAKE_ELEVATION=") + c.answer};
    DemoVedev vedev(
        maker,
        [&](const fs::path& base) {
          // The switcher is the bundle of the Vedev's name in the base folder; only the Vedev's
          // group may run it.
          const fs::path folder = base / "Vedev.app" / "Contents" / "MacOS";
          fs::create_directories(folder);
          fs::copy_file(QM_FAKE_SWITCHER, folder / "Vedev");
          ASSERT_EQ(chown((folder / "Vedev").c_str(), 0, kGroup), 0);
          ASSERT_EQ(chmod((folder / "Vedev").c_str(), 04750), 0);
        },
        options);
    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    DemoSource source;
    source.torrent = maker->WebUrl(maker->DataSet().VersionPath() + "tome-web.torrent");
    const std::string task =
        StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
    ASSERT_FALSE(task.empty());
    const std::string status =
        AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
    // The elevated instance ends by itself once idle; the test does not wait for that.
    std::string spawned;
    if (vedev.client.Get("/spawned", &spawned) == 200 && NumberIn(spawned, "pid") > 0) {
      kill(static_cast<pid_t>(NumberIn(spawned, "pid")), SIGKILL);
    }
    const Lines records = Records(vedev.run.Log("Logs/Vedev-"));
    std::string game;
    if (!c.installs) {
      EXPECT_EQ(NumberIn(status, "error"), 2160) << status;
      EXPECT_EQ(spawned.find("\"admin\""), std::string::npos) << spawned;
      EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(programs), {}),
                std::vector<fs::path>{});
      EXPECT_NE(vedev.client.Get("/game/qor_demo", &game), 200) << game;
      vedev.Stop();
      EXPECT_EQ(vedev.TemporaryData(), Lines{});
      continue;
    }
    EXPECT_EQ(NumberIn(status, "state"), 1004)
        << status << "\n" << vedev.run.Log("Logs/ZozuvEzaroz-") << vedev.run.Printed();
    EXPECT_NE(spawned.find("\"admin\" : true"), std::string::npos) << spawned;
    EXPECT_EQ(DifferingFiles(maker->DataSet(), target), std::vector<std::string>{});
    // The elevated instance (its log lies beside the Vedev's) made the folder under its working
    // name and moved it into place; all else the Vedev did itself.
    for (const std::string& done :
         {"Executing operation: create_folder folderPath=\"" + target + ".temp\"",
          "Executing operation: move_path oldPath=\"" + target + ".temp\" newPath=\"" +
              target + "\""}) {
      EXPECT_EQ(std::count(records.begin(), records.end(), done), 1) << done;
    }
    // What the elevated instance made is the Vedev's user's (0755); what the run wrote into it
    // is too, and writable by that user alone.
    struct stat info{};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUser);
    EXPECT_EQ(info.st_gid, kGroup);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target)) {
      ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kUser) << entry.path();
      EXPECT_EQ(info.st_mode & 022, 0u) << entry.path();
    }
    EXPECT_EQ(vedev.client.Get("/game/qor_demo", &game), 200);
    EXPECT_NE(game.find("\"playable\" : true"), std::string::npos) << game;
    vedev.Stop();
    EXPECT_EQ(vedev.TemporaryData(), Lines{});
  }
}

TEST(VedevDemoInstall, TheDemoInstallsFromEachSourceFileForFile) {
  InstallFromEach({
      {"the web seed alone", "tome-web.torrent", Seed::kNone, false},
      {"the web seed and the peer", "tome.torrent", Seed::kPeer, false},
      {"a folder archive by torrent", "folder.torrent", Seed::kNone, true},
      {"the tome on disk", "", Seed::kNone, false},
      {"a folder archive on disk", "", Seed::kNone, true},
  });
}

// Its own test, so that the table above stays within a loaded machine's time: the only source a
// transmission-daemon peer that the Vedev learns of from the maker's tracker.
TEST(VedevDemoInstall, TheDemoInstallsFromTheTorrentPeerAlone) {
  InstallFromEach({{"the torrent peer alone", "tome-peer.torrent", Seed::kPeer, false}});
}

}  // namespace
}  // namespace Vedev::Testing
