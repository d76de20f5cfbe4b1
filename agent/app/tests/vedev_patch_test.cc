// The demo game updated by patch through the running Vedev's /update/<uid>, as a "simple update"
// product: the maker publishes version 2 and the signed patch from version 1 as a torrent, the
// Vedev downloads it from the maker's web seed and its installer runs the patch script it
// writes. The game then reads as version 2 through its archives' search, file for file; a patch
// that fails its signature check leaves the folder byte for byte as it was. What the maker's
// version service answers decides which patch is fetched, if any; a patch whose data fail their
// checks never reaches the installer, and a cancel ends its update. Each of the three
// games with patch rules of their own, as a "patch on demand" product, downloads its signed patch
// as the baseline its configuration names and runs it with its own rules. The same for the
// Vedev's own update, started the way the Launcher starts it: through the switcher, which the
// updated Vedev's relaunch runs again to start the next bundle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent/app/Startup.h"
#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "core/System/Hash/MD5.h"
#include "tools/maker/DemoPatch.h"
#include "tools/maker/DemoTorrent.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Maker::Testing::FilesBelow;
using Maker::Testing::TestMaker;
using Tree = std::map<std::string, std::string>;

// Maker settings with `bytes` of game data in each version.
Maker::MakerSettings WithData(uint64_t bytes) {
  Maker::MakerSettings settings;
  settings.dataBytes = bytes;
  return settings;
}

// agent.db holding the one game `uid` with its stored record.
void WriteDatabase(const fs::path& base, const std::string& uid, const std::string& record) {
  std::ofstream(base / "agent.db", std::ios::trunc)
      << "{\n\t\"/\" : {\"resource\" : {\"root\" : [\"agent\", \"game\"]}, \"links\" : [\"/\"]},\n"
      << "\t\"/game\" : {\"resource\" : {\"gameroot\" : [\"" << uid
      << "\"]}, \"links\" : [\"/game\"]},\n\t\"/game/" << uid
      << "\" : {\"resource\" : {\"game\" : " << record << "}, \"links\" : [\"/game/" << uid
      << "\"]}\n}";
}

