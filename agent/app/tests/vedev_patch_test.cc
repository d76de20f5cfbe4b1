// The demo game updated by patch through the running Vedev's /update/<uid>, as a "simple update"
// product: the maker publishes version 2 and the signed patch from version 1 as a torrent, the
// Vedev downloads it from the maker's web seed and its installer runs the patch script it
// writes. The game then reads as version 2 through its archives' search, file for file; a patch
// that fails its signature check leaves the folder byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agent/app/Startup.h"
#include "agent/app/tests/DemoInstall.h"
#include "agent/app/tests/VedevClient.h"
#include "agent/app/tests/VedevRun.h"
#include "archive/Packages/Kavex/KFile.h"
#include "tools/maker/DemoPatch.h"
#include "tools/maker/tests/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::TestMaker;
using Maker::Testing::FilesBelow;
using Tree = std::map<std::string, std::string>;

// agent.db holding the one game `uid` with its stored record.
void WriteDatabase(const fs::path& base, const std::string& uid, const std::string& record) {
  std::ofstream(base / "agent.db", std::ios::trunc)
      << "{\n\t\"/\" : {\"resource\" : {\"root\" : [\"agent\", \"game\"]}, \"links\" : [\"/\"]},\n"
      << "\t\"/game\" : {\"resource\" : {\"gameroot\" : [\"" << uid
      << "\"]}, \"links\" : [\"/game\"]},\n\t\"/game/" << uid << "\" : {\"resource\" : {\"game\" : "
      << record << "}, \"links\" : [\"/game/" << uid << "\"]}\n}";
}

// The files of `side`'s archives as the game finds them: through the archive library's search
// over the folder's archives, `archives` in rising priority. A name not found reads as "(none)".
Tree ReadThroughSearch(const fs::path& folder, const std::vector<std::string>& archives,
                       const Maker::GameSide& side) {
  std::vector<uint64_t> open;
  uint32_t priority = 100;
  for (const std::string& path : archives) {
    uint64_t handle = 0;
    if (KFileOpenArchive((folder / path).c_str(), priority++, 0, &handle)) open.push_back(handle);
  }
  Tree read;
  for (const auto& [archive, files] : side.archives) {
    for (const auto& [name, bytes] : files) {
      KFileHandle file = nullptr;
      std::string found = "(none)";
      if (KFileOpenFile(0, name.c_str(), 0, &file)) {
        found.assign(static_cast<size_t>(std::max<int64_t>(KFileGetFileSize(file), 0)), '\0');
        uint32_t done = 0;
        if (!found.empty() &&
            !KFileReadFile(file, found.data(), static_cast<uint32_t>(found.size()), &done)) {
          found = "(unreadable)";
        }
        KFileCloseFile(file);
      }
      read[name] = found;
    }
  }
  for (uint64_t handle : open) KFileCloseArchive(handle);
  return read;
}

Tree ArchiveFiles(const Maker::GameSide& side) {
  Tree files;
  for (const auto& [archive, named] : side.archives) files.insert(named.begin(), named.end());
  return files;
}

