// The download engine as the running Vedev wires it, its data from a loopback maker: a background
// download of a product's torrent runs to its end, and the switch that turns peer-to-peer off
// reaches the engine: an install whose torrent names a slow web seed and a tracker takes its data
// from the web seed alone, while a transmission-daemon peer that seeds the same torrent is asked
// for it once the switch is on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "tools/maker/DemoTorrent.h"
#include "tools/maker/Seeder.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::DifferingFiles;
using Maker::Testing::FilesBelow;
using Maker::Testing::TestMaker;

constexpr auto kSeedPatience = std::chrono::seconds(60);

TEST(VedevDownloads, ABackgroundDownloadOfAProductsTorrentRunsToItsEnd) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  const Maker::DemoDataSet& made = maker->DataSet();
  const fs::path game = maker.Folder("Games/Backfilled");
  // A product whose torrent is the maker's torrent of the install data folder (its web seed the
  // maker's nginx): the background download fills the product's folder with it.
  fs::copy_file(made.VersionFolder() + "/folder.torrent", game / "game.torrent");
  DemoVedev vedev(maker, [&](const fs::path& base) {
    std::ofstream(base / "agent.db")
        << "{\n\t\"/\" : {\"resource\" : {\"root\" : [\"agent\", \"game\"]}, \"links\" : [\"/\"]},\n"
        << "\t\"/game\" : {\"resource\" : {\"gameroot\" : [\"back\"]}, \"links\" : [\"/game\"]},\n"
        << "\t\"/game/back\" : {\"resource\" : {\"game\" : {\"product\" : \"qor\", "
        << "\"update_method\" : \"manual update\", \"install_dir\" : " << Quoted(game.string())
        << ", \"torrent_file_path\" : \"game.torrent\"}}, \"links\" : [\"/game/back\"]}\n}";
  });
  ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();

  std::string body;
  ASSERT_EQ(vedev.client.Post("/backfill", "{\"uid\" : \"back\"}", &body), 200) << body;
  EXPECT_NE(body.find("\"response_uri\" : \"/backfill/back\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"result_uri\" : \"/game/back\""), std::string::npos) << body;
  ASSERT_TRUE(Within([&] {
    vedev.client.Get("/backfill/back", &body);
    return NumberIn(body, "state") == 1009;
  })) << body;
  EXPECT_EQ(body.find("\"error\""), std::string::npos) << body;
  const fs::path downloaded = game / Maker::kTomeName;
  const auto published = FilesBelow(made.TomeFolderParent() + "/" + Maker::kTomeName);
  // The end is told once every file is whole in place; a finished file's ".part" goes a moment
  // later, once the file is on the disk.
  Within([&] { return FilesBelow(downloaded.string()) == published; });
  EXPECT_EQ(FilesBelow(downloaded.string()), published);
  vedev.client.Get("/game/back", &body);
  EXPECT_NE(body.find("\"download_complete\" : true"), std::string::npos) << body;
  vedev.Stop();
}

// The bytes transmission uploaded of its torrents, from their resume records (written as it
// stops): bencoded "8:uploaded" integers.
int64_t UploadedBySeeder(const std::string& folder) {
  int64_t uploaded = 0;
  int records = 0;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder + "/config/resume", missing)) {
    const std::string record = Maker::Testing::FileBytes(entry.path().string());
    std::smatch match;
    if (std::regex_search(record, match, std::regex("8:uploadedi([0-9]+)e"))) {
      uploaded += std::stoll(match[1]);
      ++records;
    }
  }
  if (records == 0) ADD_FAILURE() << "transmission kept no resume record with an upload count";
  return uploaded;
}

TEST(VedevDownloads, WithPeerToPeerOffOnlyTheWebSeedServesTheData) {
  if (!Maker::Seeder::Available()) GTEST_SKIP() << "transmission-daemon is not installed";
  // With peer-to-peer on, the web seed is slow enough (a minute for the data) that the peer is
  // reached before it is done on a loaded machine too.
  const struct {
    const char* name;
    const char* option;
    bool peerAsked;
    uint64_t webRate;
  } cases[] = {
      {"peer-to-peer off", "{\"p2penable\" : false}", false, 64u << 10},
      {"peer-to-peer on", "{\"p2penable\" : true}", true, 16u << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Maker::MakerSettings settings;
    // The torrent names the web seed and the maker's tracker, which hands out the seeding peer;
    // the web seed is slow, so that a download that may ask the peer does.
    settings.dataBytes = 1u << 20;
    settings.limitRate = c.webRate;
    TestMaker maker(settings);
    ASSERT_MAKER_STARTED(maker);
    const Maker::DemoDataSet& made = maker->DataSet();
    const std::string seederFolder = maker.Folder("seeder");
    Maker::Seeder seeder(seederFolder, made.VersionFolder());
    std::string error;
    ASSERT_TRUE(seeder.Start(&error)) << error;
    ASSERT_TRUE(seeder.Seed(made.VersionFolder() + "/tome.torrent", &error)) << error;
    ASSERT_TRUE(maker->AwaitSeed(Maker::TorrentInfoHash(made.VersionFolder() + "/tome.torrent"),
                                 seeder.PeerPort(), kSeedPatience))
        << "transmission did not seed: " << ::testing::PrintToString(maker->Announces());

    DemoVedev vedev(maker);
    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    std::string body;
    ASSERT_EQ(vedev.client.Post("/option", c.option, &body), 200) << body;
    vedev.client.Get("/agent/download", &body);
    EXPECT_NE(body.find(std::string("\"p2penabled\" : ") + (c.peerAsked ? "true" : "false")),
              std::string::npos)
        << body;
    const std::string target = maker.Folder("Games/Tales") + "/Tales of Emberfal";
    DemoSource source;
    source.torrent = maker->WebUrl(made.VersionPath() + "tome.torrent");
    const std::string task = StartDemoInstall(vedev.client, "qor_demo", target, source, &vedev.run);
    ASSERT_FALSE(task.empty());
    const std::string status =
        AwaitTaskEnd(vedev.client, task, kInstallPatience, nullptr, &vedev.run);
    EXPECT_EQ(NumberIn(status, "state"), 1004) << status;
    EXPECT_EQ(DifferingFiles(made, target), std::vector<std::string>{});
    vedev.Stop();
    seeder.Stop();
    const int64_t uploaded = UploadedBySeeder(seederFolder);
    if (c.peerAsked) {
      EXPECT_GT(uploaded, 0) << "the peer was asked for data";
    } else {
      EXPECT_EQ(uploaded, 0) << "no byte came from the peer";
    }
  }
}

}  // namespace
}  // namespace Vedev::Testing