// The base folder of a debug Vedev that applies the demo's patches (the demo key in its bundle)
// and holds the one game `uid` with its stored record.
void PrepareVedev(const fs::path& base, TestMaker& maker, const std::string& uid,
                  const std::string& record) {
  const fs::path key = base / "Vedev.debug" / "Vedev.app" / kBundleArchiveKeyFile;
  fs::create_directories(key.parent_path());
  fs::copy_file(maker->KeyFile(), key);
  WriteDatabase(base, uid, record);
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

// A patch as the maker signs it, and one whose signature fails its check.
struct PatchCase {
  const char* name;
  bool damaged;
};
constexpr PatchCase kPatchCases[] = {
    {"a patch signed with the demo's key", false},
    {"a patch whose signature fails its check", true},
};

// The control lines of the demo's patch from version 1 to version 2.
constexpr char kNextVersionControl[] =
    "PatchVersion 1.0.0.2\nSourceVersion 1.0.0.1\nTargetVersion 1.0.0.2\n";

// Makes version 2 of the maker's demo and publishes the patch from version 1 to it as `order`
// asks; false with `error` set.
bool PublishNextVersion(TestMaker& maker, Maker::PatchOrder order,
                        Maker::PublishedDemoPatch* patch, std::string* error) {
  order.control = kNextVersionControl;
  return maker->MakeVersion(2, error) && maker->MakePatch(1, 2, order, patch, error);
}

TEST(VedevPatch, TheDemoIsPatchedToItsNextVersionThroughUpdateOrLeftAsItWas) {
  for (const PatchCase& c : kPatchCases) {
    SCOPED_TRACE(c.name);
    TestMaker maker(WithData(1u << 20));
    ASSERT_MAKER_STARTED(maker);
    std::string error;
    Maker::PatchOrder order;
    order.damagedSignature = c.damaged;
    Maker::PublishedDemoPatch patch;
    ASSERT_TRUE(PublishNextVersion(maker, order, &patch, &error)) << error;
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
      PrepareVedev(base, maker, "demo",
                   "{\"product\" : \"qor\", \"update_method\" : \"simple update\", "
                   "\"binary_launch_path\" : \"Tales of Emberfal.app\", \"install_dir\" : " +
                       Quoted(game.string()) + ", \"patch_url\" : " + Quoted(maker->VersionUrl()) +
                       "}");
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
    EXPECT_EQ(
        ReadThroughSearch(
            game, {"Data/base.KVX", "Data/enUS/locale-enUS.KVX", "Data_Gm3/PC/KVXs/patch.KVX"}, v2),
        ArchiveFiles(v2));
    EXPECT_NE(ArchiveFiles(v1), ArchiveFiles(v2)) << "the versions differ in their archives";
    EXPECT_FALSE(fs::exists(game / "left.Trash"));
    EXPECT_FALSE(fs::exists(game / "Data" / "deep" / "older.Temporary"));
    EXPECT_EQ(Maker::Testing::FileBytes(games / "Neighbour" / "keep.txt"), "not the game's");
  }
}

// The stored record of the demo installed in `game` as a "simple update" product whose version
// service is `patchUrl`.
std::string SimpleDemo(const fs::path& game, const std::string& patchUrl) {
  return "{\"product\" : \"qor\", \"update_method\" : \"simple update\", "
         "\"binary_launch_path\" : \"Tales of Emberfal.app\", \"install_dir\" : " +
         Quoted(game.string()) + ", \"patch_url\" : " + Quoted(patchUrl) + "}";
}

// The version queries the maker received for the demo game (a Vedev also asks for its own
// update).
constexpr char kGameRow[] = "program=\"qor\" component=\"Mac\"";
std::vector<std::string> GameQueries(TestMaker& maker) {
  std::vector<std::string> queries = maker->VersionQueries();
  std::erase_if(queries,
                [](const std::string& query) { return query.find(kGameRow) == std::string::npos; });
  return queries;
}

// What the maker's version service answers decides what a simple update fetches: the patch
// from the installed build, else the full one (also when the first fails its check); nothing for
// a game at the newest build; and a service that cannot be reached fails the update. The query
// names the installed build.
TEST(VedevPatch, TheVersionServiceDecidesWhatASimpleUpdateFetchesAndApplies) {
  TestMaker maker(WithData(1u << 18));
  ASSERT_MAKER_STARTED(maker);
  std::string error;
  Maker::PublishedDemoPatch patch, refused;
  ASSERT_TRUE(PublishNextVersion(maker, {}, &patch, &error)) << error;
  Maker::PatchOrder order;
  order.control = kNextVersionControl;
  order.name = "demo-1-2-refused";
  order.damagedSignature = true;
  ASSERT_TRUE(maker->MakePatch(1, 2, order, &refused, &error)) << error;
  const std::string unpublished = maker->WebUrl("/demo/patches/demo-9-2.kvx." +
                                                std::string(32, '0') + ".torrent");
  Maker::GameSide v1, v2;
  ASSERT_TRUE(Maker::ReadGameSide(maker->DataSet(1).GameFolder(), &v1, &error)) << error;
  ASSERT_TRUE(Maker::ReadGameSide(maker->DataSet(2).GameFolder(), &v2, &error)) << error;
  const std::string closed = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/patch";

  const struct {
    const char* name;
    std::string answer;     // incremental;full;newest build;incremental's build;critical build
    std::string patchUrl;   // the game's version service
    double state;
    double error;           // -1: none
    bool applied;           // the game reads as version 2
    bool critical;
    std::string unasked;    // a torrent the update must not fetch
    const char* printed;    // a line of the Vedev's output, or null
  } cases[] = {
      {"a patch from another build gives way to the full one",
       unpublished + ";" + patch.torrentUrl + ";2;9;2", maker->VersionUrl(), 1004, -1, true, true,
       unpublished, nullptr},
      {"a refused patch from the installed build is followed by the full one",
       refused.torrentUrl + ";" + patch.torrentUrl + ";2;1;0", maker->VersionUrl(), 1004, -1, true,
       false, "", "Applying incremental patch failed"},
      {"a game at the newest build fetches nothing", ";" + patch.torrentUrl + ";1;0;0",
       maker->VersionUrl(), 1004, -1, false, false, patch.torrentUrl, nullptr},
      {"a version service that cannot be reached", ";" + patch.torrentUrl + ";2;0;0", closed, 1200,
       2220, false, false, patch.torrentUrl, nullptr},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    maker->SetVersionAnswer("qor", "Mac", c.answer);
    const std::vector<std::string> earlier = GameQueries(maker);
    const size_t served = Maker::Testing::FileBytes(maker->AccessLog()).size();
    const fs::path game = fs::path(maker.Folder("Games" + std::to_string(++number))) / "Demo";
    fs::copy(maker->DataSet(1).GameFolder(), game, fs::copy_options::recursive);
    const Tree before = FilesBelow(game);

    DemoVedev vedev(maker, [&](const fs::path& base) {
      PrepareVedev(base, maker, "demo", SimpleDemo(game, c.patchUrl));
    });
    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    std::string body;
    ASSERT_EQ(vedev.client.Post("/update", "{\"uid\" : \"demo\"}", &body), 200) << body;
    body = AwaitTaskEnd(vedev.client, "/update/demo", kInstallPatience, nullptr, &vedev.run);
    vedev.Stop();

    EXPECT_EQ(NumberIn(body, "state"), c.state) << body << vedev.run.Printed();
    EXPECT_EQ(NumberIn(body, "error"), c.error) << body;
    EXPECT_EQ(body.find("\"update_applied\" : true") != std::string::npos, c.applied) << body;
    EXPECT_EQ(body.find("\"critical_update\" : true") != std::string::npos, c.critical) << body;
    if (c.applied) {
      for (const auto& [path, bytes] : v2.loose) {
        EXPECT_EQ(Maker::Testing::FileBytes(game / path), bytes) << path;
      }
      EXPECT_NE(ArchiveFiles(v1), ArchiveFiles(v2));
    } else {
      EXPECT_EQ(FilesBelow(game), before) << "the game as it was";
    }
    if (!c.unasked.empty()) {
      const std::string path = c.unasked.substr(c.unasked.find("/demo/"));
      EXPECT_EQ(Maker::Testing::FileBytes(maker->AccessLog()).find(path, served),
                std::string::npos)
          << path;
    }
    if (c.printed != nullptr) {
      EXPECT_NE(vedev.run.Printed().find(c.printed), std::string::npos) << vedev.run.Printed();
    }
    // Asked of the maker, the query names the installed build.
    const std::vector<std::string> asked = GameQueries(maker);
    const bool reached = c.patchUrl == maker->VersionUrl();
    ASSERT_EQ(asked.size() > earlier.size(), reached);
    if (reached) {
      EXPECT_NE(asked.back().find(kGameRow + std::string(" version=\"1\"")), std::string::npos)
          << asked.back();
    }
  }
}

// A patch whose data fail their piece checks is fetched again and again and never reaches the
// installer; the Launcher's cancel (DELETE of the task) ends the update, takes its resource away
// and leaves neither the download nor a change in the game.
TEST(VedevPatch, APatchWhoseDataFailTheirChecksNeverReachesTheInstallerAndACancelEndsIt) {
  TestMaker maker(WithData(1u << 18));
  ASSERT_MAKER_STARTED(maker);
  std::string error;
  Maker::PatchOrder order;
  order.damagedData = true;
  Maker::PublishedDemoPatch patch;
  ASSERT_TRUE(PublishNextVersion(maker, order, &patch, &error)) << error;
  maker->SetVersionAnswer("qor", "Mac", ";" + patch.torrentUrl + ";2;0;0");
  const fs::path game = fs::path(maker.Folder("Games")) / "Demo";
  fs::copy(maker->DataSet(1).GameFolder(), game, fs::copy_options::recursive);
  const Tree before = FilesBelow(game);

  DemoVedev vedev(maker, [&](const fs::path& base) {
    PrepareVedev(base, maker, "demo", SimpleDemo(game, maker->VersionUrl()));
  });
  ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
  std::string body;
  ASSERT_EQ(vedev.client.Post("/update", "{\"uid\" : \"demo\"}", &body), 200) << body;
  // The data arrive from the web seed, fail, and the download goes on.
  const std::string data = "GET /demo/patches/" + patch.fileName + " ";
  ASSERT_TRUE(Within([&] {
    return Maker::Testing::FileBytes(maker->AccessLog()).find(data) != std::string::npos;
  })) << vedev.run.Printed();
  EXPECT_EQ(vedev.client.Get("/update/demo", &body), 200);
  EXPECT_EQ(NumberIn(body, "state"), 1001) << body;
  // Where the attempt downloads to, from its log line.
  const std::string printed = vedev.run.Printed();
  const size_t at = printed.find("\t-dest: ");
  ASSERT_NE(at, std::string::npos) << printed;
  const fs::path dest = printed.substr(at + 8, printed.find('\n', at) - at - 8);

  EXPECT_EQ(vedev.client.Delete("/update/demo", &body), 200) << body;
  EXPECT_TRUE(Within([&] { return vedev.client.Get("/update/demo", &body) == 404; })) << body;
  EXPECT_TRUE(Within([&] { return !fs::exists(dest.parent_path()); })) << dest;
  vedev.Stop();
  EXPECT_EQ(vedev.run.Printed().find("patch failed"), std::string::npos) << "no installer run";
  EXPECT_EQ(FilesBelow(game), before);
}

// ---- The three games, patched on demand ----

// One game whose patch rules the installer has: where its data archives lie, the archive its
// patch writes, the files its rules look for, and the control lines its patches carry.
struct OnDemandGame {
  const char* product;  // the product code
  const char* rules;    // the installer's patch rules
  std::string baseArchive;
  std::string patchArchive;
  std::map<std::string, std::map<std::string, std::string>> setupArchives;
  Tree setupLoose;
  std::string control;
};

const OnDemandGame kOnDemandGames[] = {
    {"qor",
     "qor_patch",
     "Data/base.KVX",
     "Data/patch.KVX",
     {},
     {{"Data/enUS/readme.txt", "enUS"}},
     ""},
    {"gm3",
     "gm3_patch",
     "Data_Gm3/PC/KVXs/base.KVX",
     "Data_Gm3/PC/KVXs/patch.KVX",
     {{"Data_Gm3/PC/KVXs/enUS_Audio.KVX", {{"Sound\\voice.ogg", "voice"}}},
      {"Data_Gm3/PC/KVXs/enUS_Text.KVX", {{"Text\\strings.txt", "strings"}}}},
     {},
     ""},
    {"k2",
     "k2_patch",
     "Mods/Core.Kv2Mod/Base.Kv2Data",
     "Versions/Base12345/patch.Kv2Archive",
     {},
     {{"Mods/Core.Kv2Mod/enUS.Kv2Data", "part"}},
     "DestBaseBuildNumber 12345\nLanguage enUS\n"},
};

std::string GamePlist(int build) {
  return "<plist><dict><key>QuillmarFileVersion</key><string>1.0.0." + std::to_string(build) +
         "</string></dict></plist>";
}

// Build 1 of the game, and build 2 with changed, resized, added and removed archive files,
// changed, added and removed loose files, and its program at build 2.
Maker::GameSide OnDemandVersion(const OnDemandGame& game, int build) {
  Maker::GameSide side;
  side.archives = game.setupArchives;
  side.loose = game.setupLoose;
  auto& files = side.archives[game.baseArchive];
  files["Data\\changed.dat"] = std::string(3000, 'c');
  files["Data\\resized.dat"] = "short";
  files["Data\\kept.dat"] = "kept as it is";
  files["Data\\removed.dat"] = "to go";
  if (std::string(game.rules) == "k2_patch") files["ProductLocale.txt"] = "enUS";
  side.loose["Readme.txt"] = "version 1 readme";
  side.loose["Tools/old.cfg"] = "to go too";
  side.loose["Game.app/Contents/Info.plist"] = GamePlist(build);
  if (build == 1) return side;
  files["Data\\changed.dat"][1000] = 'X';
  files["Data\\resized.dat"] = "a longer text than before";
  files["Data\\added.dat"] = "new in build 2";
  files.erase("Data\\removed.dat");
  side.loose["Readme.txt"] = "version 2 readme";
  side.loose["Tools/new.cfg"] = "new loose file";
  side.loose.erase("Tools/old.cfg");
  return side;
}

// Lays the side out in `folder` (archives written with the archive library's writer).
void WriteSide(const fs::path& folder, const Maker::GameSide& side) {
  for (const auto& [path, files] : side.archives) {
    fs::create_directories((folder / path).parent_path());
    uint64_t archive = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    ASSERT_TRUE(KFileCreateArchive((folder / path).c_str(), &archive, &params)) << path;
    for (const auto& [name, bytes] : files) {
      KFileHandle file = nullptr;
      EXPECT_TRUE(KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(bytes.size()), 0x200,
                                  &file) &&
                  KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())))
          << name;
      if (file != nullptr) KFileCloseFile(file);
    }
    ASSERT_TRUE(KFileCloseArchive(archive)) << path;
  }
  for (const auto& [path, bytes] : side.loose) {
    fs::create_directories((folder / path).parent_path());
    std::ofstream(folder / path, std::ios::binary) << bytes;
  }
}