TEST(VedevPatch, TheDemoIsPatchedToItsNextVersionThroughUpdateOrLeftAsItWas) {
  const struct {
    const char* name;
    bool damaged;
  } cases[] = {
      {"a patch signed with the demo's key", false},
      {"a patch whose signature fails its check", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Maker::MakerSettings settings;
    settings.dataBytes = 1u << 20;
    TestMaker maker(settings);
    ASSERT_TRUE(maker.Started()) << maker.Error();
    std::string error;
    ASSERT_TRUE(maker->MakeVersion(2, &error)) << error;
    Maker::PatchOrder order;
    order.control = "PatchVersion 1.0.0.2\nSourceVersion 1.0.0.1\nTargetVersion 1.0.0.2\n";
    order.damagedSignature = c.damaged;
    Maker::PublishedDemoPatch patch;
    ASSERT_TRUE(maker->MakePatch(1, 2, order, &patch, &error)) << error;
    // The newest build is 2; the patch is offered as the incremental one from build 1 and as
    // the full one.
    maker->SetVersionAnswer("qor", "Mac", patch.torrentUrl + ";" + patch.torrentUrl + ";2;1;0");

    // Version 1 installed as an install leaves it, with left-overs of an earlier run, beside a
    // neighbour that is not the game's.
    const fs::path games = maker.Folder("Games");
    const fs::path game = games / "Demo";
    fs::copy(maker->DataSet(1).GameFolder(), game, fs::copy_options::recursive);
    std::ofstream(game / "left.Trash") << "left over";
    fs::create_directories(game / "Data" / "deep");
    std::ofstream(game / "Data" / "deep" / "older.Temporary") << "left over too";
    fs::create_directories(games / "Neighbour");
    std::ofstream(games / "Neighbour" / "keep.txt") << "not the game's";
    const Tree before = FilesBelow(games);

    DemoVedev vedev(maker, [&](const fs::path& base) {
      const fs::path key = base / "Vedev.debug" / "Vedev.app" / kBundleArchiveKeyFile;
      fs::create_directories(key.parent_path());
      fs::copy_file(maker->KeyFile(), key);
      WriteDatabase(base, "demo",
                    "{\"product\" : \"qor\", \"update_method\" : \"simple update\", "
                    "\"binary_launch_path\" : \"Tales of Emberfal.app\", \"install_dir\" : " +
                        Quoted(game.string()) + ", \"patch_url\" : " +
                        Quoted(maker->VersionUrl()) + "}");
    });
    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    std::string body;
    ASSERT_EQ(vedev.client.Post("/update", "{\"uid\" : \"demo\"}", &body), 200) << body;
    body = AwaitTaskEnd(vedev.client, "/update/demo", kInstallPatience, nullptr, &vedev.run);
    vedev.Stop();

    Maker::GameSide v1, v2;
    ASSERT_TRUE(Maker::ReadGameSide(maker->DataSet(1).GameFolder(), &v1, &error)) << error;
    ASSERT_TRUE(Maker::ReadGameSide(maker->DataSet(2).GameFolder(), &v2, &error)) << error;
    if (c.damaged) {
      EXPECT_EQ(NumberIn(body, "state"), 1200) << body;
      EXPECT_EQ(NumberIn(body, "error"), 2600) << body;
      for (const char* attempt : {"incremental", "full download"}) {
        EXPECT_NE(vedev.run.Printed().find(std::string("Applying ") + attempt + " patch failed"),
                  std::string::npos)
            << vedev.run.Printed();
      }
      EXPECT_EQ(FilesBelow(games), before) << "the game and its neighbour as they were";
      EXPECT_NE(vedev.run.Printed().find(patch.fileName + "IsCorrupt"), std::string::npos)
          << "refused by the signature check: " << vedev.run.Printed();
      continue;
    }
    EXPECT_EQ(NumberIn(body, "state"), 1004) << body << vedev.run.Printed();
    EXPECT_NE(body.find("\"update_applied\" : true"), std::string::npos) << body;
    // The game reads as version 2: its loose files, and every file of its archives through the
    // search over the installed archives and the one the simple patch rules write.
    for (const auto& [path, bytes] : v2.loose) {
      EXPECT_EQ(Maker::Testing::FileBytes(game / path), bytes) << path;
    }
    EXPECT_EQ(ReadThroughSearch(game,
                                {"Data/base.KVX", "Data/enUS/locale-enUS.KVX",
                                 "Data_Gm3/PC/KVXs/patch.KVX"},
                                v2),
              ArchiveFiles(v2));
    EXPECT_NE(ArchiveFiles(v1), ArchiveFiles(v2)) << "the versions differ in their archives";
    EXPECT_FALSE(fs::exists(game / "left.Trash"));
    EXPECT_FALSE(fs::exists(game / "Data" / "deep" / "older.Temporary"));
    EXPECT_EQ(Maker::Testing::FileBytes(games / "Neighbour" / "keep.txt"), "not the game's");
  }
}

}  // namespace
}  // namespace Vedev::Testing