std::string Md5Hex(const std::string& bytes) {
  return Quillmar::Util::DigestToHex(Quillmar::Util::MD5OfText(bytes));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A "patch on demand" game at build 1 updated through /update/<uid>: the version service names
// build 2 and its configuration, which names the signed patch to build 2 as the game's baseline;
// the Vedev downloads it from the maker's server and its installer runs the game's own patch
// rules with the game's streaming manifest; the game's torrent (its readme) and the patcher then
// find the game complete. Every archive file reads as build 2 through the archives' search, the
// loose files are build 2's, and /game/<uid> shows the game's program at build 2.
TEST(VedevPatch, EachGameIsPatchedOnDemandThroughUpdateToItsNextBuild) {
  for (const OnDemandGame& game : kOnDemandGames) {
    SCOPED_TRACE(game.rules);
    TestMaker maker(WithData(1u << 16));
    ASSERT_MAKER_STARTED(maker);
    const Maker::GameSide v1 = OnDemandVersion(game, 1);
    const Maker::GameSide v2 = OnDemandVersion(game, 2);
    const std::string code = game.product;

    // The maker publishes the patch, the configuration naming it as the baseline, the
    // manifest and the torrent of build 2, all below one server folder.
    Maker::PatchOrder order;
    order.name = code + "-base-2";
    order.control =
        "PatchVersion 1.0.0.2\nSourceVersion 1.0.0.1\nTargetVersion 1.0.0.2\n" + game.control;
    order.webSeed = maker->WebUrl("");
    Maker::PublishedDemoPatch patch;
    std::string error;
    ASSERT_TRUE(Maker::PublishDemoPatch(maker->Settings().root, v1, v2, order, &patch, &error))
        << error;
    const fs::path served = fs::path(maker->Settings().root) / "www" / "demo" / "patches";
    const std::string server = maker->WebUrl("/demo/patches/");
    const std::string xml = "<config><version product=\"" + code + "\"><server id=\"cdn\" url=\"" +
                            server + "\"/><setting name=\"baseline-OSX\" value=\"" +
                            patch.fileName +
                            "\"/><threshold speed=\"1000000\" red=\"4\" "
                            "yellow=\"8\"/><threshold speed=\"0\" red=\"2\" yellow=\"3\"/>"
                            "</version></config>";
    const std::string manifest =
        "version=2\r\nserver=main\r\n\tlocation=" + server + "\r\n\tmaxretry=2\r\n";
    WriteFile(served / "Readme.txt", v2.loose.at("Readme.txt"));
    Maker::TorrentKeys keys;
    keys.directDownload = {server};
    const fs::path torrentPath = served / "readme.torrent";
    ASSERT_TRUE(
        Maker::MakeTorrent((served / "Readme.txt").string(), torrentPath.string(), keys, &error))
        << error;
    const std::string torrent = Maker::Testing::FileBytes(torrentPath);
    WriteFile(served / (code + "-2-" + Md5Hex(torrent) + ".torrent"), torrent);
    Maker::PublishedBuild build;
    ASSERT_TRUE(
        maker->PublishBuild(code, "enUS", 2, xml, manifest, Md5Hex(torrent), &build, &error))
        << error;

    // Build 1 installed and complete, beside a neighbour that is not the game's.
    const fs::path games = maker.Folder("Games");
    const fs::path folder = games / code;
    WriteSide(folder, v1);
    WriteFile(games / "Neighbour" / "keep.txt", "not the game's");
    DemoVedev vedev(maker, [&](const fs::path& base) {
      PrepareVedev(base, maker, "game",
                   "{\"product\" : \"" + code +
                       "\", \"update_method\" : \"patch on demand\", \"updater_product\" : \"" +
                       game.rules +
                       "\", \"binary_launch_path\" : \"Game.app\", "
                       "\"install_dir\" : " +
                       Quoted(folder.string()) +
                       ", \"data_dir\" : \"Data\", \"manifest_file_path\" : \"game.mfil\", "
                       "\"torrent_file_path\" : \"game.torrent\", \"use_old_updater\" : false, "
                       "\"use_sparse\" : true, \"selected_locale\" : \"enUS\", "
                       "\"installed_locales\" : [\"enUS\"], \"patch_url\" : " +
                       Quoted(maker->VersionUrl()) +
                       ", \"current_version\" : 1, \"playable\" : true, "
                       "\"ever_playable\" : true, \"download_complete\" : true, "
                       "\"patch_application_complete\" : true}");
    });
    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    std::string body;
    ASSERT_EQ(vedev.client.Post("/update", "{\"uid\" : \"game\"}", &body), 200) << body;
    body = AwaitTaskEnd(vedev.client, "/update/game", kInstallPatience, nullptr, &vedev.run);
    EXPECT_EQ(NumberIn(body, "state"), 1004) << body << vedev.run.Printed();
    EXPECT_EQ(NumberIn(body, "error", 0), 0) << body;
    std::string record;
    EXPECT_EQ(vedev.client.Get("/game/game", &record), 200);
    vedev.Stop();

    EXPECT_TRUE(fs::exists(folder / "Updates" / patch.fileName)) << "the patch was downloaded";
    std::vector<std::string> archives;
    for (const auto& [path, files] : v2.archives) archives.push_back(path);
    archives.push_back(game.patchArchive);
    EXPECT_EQ(ReadThroughSearch(folder, archives, v2), ArchiveFiles(v2));
    Maker::GameSide removed;
    removed.archives["gone"]["Data\\removed.dat"] = "";
    EXPECT_EQ(ReadThroughSearch(folder, archives, removed).at("Data\\removed.dat"), "(none)");
    for (const auto& [path, bytes] : v2.loose) {
      EXPECT_EQ(Maker::Testing::FileBytes(folder / path), bytes) << path;
    }
    EXPECT_FALSE(fs::exists(folder / "Tools" / "old.cfg"));
    EXPECT_EQ(Maker::Testing::FileBytes(games / "Neighbour" / "keep.txt"), "not the game's");
    EXPECT_NE(record.find("\"local_version\" : \"1.0.0.2\""), std::string::npos) << record;
    EXPECT_EQ(NumberIn(record, "current_version"), 2) << record;
    EXPECT_NE(record.find("\"needs_rebase\" : false"), std::string::npos) << record;
    EXPECT_NE(record.find("\"playable\" : true"), std::string::npos) << record;
  }
}

// ---- The Vedev's own update ----

// The program of the next version's bundle: a stand-in that records where it was started from and
// how (the real program of a test build is far too big for a test's patch), and then prints, as
// the switcher waits for its first output.
std::string StandIn(const fs::path& record) {
  return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.string() + "'\necho started\n";
}

std::string BundlePlist(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
         "<key>QuillmarFileVersion</key><string>" +
         version + "</string>\n</dict></plist>\n";
}

// The next build of a program's bundle, published as the full patch that the version service
// names for `program` (build 101).
struct NextBundle {
  std::string program;     // the version service's code of the program
  std::string name;        // the patch archive's name
  std::string bundle;      // the bundle's path in the target folder
  std::string executable;  // the program's file name in Contents/MacOS
  std::string from;        // the installed version
  std::string to;          // the bundle's version
};

// An order that asks only for the publishing faults.
Maker::PatchOrder Faults(bool damagedSignature, bool damagedData = false,
                         bool misnamedTorrent = false) {
  Maker::PatchOrder order;
  order.damagedSignature = damagedSignature;
  order.damagedData = damagedData;
  order.misnamedTorrent = misnamedTorrent;
  return order;
}

// Publishes `next` with a stand-in program that records into `record`, with the publishing
// faults that `faults` asks for (its name, control lines and web seed are set here).
bool PublishNextBundle(TestMaker& maker, const NextBundle& next, const fs::path& record,
                       Maker::PatchOrder faults, Maker::PublishedDemoPatch* patch,
                       std::string* error) {
  Maker::GameSide side;
  side.loose[next.bundle + "/Contents/MacOS/" + next.executable] = StandIn(record);
  side.loose[next.bundle + "/Contents/Info.plist"] = BundlePlist(next.to);
  Maker::PatchOrder order = std::move(faults);
  order.name = next.name;
  order.control = "PatchVersion " + next.to + "\nSourceVersion " + next.from + "\nTargetVersion " +
                  next.to + "\n";
  order.webSeed = maker->WebUrl("");
  if (!Maker::PublishDemoPatch(maker->Settings().root, {}, side, order, patch, error)) return false;
  maker->SetVersionAnswer(next.program, "Mac", ";" + patch->torrentUrl + ";101;0;0");
  return true;
}

// Runs the switcher with the arguments, its home, preference, data and temporary folders in
// `base`, and answers its exit status (-1 when it did not end).
int RunSwitcher(const fs::path& program, const Lines& arguments, const fs::path& base) {
  const fs::path home = base / "home";
  fs::create_directories(home / "config");
  fs::create_directories(base / "tmp");
  // The Vedev it starts pauses a second between its own update's passes, not an hour.
  const Lines environment{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                          "XDG_DATA_HOME=" + (home / "data").string(),
                          "XDG_RUNTIME_DIR=" + (base / "tmp").string(),
                          "TMPDIR=" + (base / "tmp").string(),
                          "VEDEV_UPDATE_PASS_PAUSE_MS=1000"};
  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// True while a process runs whose command line names a program below `base` (a Vedev of the run
// that still writes into it, the switcher or the next bundle's program).
bool RunsBelow(const fs::path& base) {
  const std::string prefix = base.string() + "/";
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string word; std::getline(in, word, '\0');) {
      if (word.rfind(prefix, 0) == 0) return true;
    }
  }
  return false;
}

// The log files below `base` with their texts, for a failure's message.
std::string LogsBelow(const fs::path& base) {
  std::string text;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
    if (entry.is_regular_file() && entry.path().extension() == ".log") {
      text += "== " + entry.path().string() + "\n" + Maker::Testing::FileBytes(entry.path());
    }
  }
  return text;
}

TEST(VedevSelfUpdate, TheNextBundleLandsBesideTheRunningOneAndStartsNextOrTheNextPassTriesAgain) {
  for (const PatchCase& c : kPatchCases) {
    SCOPED_TRACE(c.name);
    TestMaker maker(WithData(1u << 16));
    ASSERT_MAKER_STARTED(maker);
    // Installed as the switcher finds it: the retail bundle folder "Vedev.100" beside the
    // switcher, the configuration and the port in the base folder, the demo key in the bundle.
    VedevRun installed({}, "Vedev.100");
    installed.SetBundleVersion("13.0.0.100");
    const fs::path base = installed.Base();
    const fs::path bundle = base / "Vedev.100" / "Vedev.app";
    fs::create_directories((bundle / kBundleArchiveKeyFile).parent_path());
    fs::copy_file(maker->KeyFile(), bundle / kBundleArchiveKeyFile);
    installed.InstallSwitcher();
    {
      std::ofstream config(base / "Vedev.config.xml");
      config << "<config>\n";
      for (const auto& [name, value] :
           VedevRun::LoopbackHosts(maker->VersionUrl(), maker->AnswerPort())) {
        config << "<setting name=\"" << name << "\" value=\"" << value << "\"/>\n";
      }
      config << "</config>\n";
    }
    const uint16_t port = FreeLoopbackPort();
    std::ofstream(base / "Vedev.dat") << port << "\n";

    // The maker publishes build 101 as the full patch of the retail channel ("Daza").
    const fs::path record = maker.Folder("record") + "/started.txt";
    Maker::PublishedDemoPatch patch;
    std::string error;
    ASSERT_TRUE(PublishNextBundle(maker,
                                  {"Daza", "vedev-101", "Vedev.101/Vedev.app", "Vedev", "13.0.0.100",
                                   "13.0.0.101"},
                                  record, Faults(c.damaged), &patch, &error))
        << error;
    const Tree before = FilesBelow(bundle);

    // The Launcher's way in: the switcher starts the channel's newest Vedev, build 100.
    ASSERT_EQ(RunSwitcher(base / "Vedev.app" / "Contents" / "MacOS" / "Vedev", {"--switcherretail"},
                          base),
              0);
    if (c.damaged) {
      // The installer refuses the patch: the pass fails with the apply error and the Vedev goes
      // on with its bundle as it was and nothing new beside it.
      Client client(port);
      std::string body;
      ASSERT_TRUE(Within([&] { return client.Register(&body) == 200; }));
      EXPECT_TRUE(Within([&] {
        client.Get("/agent", &body);
        return body.find("\t\"error\" : 2600.000000") != std::string::npos &&
               body.find("\t\"state\" : 1004.000000") != std::string::npos;
      })) << body;
      EXPECT_NE(LogsBelow(base).find(patch.fileName + "IsCorrupt"), std::string::npos)
          << LogsBelow(base);
      EXPECT_FALSE(fs::exists(base / "Vedev.101"));
      EXPECT_FALSE(fs::exists(record));
      EXPECT_EQ(FilesBelow(bundle), before);
      // The maker publishes a sound patch in its place, which the next pass applies.
      ASSERT_TRUE(PublishNextBundle(maker,
                                    {"Daza", "vedev-101-sound", "Vedev.101/Vedev.app", "Vedev",
                                     "13.0.0.100", "13.0.0.101"},
                                    record, Faults(false), &patch, &error))
          << error;
    }
    // The pass applies the patch and ends the Vedev, whose relaunch through the switcher starts
    // the newest bundle: build 101's program.
    EXPECT_TRUE(Within([&] { return fs::exists(record); })) << LogsBelow(base);
    EXPECT_EQ(Maker::Testing::FileBytes(record),
              (base / "Vedev.101" / "Vedev.app" / "Contents" / "MacOS" / "Vedev").string() + "\n");
    EXPECT_EQ(Maker::Testing::FileBytes(base / "Vedev.101/Vedev.app/Contents/Info.plist"),
              BundlePlist("13.0.0.101"));
    EXPECT_TRUE(Within([&] { return !LoopbackPortAccepts(port); })) << "build 100 ended";
    EXPECT_TRUE(Within([&] { return !RunsBelow(base); })) << "nothing of the run still runs";
    EXPECT_EQ(FilesBelow(bundle), before) << "the running bundle keeps its files";
  }
}

// Every file below `folder` with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Stamps(const fs::path& folder) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
    }
  }
  return files;
}

// The names in `folder` that begin with "Vedev.": where a Vedev's update lands its bundle.
std::set<std::string> VedevNamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Vedev.", 0) == 0) names.insert(name);
  }
  return names;
}

// What the maker gets wrong in publishing the Vedev's own update is refused before any
// installer runs, and the Vedev's bundle and base folder stay as they were.
TEST(VedevSelfUpdate, ADamagedOrUnvouchedUpdateIsRefusedAndChangesNothing) {
  enum Fault { kMisnamedTorrent, kNoDigest, kDamagedData };
  const struct {
    const char* name;
    Fault fault;
  } cases[] = {
      {"the torrent is not the one its MD5 names", kMisnamedTorrent},
      {"the torrent URL names no MD5", kNoDigest},
      {"the patch data fail their piece checks", kDamagedData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestMaker maker(WithData(1u << 16));
    ASSERT_MAKER_STARTED(maker);
    DemoVedev vedev(maker);
    // The debug build's channel asks for the program code "RuzA".
    Maker::PublishedDemoPatch patch;
    std::string error;
    ASSERT_TRUE(PublishNextBundle(
        maker, {"RuzA", "vedev-101", "Vedev.101/Vedev.app", "Vedev", "13.0.0.100", "13.0.0.101"},
        maker.Folder("record") + "/started.txt",
        Faults(false, c.fault == kDamagedData, c.fault == kMisnamedTorrent),
        &patch, &error))
        << error;
    // Beside the archive, where the maker never put it.
    const std::string undigested =
        patch.torrentUrl.substr(0, patch.torrentUrl.rfind('/') + 1) + patch.fileName + ".torrent";
    if (c.fault == kNoDigest) maker->SetVersionAnswer("RuzA", "Mac", ";" + undigested + ";101;0;0");
    const fs::path base = vedev.run.Base();
    const fs::path bundle = vedev.run.Program().parent_path().parent_path().parent_path();
    const auto before = Stamps(bundle);

    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    std::string body;
    if (c.fault == kDamagedData) {
      // The data arrive, fail their checks, and the download goes on: the installer never runs.
      const std::string data = "GET /demo/patches/" + patch.fileName + " ";
      EXPECT_TRUE(Within([&] {
        return Maker::Testing::FileBytes(maker->AccessLog()).find(data) != std::string::npos;
      }));
      vedev.client.Get("/agent", &body);
      EXPECT_NE(body.find("\t\"state\" : 1001.000000,\n"), std::string::npos) << body;
    } else {
      // The pass fails with the download's code, and the Vedev waits for the next one.
      EXPECT_TRUE(Within([&] {
        vedev.client.Get("/agent", &body);
        return body.find("\t\"error\" : 2212.000000") != std::string::npos &&
               body.find("\t\"state\" : 1004.000000") != std::string::npos;
      })) << body;
    }
    // The shutdown stops the update; the Vedev ends for good, without a relaunch.
    vedev.Stop();
    if (c.fault == kNoDigest) {
      const std::string path = undigested.substr(undigested.find("/demo/"));
      EXPECT_EQ(Maker::Testing::FileBytes(maker->AccessLog()).find(path), std::string::npos)
          << "refused before the download";
      EXPECT_NE(vedev.run.Printed().find(" names no MD5 and is refused.\n"), std::string::npos)
          << vedev.run.Printed();
    }
    const std::vector<std::string> asked = maker->VersionQueries();
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.front().find("program=\"RuzA\" component=\"Mac\" version=\"100\""),
              std::string::npos)
        << "asked with the bundle's build: " << asked.front();
    EXPECT_EQ(vedev.run.Printed().find("patch failed"), std::string::npos) << "no installer run";
    EXPECT_EQ(Stamps(bundle), before) << "the bundle is untouched";
    EXPECT_EQ(VedevNamesIn(base), (std::set<std::string>{"Vedev.app", "Vedev.dat", "Vedev.debug"}))
        << "nothing new in the base folder, where an update would land";
  }
}

// ---- The Launcher's own update ----

// The Launcher installed as the Vedev's "client" product finds it: the numbered bundle
// "Quillmar Launcher.<build>" in the client folder beside the Vedev's base folder. The maker
// publishes the next build's bundle as the full patch of the product "client"; the update lands
// it beside the one that runs, which keeps its files, and the product reads the new build. A
// patch that fails its check fails the update, and the answer and the log say so. A Launcher
// that is not where the product looks has no version: the log says so, and the full patch
// installs the numbered bundle.
TEST(VedevLauncherUpdate, TheNextNumberedBundleLandsBesideTheInstalledOneOrItsFailureIsReported) {
  const std::string kBundle = "Quillmar Launcher";
  struct Case {
    const char* name;
    bool damaged;
    bool laidOut;  // the installed Launcher is a numbered bundle
  };
  for (const Case& c : {Case{"a patch signed with the demo's key", false, true},
                        Case{"a patch whose signature fails its check", true, true},
                        Case{"a Launcher outside a numbered bundle", false, false}}) {
    SCOPED_TRACE(c.name);
    TestMaker maker(WithData(1u << 16));
    ASSERT_TRUE(maker.Started()) << maker.Error();
    const fs::path record = maker.Folder("record") + "/started.txt";
    Maker::PublishedDemoPatch patch;
    std::string error;
    ASSERT_TRUE(PublishNextBundle(maker,
                                  {"client", "launcher-101", kBundle + ".101/" + kBundle + ".app",
                                   "Launcher", "1.0.0.100", "1.0.0.101"},
                                  record, Faults(c.damaged), &patch, &error))
        << error;

    fs::path client;
    fs::path installed;
    DemoVedev vedev(maker, [&](const fs::path& base) {
      const fs::path key = base / "Vedev.debug" / "Vedev.app" / kBundleArchiveKeyFile;
      fs::create_directories(key.parent_path());
      fs::copy_file(maker->KeyFile(), key);
      client = base.parent_path() / "client";
      installed = c.laidOut ? client / (kBundle + ".100") / (kBundle + ".app") : client / "bin";
      fs::create_directories(installed / "Contents" / "MacOS");
      std::ofstream(installed / "Contents" / "MacOS" / "Launcher") << "the running Launcher";
      std::ofstream(installed / "Contents" / "Info.plist") << BundlePlist("1.0.0.100");
      if (!c.laidOut) return;
      // Beside it an older numbered copy and a beta one of a higher build: the product goes by
      // the newest copy of its own kind.
      for (const auto& [copy, version] : {std::pair<std::string, std::string>{".90", "1.0.0.90"},
                                          {".beta.400", "1.0.0.400"}}) {
        const fs::path other = client / (kBundle + copy) / (kBundle + ".app") / "Contents";
        fs::create_directories(other);
        std::ofstream(other / "Info.plist") << BundlePlist(version);
      }
    });
    ASSERT_TRUE(vedev.Register()) << vedev.run.Printed();
    const Tree before = FilesBelow(installed);
    std::string body;
    ASSERT_EQ(vedev.client.Post("/update", "{\"uid\" : \"client\"}", &body), 200) << body;
    body = AwaitTaskEnd(vedev.client, "/update/client", kInstallPatience, nullptr, &vedev.run);
    std::string product;
    EXPECT_EQ(vedev.client.Get("/game/client", &product), 200);
    vedev.Stop();
    EXPECT_EQ(FilesBelow(installed), before) << "the installed Launcher keeps its files";
    const fs::path newer = client / (kBundle + ".101") / (kBundle + ".app");
    const std::string logs = LogsBelow(vedev.run.Base()) + vedev.run.Printed();
    EXPECT_EQ(logs.find("Found no numbered bundle beside " + (client / (kBundle + ".app")).string()) !=
                  std::string::npos,
              !c.laidOut)
        << logs;
    if (!c.damaged) {
      EXPECT_EQ(NumberIn(body, "state"), 1004) << body << logs;
      EXPECT_EQ(Maker::Testing::FileBytes(newer / "Contents" / "Info.plist"),
                BundlePlist("1.0.0.101"));
      EXPECT_EQ(Maker::Testing::FileBytes(newer / "Contents" / "MacOS" / "Launcher"),
                StandIn(record));
      EXPECT_NE(product.find("\"local_version\" : \"1.0.0.101\""), std::string::npos) << product;
      if (c.laidOut) {
        // The version service was asked with the installed build.
        const std::vector<std::string> asked = maker->VersionQueries();
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& query) {
          return query.find("program=\"client\" component=\"Mac\" version=\"100\"") !=
                 std::string::npos;
        })) << (asked.empty() ? std::string() : asked.back());
      }
      continue;
    }
    EXPECT_EQ(NumberIn(body, "state"), 1200) << body;
    EXPECT_GT(NumberIn(body, "error"), 0) << body;
    EXPECT_FALSE(fs::exists(newer));
    EXPECT_NE(logs.find(patch.fileName + "IsCorrupt"), std::string::npos) << logs;
  }
}

}  // namespace
}  // namespace Vedev::Testing
