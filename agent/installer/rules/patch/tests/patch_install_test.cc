// Patches end to end in the installer: a small installed game at one version and a signed patch
// to the next, made in the test; the installer's entry runs the patch (the patcher's check writes
// the patch install script, the engine runs it through the commands, the jobs and the conflict
// manager, as in the Vedev), and the game then reads back through the archive library as the new
// version, its loose files equal, its left-over files gone, nothing outside its folder touched.
// A patch that does not fit, or a run stopped halfway, leaves the folder byte for byte as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <filesystem>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/StreamedArchiveBuild.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/jobs/InstallerJobController.h"
#include "agent/installer/jobs/PatchJobs.h"
#include "agent/installer/product/InstalledGame.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/MainGamePatchRules.h"
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/patch/ThirdGamePatchRules.h"
#include "agent/installer/rules/patch/testing/PatchMaker.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/RunWiring.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/products/update/Platform.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "archive/Packages/Streaming/testing/TransportTestSupport.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "core/System/File/File.h"
#include "platform/KnownFolders.h"
#include "platform/VolumeFacts.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Components/ThirdGame.h"
#include "shared/Registry/KRegCompat.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;
using Testing::GameVersion;
using Testing::PatchRecipe;

// One product's patch: its code, where its game keeps what, and the two versions.
struct Product {
  const char* code;
  std::string baseArchive;        // the installed data archive
  std::string patchArchive;       // the archive the patch's files go to (the product's name)
  std::map<std::string, std::string> setup;  // files the product's rules look for
  std::string control;            // patch.cmd lines the product needs
};

// The four patch products with small games of theirs.
const Product kProducts[] = {
    {"simple_patch", "Data_Gm3/PC/KVXs/base.KVX", "Data_Gm3/PC/KVXs/patch.KVX", {}, ""},
    {"gm3_patch",
     "Data_Gm3/PC/KVXs/base.KVX",
     "Data_Gm3/PC/KVXs/patch.KVX",
     {{"Data_Gm3/PC/KVXs/enUS_Audio.KVX", "a"}, {"Data_Gm3/PC/KVXs/enUS_Text.KVX", "t"}},
     ""},
    {"qor_patch", "Data/base.KVX", "Data/patch.KVX", {{"Data/enUS/readme.txt", "enUS"}}, ""},
    {"k2_patch",
     "Mods/Core.Kv2Mod/Base.Kv2Data",
     "Versions/Base12345/patch.Kv2Archive",
     {{"Mods/Core.Kv2Mod/enUS.Kv2Data", "part"}},
     "DestBaseBuildNumber 12345\nLanguage enUS\n"},
};

// Version 1 of a game, and version 2 with changed, added, removed and loose files.
GameVersion Version1(const Product& product) {
  GameVersion v;
  auto& files = v.archives[product.baseArchive];
  files["Data\\changed.dat"] = std::string(3000, 'c');
  files["Data\\resized.dat"] = "short";
  files["Data\\kept.dat"] = "kept as it is";
  files["Data\\removed.dat"] = "to go";
  if (std::string(product.code) == "k2_patch") files["ProductLocale.txt"] = "enUS";
  v.loose["Readme.txt"] = "version 1 readme";
  v.loose["Tools/old.cfg"] = "to go too";
  return v;
}

GameVersion Version2(const Product& product) {
  GameVersion v = Version1(product);
  auto& files = v.archives[product.baseArchive];
  std::string changed(3000, 'c');
  changed[1000] = 'X';
  files["Data\\changed.dat"] = changed;
  files["Data\\resized.dat"] = "a longer text than before";
  files["Data\\added.dat"] = "new in version 2";
  files.erase("Data\\removed.dat");
  v.loose["Readme.txt"] = "version 2 readme";
  v.loose["Tools/new.cfg"] = "new loose file";
  v.loose.erase("Tools/old.cfg");
  return v;
}

class PatchInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Path("config"));
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    ResetRules();
    static const bool wired = [] {
      RegisterInstallerCommands();
      return true;
    }();
    ASSERT_TRUE(wired);
    Quillmar::Patch::InstallDeltaHooks();
    InstallSetupRunServices();
    InstallProductRulesFactory();
    InstallPatchProductRules();
    InstallEngineServices();
    ConflictManager::Instance().SetJournalPath(Path("InstallerCommit.journal"));
    for (const char* folder : {"items", "data", "Game", "outside"}) fs::create_directories(Path(folder));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    SetPatchPublicKey(Testing::PatchKeyText());
    m_volume.freeBytes = uint64_t{1} << 32;
    Testing::WriteBytes(Path("outside/neighbour.txt"), "not the game's");
  }
  void TearDown() override {
    SetPatchPublicKey("");
    SetProductRulesFactory(nullptr);
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    InstallerProgress::Reset();
    ResetRules();
  }
  static void ResetRules() {
    ClearInstallerParameters();
    ClearConditions();
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    ResetInstallerPathsForTesting();
    InstallerProgress::Reset();
    KRegResetForTesting();
    Version::ComponentRegistry::Destroy();
    ResetSecondGameLanguagesForTesting();
    ResetMainGamePatchStateForTesting();
    ResetThirdGamePatchForTesting();
    Version::ResetThirdGameForTesting();
    ResetPatchSplittingForTesting();
    ResetInstalledGameCacheForTesting();
  }

  std::string Path(const std::string& relative) const { return m_temp.Path() + "/" + relative; }
  fs::path Game() const { return Path("Game"); }

  // Lays out version 1 of the product's game with a left-over file of an earlier run, and
  // records its folder as its install did.
  void Install(const Product& product) {
    Testing::WriteGame(Game(), Version1(product));
    for (const auto& [path, bytes] : product.setup) Testing::WriteBytes(Game() / path, bytes);
    std::unique_ptr<IProductRules> rules = MakeProductRules(product.code);
    ASSERT_NE(nullptr, rules);
    rules->FindInstallPath(Game().string());
    KRegFlush();
    Testing::WriteBytes(Game() / "left.Trash", "left over");
    Testing::WriteBytes(Game() / "Data/deep/older.Temporary", "left over too");
  }
  // The patch from version 1 to 2 under data/, as the Vedev hands it to the installer.
  std::string MakePatch(const Product& product, const std::string& extra = "") {
    PatchRecipe recipe;
    recipe.control = "PatchVersion 2.0\nSourceVersion 1.0\nTargetVersion 2.0\n" +
                     std::string(product.control) + extra;
    recipe.migrations = Testing::Backslashed(product.baseArchive) + ";base;4096;kvxcopy;0\n";
    const std::string path = Path("data/patch.kvx");
    Testing::WritePatch(path, Version1(product), Version2(product), recipe);
    return path;
  }
  int32_t Run(const Product& product, const std::string& patch) {
    SetInstallerParameter(Game().string(), kParamInstalledProductFolder);
    SetInstallerParameter(patch, kParamInstallDataFile);
    return RunInstaller(product.code, nullptr);
  }
  // Everything of the test's folder but the game and the installer's temporary items (which
  // the next run, or the next start of the system, removes).
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> tree = Testing::Snapshot(m_temp.Path());
    for (auto it = tree.begin(); it != tree.end();) {
      const bool skipped = it->first.rfind("Game/", 0) == 0 || it->first.rfind("items/", 0) == 0;
      it = skipped ? tree.erase(it) : std::next(it);
    }
    return tree;
  }
  static std::string Error() { return InstallerProgress::Get(InstallerProgress::kErrorMessage); }

  Quillmar::Testing::TempFolder m_temp{"quillmar-patch-install"};
  Quillmar::Platform::FakeVolumeFacts m_volume;
  Quillmar::Platform::ScopedVolumeFactsForTesting m_scoped{&m_volume};
};

TEST_F(PatchInstallTest, EachProductsPatchBringsItsGameToTheNewVersion) {
  for (const Product& product : kProducts) {
    SCOPED_TRACE(product.code);
    fs::remove_all(Game());
    ResetRules();
    Install(product);
    const std::string patch = MakePatch(product);
    const auto outside = Outside();
    ASSERT_EQ(kRunSucceeded, Run(product, patch)) << Error();

    const GameVersion v2 = Version2(product);
    Testing::ExpectArchivesRead(Game(), {product.baseArchive, product.patchArchive}, v2,
                                {"Data\\removed.dat"});
    for (const auto& [path, bytes] : v2.loose) {
      EXPECT_EQ(bytes, Testing::ReadBytes(Game() / path)) << path;
    }
    EXPECT_FALSE(fs::exists(Game() / "Tools/old.cfg"));
    EXPECT_FALSE(fs::exists(Game() / "left.Trash"));
    EXPECT_FALSE(fs::exists(Game() / "Data/deep/older.Temporary"));
    // The base archive is never written: the new files are in the patch archive.
    Testing::ExpectSameTree(outside, Outside());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Game())) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(std::string::npos, name.find(".temp")) << entry.path();
      EXPECT_EQ(std::string::npos, name.find(".Trash")) << entry.path();
    }
  }
}

// A patch of many files holds only a few of them in memory at once: while each file is written,
// the patch bytes under way (patch, base and result of the files whose work has begun) stay
// within the budget and one file more, where all the files' together would be far above it.
TEST_F(PatchInstallTest, APatchOfManyFilesHoldsOnlyAFewAtOnce) {
  const Product& product = kProducts[0];
  constexpr int kFiles = 12;
  constexpr size_t kFileSize = 32 * 1024;
  GameVersion v1;
  GameVersion v2;
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "Data\\file-" + std::to_string(n) + ".dat";
    std::string bytes(kFileSize, static_cast<char>('a' + n));
    v1.archives[product.baseArchive][name] = bytes;
    bytes[n * 100] = 'X';
    v2.archives[product.baseArchive][name] = bytes;
  }
  Testing::WriteGame(Game(), v1);
  std::unique_ptr<IProductRules> rules = MakeProductRules(product.code);
  ASSERT_NE(nullptr, rules);
  rules->FindInstallPath(Game().string());
  KRegFlush();
  PatchRecipe recipe;
  recipe.control = "PatchVersion 2.0\nSourceVersion 1.0\nTargetVersion 2.0\n";
  Testing::WritePatch(Path("data/patch.kvx"), v1, v2, recipe);

  // Each file costs about three times its size; the budget lets about one be under way.
  constexpr int64_t kBudget = 3 * kFileSize;
  constexpr int64_t kOneFile = 3 * (kFileSize + 1024);
  InstallerJobController& controller = GetInstallerJobController();
  controller.SetPatchBytesBudgetForTesting(kBudget);
  std::atomic<int64_t> most{0};
  InstallerProgress::SetProgressSink([&](double) {
    const int64_t now = controller.PatchBytesUnderWay();
    for (int64_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
  });
  const int32_t result = Run(product, Path("data/patch.kvx"));
  controller.SetPatchBytesBudgetForTesting(0);
  ASSERT_EQ(kRunSucceeded, result) << Error();
  Testing::ExpectArchivesRead(Game(), {product.baseArchive, product.patchArchive}, v2, {});
  EXPECT_GT(most.load(), 0) << "the writes saw the files under way";
  EXPECT_LE(most.load(), kBudget + kOneFile);
  EXPECT_EQ(0, controller.PatchBytesUnderWay()) << "every file's bytes were given back";
}

TEST_F(PatchInstallTest, APatchThatDoesNotFitOrIsStoppedLeavesTheGameAsItWas) {
  struct Case {
    const char* what;
    const Product& product;
    std::string control;   // more patch.cmd lines
    bool damage;           // bytes of the patch archive changed
    bool stop;             // the run is stopped halfway
    int32_t result;
    const char* message;
  };
  const Case cases[] = {
      {"a patch for another locale", kProducts[3], "Language frFR\n", false, false, kRunFailed,
       "The game is enUS, the patch is for frFR."},
      {"a damaged patch", kProducts[0], "", true, false, kRunFailed, "patch.kvx"},
      {"a patch for another version", kProducts[0],
       "FileVersionEqualTo Game.app 1.1.0.0 255.255.255.255\n", false, false, kRunFailed,
       "ExactlyButYouHaveOlder"},
      {"a run stopped halfway", kProducts[2], "", false, true, kRunStopped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Game());
    ResetRules();
    Install(c.product);
    Testing::WriteBytes(Game() / "Game.app/Contents/Info.plist",
                        "<plist><dict><key>QuillmarFileVersion</key><string>1.0.0.0</string>"
                        "</dict></plist>");
    const auto before = Testing::Snapshot(Game());
    const std::string patch = MakePatch(c.product, c.control);
    if (c.damage) {
      std::string bytes = Testing::ReadBytes(patch);
      for (size_t at = bytes.size() / 3; at < bytes.size() / 3 + 64; ++at) bytes[at] ^= 0x5A;
      Testing::WriteBytes(patch, bytes);
    }
    std::atomic<bool> stopped{false};
    if (c.stop) {
      // Stopped from the job that reports half of the run done, so before any commit.
      InstallerProgress::SetProgressSink([&](double fraction) {
        if (fraction >= 0.5 && !stopped.exchange(true)) InstallerProgress::StopAll();
      });
    }
    EXPECT_EQ(c.result, Run(c.product, patch));
    EXPECT_NE(std::string::npos, Error().find(c.message)) << Error();
    EXPECT_EQ(c.stop, stopped.load());
    Testing::ExpectSameTree(before, Testing::Snapshot(Game()));
  }
}

// ---- A streamed game ----

namespace St = Quillmar::Streaming;

// One file of the streamed archive, and where its block lies in an archive.
struct StreamedFile {
  std::string name;
  std::string bytes;
  std::vector<uint8_t> compression = {};  // none: the archive's
};
struct Extent {
  int64_t begin = 0;
  int64_t end = 0;
};

constexpr int64_t kStreamBlock = 16384;  // the streaming layer's block

struct StreamedVersions;

class StreamedPatchTest : public PatchInstallTest {
 public:
  void SetUp() override {
    St::TransportSettings::ResetForTesting();
    St::TransportSettings::SetServerSwitchTimeForTesting(50);
    St::TransportSettings::SetTimeout(2000);
    St::SetLoadRetryPauseForTesting(1);
    PatchInstallTest::SetUp();
  }
  void TearDown() override {
    St::ShutdownStreaming();
    St::DropManifestInfo();
    PatchInstallTest::TearDown();
    St::TransportSettings::ResetForTesting();
    St::SetLoadRetryPauseForTesting(100);
  }

  // The archive as the maker makes it (version-3 tables, MD5s of raw chunks), at `path`; packed
  // with the compression list `compression` (pairs of type and parameter; none: zlib), in sectors
  // of `sectorSize` bytes (0: the library's).
  static void WriteStreamed(const std::string& path, const std::vector<StreamedFile>& files,
                            const std::vector<uint8_t>& compression = {},
                            uint32_t sectorSize = 0) {
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    params.settings.forceVersion3 = 1;
    params.settings.rawChunkSize = 4096;
    WriteFiles(path, files, params, compression, sectorSize);
  }
  // The files packed (compressed) into a new archive at `path` made with `params`.
  static void WriteFiles(const std::string& path, const std::vector<StreamedFile>& files,
                         KFileCreateArchiveParams params,
                         const std::vector<uint8_t>& compression = {}, uint32_t sectorSize = 0) {
    if (sectorSize != 0) params.settings.sectorSize = sectorSize;
    uint64_t writer = 0;
    ASSERT_TRUE(KFileCreateArchive(path.c_str(), &writer, &params));
    for (const StreamedFile& f : files) {
      const std::vector<uint8_t>& list = f.compression.empty() ? compression : f.compression;
      ASSERT_TRUE(KFileSetArchiveCompression(writer, static_cast<uint32_t>(list.size() / 2),
                                             list.data()));
      KFileHandle out = nullptr;
      ASSERT_TRUE(KFileCreateFile(writer, f.name.c_str(), static_cast<uint32_t>(f.bytes.size()),
                                  0x200, &out));
      ASSERT_TRUE(KFileWriteFile(out, f.bytes.data(), static_cast<uint32_t>(f.bytes.size())));
      KFileCloseFile(out);
    }
    ASSERT_TRUE(KFileCloseArchive(writer));
  }
  // The manifest of the game's streamed archive at the server's copy of `bytes`.
  std::string Manifest(const std::string& name, const std::string& bytes, int32_t version) {
    m_server.Put("/root/files/" + name, bytes);
    const std::string path = Path("data/" + name + ".mfil");
    Testing::WriteBytes(path, "version=2\r\nserver=main\r\n\tlocation=" + m_server.Base() +
                                  "/root/\r\n\tmaxretry=2\r\nserverpath=sp\r\n\tpath=files/\r\n"
                                  "file=Data/base.KVX\r\n\tname=" + name + "\r\n\tsize=" +
                                  std::to_string(bytes.size()) + "\r\n\tfileversion=" +
                                  std::to_string(version) + "\r\n\tpath=sp\r\n");
    return path;
  }
  // The block extents of the files in the archive at `path` (read below any streaming).
  static std::map<std::string, Extent> Extents(const std::string& path,
                                               const std::vector<StreamedFile>& files) {
    std::map<std::string, Extent> extents;
    uint64_t archive = 0;
    EXPECT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &archive));
    for (const StreamedFile& f : files) {
      KFileHandle file = nullptr;
      if (!KFileOpenFile(archive, f.name.c_str(), 0, &file)) continue;
      const int64_t position = KFileGetFileDataPosition(file);
      const int64_t stored = KFileGetFileCompressedSize(file);
      extents[f.name] = {position, position + stored + static_cast<int64_t>(KFileGetMD5TableSize(
                                                            archive, static_cast<uint64_t>(stored)))};
      KFileCloseFile(file);
    }
    KFileCloseArchive(archive);
    return extents;
  }
  // Every file through the public archive API while `manifest` streams the game.
  std::map<std::string, std::string> ReadStreamed(const std::string& manifest,
                                                  const std::vector<StreamedFile>& files) {
    std::map<std::string, std::string> read;
    EXPECT_TRUE(St::InitializeStreaming(manifest.c_str(), Game().c_str(), nullptr, nullptr));
    uint64_t archive = 0;
    EXPECT_TRUE(KFileOpenArchive((Game() / "Data/base.KVX").c_str(), 0, 0, &archive))
        << KFileGetLastError();
    for (const StreamedFile& f : files) {
      KFileHandle file = nullptr;
      std::string bytes(f.bytes.size(), '\0');
      uint32_t done = 0;
      if (KFileOpenFile(archive, f.name.c_str(), 0, &file) &&
          KFileReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &done)) {
        read[f.name] = bytes;
      }
      KFileCloseFile(file);
    }
    KFileCloseArchive(archive);
    St::ShutdownStreaming();
    return read;
  }
  // The streaming blocks of the archive the server was asked for since `from` requests.
  std::set<int64_t> Requested(size_t from) {
    std::set<int64_t> blocks;
    const std::vector<std::string> seen = m_server.Seen();
    for (size_t i = from; i < seen.size(); ++i) {
      long long first = 0;
      long long last = 0;
      if (std::sscanf(seen[i].c_str(), "%*s bytes=%lld-%lld", &first, &last) != 2) continue;
      for (long long b = first / kStreamBlock; b <= last / kStreamBlock; ++b) blocks.insert(b);
    }
    return blocks;
  }

  // A streamed install of version 2 with kvx copy, reusing the game's archives of kCopyReuse.
  int32_t RunCopyInstall(const std::string& manifest, const StreamedVersions& versions);

  St::Testing::FileServer m_server;
};

// The two versions of the streamed archive: version 2 is version 1 changed in place (the files
// left as they are keep their places), as the maker makes it.
struct StreamedVersions {
  std::vector<StreamedFile> v1, v2;
  std::string v1Bytes, v2Bytes;
  std::map<std::string, Extent> before, after;  // the block extents of each version
};

// `changedCompression`: the compression list the changed file of version 2 is packed with (none:
// zlib, as every other file).
StreamedVersions MakeStreamedVersions(const std::string& folder,
                                      const std::vector<uint8_t>& changedCompression = {}) {
  StreamedVersions made;
  const auto content = [](size_t size, uint32_t seed) {
    std::string out = St::Testing::Pattern(size, seed);
    for (size_t i = 0; i < size; i += 7) out[i] = 'a';  // compresses a little
    return out;
  };
  made.v1 = {{"Data\\kept.dat", content(60000, 1)},       {"Data\\changed.dat", content(50000, 2)},
             {"Data\\removed.dat", content(30000, 3)},    {"Data\\kept too.dat", content(45000, 4)},
             {"Data\\never read.dat", content(40000, 5)}};
  const StreamedFile changed{"Data\\changed.dat", content(52000, 12)};
  const StreamedFile added{"Data\\added.dat", content(35000, 13)};
  made.v2 = {made.v1[0], changed, made.v1[3], made.v1[4], added};
  const std::string v1 = folder + "/v1.kvx";
  const std::string v2 = folder + "/v2.kvx";
  StreamedPatchTest::WriteStreamed(v1, made.v1);
  fs::copy_file(v1, v2);
  uint64_t writer = 0;
  EXPECT_TRUE(KFileOpenArchive(v2.c_str(), 0, Quillmar::Kavex::kOpenWritable, &writer));
  EXPECT_NE(0, KFileDeleteFile(writer, "Data\\removed.dat", 0));
  for (const StreamedFile& f : {changed, added}) {
    const std::vector<uint8_t> list =
        f.name == changed.name ? changedCompression : std::vector<uint8_t>{};
    EXPECT_TRUE(KFileSetArchiveCompression(writer, static_cast<uint32_t>(list.size() / 2),
                                           list.data()));
    KFileHandle out = nullptr;
    EXPECT_TRUE(KFileCreateFile(writer, f.name.c_str(), static_cast<uint32_t>(f.bytes.size()),
                                0x201, &out));
    EXPECT_TRUE(KFileWriteFile(out, f.bytes.data(), static_cast<uint32_t>(f.bytes.size())));
    KFileCloseFile(out);
  }
  EXPECT_TRUE(KFileCloseArchive(writer));
  made.v1Bytes = Testing::ReadBytes(v1);
  made.v2Bytes = Testing::ReadBytes(v2);
  made.before = StreamedPatchTest::Extents(v1, made.v1);
  made.after = StreamedPatchTest::Extents(v2, made.v2);
  return made;
}

// The game's own archive of the files that version 2 adds or changes, which a streamed patch
// reuses.
void WriteNewFilesArchive(const fs::path& game, const StreamedVersions& versions) {
  Testing::WriteGame(game, GameVersion{{{"Data/new-files.KVX",
                                         {{versions.v2[1].name, versions.v2[1].bytes},
                                          {versions.v2[4].name, versions.v2[4].bytes}}}},
                                       {}});
}

// A patch that makes the streamed archive the new version: a migration (`migrate`) or a streamed
// install of it, with the game's archive of the new files to reuse.
// With `kvxCopy` the streamed archive is filled by copying the stored blocks of the game's
// archives where they agree with it; `reuse` names the game's archives the run opens.
std::string StreamedPatch(const std::string& path, size_t size, bool migrate,
                          bool kvxCopy = false,
                          const std::string& reuse = "Data\\new-files.KVX;base\n") {
  PatchRecipe recipe;
  recipe.control = std::string("PatchVersion 2.0\n") + (migrate ? "MigrationPatch 1\n" : "");
  recipe.migrations = "Data\\base.KVX;base;" + std::to_string(size) + ";" +
                      (kvxCopy ? "kvxcopy" : "") + ";0\n";
  Testing::WritePatch(path, GameVersion{}, GameVersion{}, recipe, reuse);
  return path;
}

TEST_F(StreamedPatchTest, AMigrationPatchFillsTheStreamedArchiveInPlace) {
  const StreamedVersions versions = MakeStreamedVersions(Path("data"));
  ASSERT_EQ(versions.before.at("Data\\kept.dat").begin, versions.after.at("Data\\kept.dat").begin);
  ASSERT_EQ(versions.before.at("Data\\kept too.dat").begin,
            versions.after.at("Data\\kept too.dat").begin);
  // Version 1 streamed: its files were read once (so they are local), but the one that the next
  // version leaves as it is and that nobody read.
  fs::create_directories(Game() / "Data");
  const std::vector<StreamedFile> readBefore(versions.v1.begin(), versions.v1.begin() + 4);
  EXPECT_EQ(4u, ReadStreamed(Manifest("v1.kvx", versions.v1Bytes, 1), readBefore).size());
  const std::string manifest = Manifest("v2.kvx", versions.v2Bytes, 2);
  // The game keeps the new files in an archive of its own, which the migration reuses.
  WriteNewFilesArchive(Game(), versions);
  SetInstallerParameter(manifest, kParamStreamingManifest);
  const size_t asked = m_server.Seen().size();
  ASSERT_EQ(kRunSucceeded,
            Run(kProducts[0], StreamedPatch(Path("data/patch.kvx"), versions.v2Bytes.size(), true)))
      << Error();
  EXPECT_GT(m_server.Seen().size(), asked) << "the run fetched the new tables";

  // The partial file is the new version's, finished.
  const std::string disk = Testing::ReadBytes(Game() / "Data/base.KVX");
  ASSERT_GT(disk.size(), versions.v2Bytes.size() + 24);
  EXPECT_EQ("ptv3", disk.substr(disk.size() - 24, 4));
  EXPECT_EQ(2, static_cast<int32_t>(static_cast<uint8_t>(disk[disk.size() - 16])));
  // What the run built or kept is local: read again, nothing of it is fetched. Only the blocks
  // that the file nobody read shares with its neighbours, and that file itself, are.
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(manifest, versions.v2);
  for (const StreamedFile& f : versions.v2) {
    EXPECT_EQ(f.bytes, read.count(f.name) ? read.at(f.name) : "") << f.name;
  }
  const std::set<int64_t> fetched = Requested(ran);
  EXPECT_FALSE(fetched.empty()) << "the file nobody read was not local";
  const Extent remote = versions.after.at("Data\\never read.dat");
  for (int64_t block : fetched) {
    EXPECT_TRUE(block * kStreamBlock < remote.end && (block + 1) * kStreamBlock > remote.begin)
        << "block " << block << " was written by the run and fetched again";
  }
}

TEST_F(StreamedPatchTest, AStreamedInstallBuildsWhatTheGameHasAndLeavesTheRestToStreaming) {
  const StreamedVersions versions = MakeStreamedVersions(Path("data"));
  const std::string manifest = Manifest("v2.kvx", versions.v2Bytes, 2);
  WriteNewFilesArchive(Game(), versions);
  SetInstallerParameter(manifest, kParamStreamingManifest);
  ASSERT_EQ(kRunSucceeded, Run(kProducts[0], StreamedPatch(Path("data/patch.kvx"),
                                                           versions.v2Bytes.size(), false)))
      << Error();
  // The partial file of the archive's size was laid out and filled with what the game had.
  EXPECT_EQ(StreamedArchiveBuild::PartialFileSize(versions.v2Bytes.size()),
            fs::file_size(Game() / "Data/base.KVX"));
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(manifest, versions.v2);
  for (const StreamedFile& f : versions.v2) {
    EXPECT_EQ(f.bytes, read.count(f.name) ? read.at(f.name) : "") << f.name;
  }
  const std::set<int64_t> fetched = Requested(ran);
  for (const char* built : {"Data\\changed.dat", "Data\\added.dat"}) {
    const Extent extent = versions.after.at(built);
    for (int64_t block = extent.begin / kStreamBlock + 1; (block + 1) * kStreamBlock <= extent.end;
         ++block) {
      EXPECT_EQ(0u, fetched.count(block)) << built << " block " << block << " was fetched";
    }
  }
  EXPECT_NE(0u, fetched.count(versions.after.at("Data\\kept.dat").begin / kStreamBlock + 1))
      << "a file without a source in the game is left to streaming";
}

// The game's archives for a streamed install with kvx copy: the changed file in an archive laid
// out as the streamed one (its block agrees: copied as it stands), the added file in one of
// smaller sectors (its block does not: decoded and encoded for its place).
struct CopySources {
  std::string agreeing = "Data/new-files.KVX";
  std::string otherwise = "Data/other-files.KVX";
  Extent copied;  // the changed file's block in the agreeing archive
};

CopySources WriteCopySources(const fs::path& game, const StreamedVersions& versions,
                             const std::vector<uint8_t>& compression) {
  CopySources sources;
  fs::create_directories(game / "Data");
  StreamedPatchTest::WriteStreamed((game / sources.agreeing).string(), {versions.v2[1]},
                                   compression);
  StreamedPatchTest::WriteStreamed((game / sources.otherwise).string(), {versions.v2[4]}, {}, 4096);
  sources.copied =
      StreamedPatchTest::Extents((game / sources.agreeing).string(), {versions.v2[1]})
          .at(versions.v2[1].name);
  return sources;
}

const char kCopyReuse[] = "Data\\new-files.KVX;base\nData\\other-files.KVX;base\n";
// bzip2: a packing of the streamed archive's changed file that this system's own encoding (zlib)
// does not give, so only a copy of the stored bytes fits its place.
const std::vector<uint8_t> kBzip2 = {16, 0};

int32_t StreamedPatchTest::RunCopyInstall(const std::string& manifest,
                                          const StreamedVersions& versions) {
  SetInstallerParameter(manifest, kParamStreamingManifest);
  return Run(kProducts[0], StreamedPatch(Path("data/patch.kvx"), versions.v2Bytes.size(), false,
                                         true, kCopyReuse));
}

std::string BlockIn(const std::string& bytes, Extent e) {
  return bytes.substr(static_cast<size_t>(e.begin), static_cast<size_t>(e.end - e.begin));
}

TEST_F(StreamedPatchTest, WithKvxCopyTheGamesAgreeingBlocksAreCopiedAsTheyStand) {
  const StreamedVersions versions = MakeStreamedVersions(Path("data"), kBzip2);
  const std::string manifest = Manifest("v2.kvx", versions.v2Bytes, 2);
  const CopySources sources = WriteCopySources(Game(), versions, kBzip2);
  const std::string source = Testing::ReadBytes(Game() / sources.agreeing);
  const Extent changed = versions.after.at("Data\\changed.dat");
  const Extent added = versions.after.at("Data\\added.dat");
  const auto block = BlockIn;
  ASSERT_EQ(block(versions.v2Bytes, changed), block(source, sources.copied))
      << "the game's archive holds the streamed archive's block";
  ASSERT_EQ(kRunSucceeded, RunCopyInstall(manifest, versions)) << Error();

  // Block by block: the agreeing one is the game's stored bytes as they stand, raw-chunk MD5s
  // included; the other was encoded for its place and is the streamed archive's too.
  const std::string disk = Testing::ReadBytes(Game() / "Data/base.KVX");
  EXPECT_EQ(block(source, sources.copied), block(disk, changed));
  EXPECT_EQ(block(versions.v2Bytes, added), block(disk, added));
  // Both read back through the streaming layer without being fetched.
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(manifest, versions.v2);
  for (const StreamedFile& f : versions.v2) {
    EXPECT_EQ(f.bytes, read.count(f.name) ? read.at(f.name) : "") << f.name;
  }
  const std::set<int64_t> fetched = Requested(ran);
  for (const Extent& built : {changed, added}) {
    for (int64_t b = built.begin / kStreamBlock + 1; (b + 1) * kStreamBlock <= built.end; ++b) {
      EXPECT_EQ(0u, fetched.count(b)) << "block " << b << " was fetched";
    }
  }
}

TEST_F(StreamedPatchTest, ADamagedBlockOfTheGameIsNotCopiedAndIsLeftToStreaming) {
  const StreamedVersions versions = MakeStreamedVersions(Path("data"), kBzip2);
  const std::string manifest = Manifest("v2.kvx", versions.v2Bytes, 2);
  const CopySources sources = WriteCopySources(Game(), versions, kBzip2);
  // One byte in the middle of the changed file's stored bytes.
  std::string source = Testing::ReadBytes(Game() / sources.agreeing);
  source[static_cast<size_t>((sources.copied.begin + sources.copied.end) / 2)] ^= 0x40;
  Testing::WriteBytes(Game() / sources.agreeing, source);
  ASSERT_EQ(kRunSucceeded, RunCopyInstall(manifest, versions)) << Error();

  // Nothing of the damaged block was written; the file beside it was built all the same.
  const std::string disk = Testing::ReadBytes(Game() / "Data/base.KVX");
  const Extent changed = versions.after.at("Data\\changed.dat");
  const Extent added = versions.after.at("Data\\added.dat");
  const auto block = BlockIn;
  const std::string written = block(disk, changed);
  EXPECT_EQ(std::string(written.size(), '\0'), written);
  EXPECT_EQ(block(versions.v2Bytes, added), block(disk, added));
  // The changed file comes from the servers, whole.
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(manifest, versions.v2);
  for (const StreamedFile& f : versions.v2) {
    EXPECT_EQ(f.bytes, read.count(f.name) ? read.at(f.name) : "") << f.name;
  }
  EXPECT_NE(0u, Requested(ran).count(changed.begin / kStreamBlock + 1))
      << "the damaged file is left to streaming";
}

// A run that streams the game and is handed the game's updates folder instead of an archive
// takes the full archive of the highest build there, as the Vedev finds it; a folder without a
// full archive ends the run before anything is touched.
TEST_F(StreamedPatchTest, AStreamedRunHandedTheUpdatesFolderAppliesItsNewestFullArchive) {
  const StreamedVersions versions = MakeStreamedVersions(Path("data"));
  const std::string manifest = Manifest("v2.kvx", versions.v2Bytes, 2);
  WriteNewFilesArchive(Game(), versions);
  GetTomeServices().findUpdateArchive = &Vedev::FindStreamingPatchArchive;
  const fs::path updates = Path("data/Updates");
  fs::create_directories(updates);
  const auto run = [&] {
    ResetRules();
    SetInstallerParameter(manifest, kParamStreamingManifest);
    return Run(kProducts[0], updates.string());
  };

  // Only a patch that starts at another build.
  StreamedPatch((updates / "qor-100-200-OSX-patch.KVX").string(), versions.v2Bytes.size(), false);
  const auto before = Testing::Snapshot(Game());
  EXPECT_EQ(kRunFailed, run());
  EXPECT_NE(std::string::npos, Error().find("No streaming patch file found to apply.")) << Error();
  Testing::ExpectSameTree(before, Testing::Snapshot(Game()));

  // Two full archives: the older one would fail the run.
  Testing::WriteBytes(updates / "qor-0-150-OSX-final.KVX", "not an archive");
  StreamedPatch((updates / "qor-0-200-OSX-final.KVX").string(), versions.v2Bytes.size(), false);
  ASSERT_EQ(kRunSucceeded, run()) << Error();
  EXPECT_EQ(StreamedArchiveBuild::PartialFileSize(versions.v2Bytes.size()),
            fs::file_size(Game() / "Data/base.KVX"));
  const std::map<std::string, std::string> read = ReadStreamed(manifest, versions.v2);
  for (const StreamedFile& f : versions.v2) {
    EXPECT_EQ(f.bytes, read.count(f.name) ? read.at(f.name) : "") << f.name;
  }
  ResetTomeServicesForTesting();
}


// ---- A streamed archive filled by an install script ----

// The archive as the archive library writes it when nothing asks for the streamed format
// (classic tables, no MD5s of raw chunks), in sectors of `sectorSize` bytes (0: the library's).
void WriteOldFormat(const fs::path& path, const std::vector<StreamedFile>& files,
                    uint32_t sectorSize = 0) {
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  fs::create_directories(path.parent_path());
  StreamedPatchTest::WriteFiles(path.string(), files, params, {}, sectorSize);
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &archive));
  EXPECT_LT(KFileGetArchiveFormatVersionWord(archive), 3u) << path;
  KFileCloseArchive(archive);
}

// The streamed archive of the main game and what its install has at hand to fill it:
//   moved.dat     in the game's old-format archive, laid out and packed (bzip2, which this
//                 system's encoding does not give) as in the streamed one: only a copy of its
//                 stored bytes fits its place
//   recoded.dat   in the game's old-format archive of smaller sectors
//   patched.dat   a difference in the patch archive from the old bytes in the first of them
//   copied.dat    a patch in the patch archive whose payload is the file
//   remote.dat    nowhere: left to streaming
struct FillSources {
  std::vector<StreamedFile> files;
  std::string bytes;                      // the streamed archive
  std::map<std::string, Extent> extents;  // its blocks
  std::string oldPatched;                 // what the game has of patched.dat
  std::string patchList;                  // "installerpatch.lst"
};

FillSources MakeFillSources(const std::string& folder, const fs::path& game) {
  FillSources made;
  const auto content = [](size_t size, uint32_t seed) {
    std::string out = St::Testing::Pattern(size, seed);
    for (size_t i = 0; i < size; i += 5) out[i] = 'b';
    return out;
  };
  made.files = {{"Data\\moved.dat", content(50000, 21), {16, 0}},
                {"Data\\recoded.dat", content(30000, 22)},
                {"Data\\patched.dat", content(40000, 23)}, {"Data\\copied.dat", content(20000, 24)},
                {"Data\\remote.dat", content(25000, 25)}};
  const std::string streamed = folder + "/streamed.kvx";
  StreamedPatchTest::WriteStreamed(streamed, made.files);
  made.bytes = Testing::ReadBytes(streamed);
  made.extents = StreamedPatchTest::Extents(streamed, made.files);
  made.oldPatched = made.files[2].bytes;
  made.oldPatched[12345] ^= 0x21;
  WriteOldFormat(game / "Data/old-files.KVX",
                 {made.files[0], {made.files[2].name, made.oldPatched}});
  WriteOldFormat(game / "Data/old-small.KVX", {made.files[1]}, 4096);
  made.patchList = St::Testing::HexMD5(made.files[2].bytes) + ";" + St::Testing::HexMD5(made.oldPatched) +
                   ";patches\\patched.patch;;Data\\patched.dat\r\n" +
                   St::Testing::HexMD5(made.files[3].bytes) + ";;patches\\copied.patch;;\r\n";
  return made;
}

class StreamedScriptTest : public StreamedPatchTest {
 protected:
  // The signed patch archive data/patches.kvx with its patch list and the two patches, the
  // difference as `difference` gives it.
  void WritePatches(const FillSources& made, const std::string& difference) {
    const fs::path path = Path("data/patches.kvx");
    ASSERT_TRUE(Testing::WriteArchive(
        path.string(),
        {{"installerpatch.lst", {made.patchList, 0}},
         {"patches\\patched.patch", {difference, Testing::kCompressed}},
         {"patches\\copied.patch", {Testing::CopyPatch(made.files[3].bytes), Testing::kCompressed}}}));
    const std::string bytes = Testing::ReadBytes(path);
    std::ofstream(path, std::ios::binary | std::ios::app)
        << Testing::PatchKey().SignBlock(bytes + Testing::kPatchPurpose);
  }
  // Installs the main game from an install data set whose script fills the streamed archive
  // Data\base.KVX of `size` bytes from the game's two archives and the patch archive.
  int32_t RunFill(const std::string& manifest, size_t size) {
    const std::string unpack = "InstallCD\\QOR\\Global\\Unpack\\";
    const std::string script =
        "<?xml version='1.0'?>\n<install>\n<reuse_archive path='Data\\old-files.KVX'/>\n"
        "<reuse_archive path='Data\\old-small.KVX'/>\n<patch_archive path='patches.kvx'/>\n"
        "<target location='user'>\n<repack_into conflict='replace' container='Data\\base.KVX' "
        "type='streamkvx' size='" + std::to_string(size) + "?'/>\n</target>\n</install>\n";
    // A streamed install reads its product definitions beside the data set.
    const std::string defs =
        "<product_defs>\nProductCode QOR\nLocCodeList enUS\nUseInstalledLocale 1\n</product_defs>\n";
    Testing::WriteBytes(Path("data/ProductDefs.xml"), defs);
    EXPECT_TRUE(Testing::WriteArchive(
        Path("data/Installer Tome.kvx"),
        {{"InstallCD\\ALL\\Global\\Unpack\\ProductDefs.xml", {defs}},
         {unpack + "Localization.xml",
          {"<localization>\nInstallSuccessful Installed.\nInstalling%s Installing %s\n"
           "</localization>\n"}},
         {unpack + "ProductData.xml",
          {"<product_data>\nDisplayProductName Game\nLogFileName Install Log\n"
           "ProductLocaleCode enUS\nMacOS_SupportedOS 1,0\nMacOS_BaseInstallLocation " +
           Path("apps") + "/\n</product_data>\n"}},
         {unpack + "InstallerFileList.xml", {script}}}));
    SetInstallerParameter(manifest, kParamStreamingManifest);
    SetInstallerParameter(Game().string(), kParamInstalledProductFolder);
    SetInstallerParameter(Game().string(), kParamInstallFolder);
    SetInstallerParameter(Path("data/Installer Tome.kvx"), kParamInstallDataFile);
    SetProgramBundle(Path("data/Installer.app"));
    return RunInstaller("qor", nullptr);
  }
  // Every block of `e` but the ones it shares with its neighbours.
  static std::vector<int64_t> InnerBlocks(Extent e) {
    std::vector<int64_t> blocks;
    for (int64_t b = e.begin / kStreamBlock + 1; (b + 1) * kStreamBlock <= e.end; ++b) {
      blocks.push_back(b);
    }
    return blocks;
  }
};

TEST_F(StreamedScriptTest, OldFormatArchivesAndPatchesFillTheStreamedArchive) {
  const FillSources made = MakeFillSources(Path("data"), Game());
  WritePatches(made, Testing::DiffPatch(made.oldPatched, made.files[2].bytes));
  const std::string manifest = Manifest("streamed.kvx", made.bytes, 1);
  ASSERT_EQ(kRunSucceeded, RunFill(manifest, made.bytes.size())) << Error();

  EXPECT_EQ(StreamedArchiveBuild::PartialFileSize(made.bytes.size()),
            fs::file_size(Game() / "Data/base.KVX"));
  // Each built block is the streamed archive's own, stored bytes and raw-chunk MD5s.
  const std::string disk = Testing::ReadBytes(Game() / "Data/base.KVX");
  for (const StreamedFile& f : made.files) {
    if (f.name == "Data\\remote.dat") continue;
    EXPECT_TRUE(BlockIn(made.bytes, made.extents.at(f.name)) ==
                BlockIn(disk, made.extents.at(f.name)))
        << f.name << " is not the streamed archive's block";
  }
  // All read back as made; only what had no source is fetched.
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(manifest, made.files);
  for (const StreamedFile& f : made.files) {
    EXPECT_TRUE(read.count(f.name) != 0 && read.at(f.name) == f.bytes) << f.name;
  }
  const std::set<int64_t> fetched = Requested(ran);
  for (const StreamedFile& f : made.files) {
    if (f.name == "Data\\remote.dat") continue;
    for (int64_t b : InnerBlocks(made.extents.at(f.name))) {
      EXPECT_EQ(0u, fetched.count(b)) << f.name << " block " << b << " was fetched";
    }
  }
  const std::vector<int64_t> remote = InnerBlocks(made.extents.at("Data\\remote.dat"));
  ASSERT_FALSE(remote.empty());
  EXPECT_NE(0u, fetched.count(remote.front())) << "a file without a source is left to streaming";
}

// A run's sources with a damaged difference for patched.dat, and the archive's manifest.
struct DamagedRun {
  FillSources made;
  std::string manifest;
};

class DamagedPatchTest : public StreamedScriptTest {
 protected:
  DamagedRun Prepare(void (*damage)(std::string& patch)) {
    DamagedRun run{MakeFillSources(Path("data"), Game()), ""};
    std::string difference = Testing::DiffPatch(run.made.oldPatched, run.made.files[2].bytes);
    damage(difference);
    WritePatches(run.made, difference);
    run.manifest = Manifest("streamed.kvx", run.made.bytes, 1);
    return run;
  }
};

// A patch that does not apply fails the run, naming it, and the game is as it was: no streamed
// archive is left behind.
TEST_F(DamagedPatchTest, APatchThatDoesNotApplyFailsTheRunAndLeavesTheGameAsItWas) {
  const DamagedRun run = Prepare([](std::string& patch) { patch.resize(patch.size() - 100); });
  const auto before = Testing::Snapshot(Game());
  EXPECT_EQ(kRunFailed, RunFill(run.manifest, run.made.bytes.size()));
  EXPECT_NE(std::string::npos, Error().find("patches/patched.patch")) << Error();
  Testing::ExpectSameTree(before, Testing::Snapshot(Game()));
}

// A patch that applies but makes other bytes than the file: those bytes never reach the archive
// (they would be served as local); the file is left to streaming, with a line in the install
// log, and the rest is built.
TEST_F(DamagedPatchTest, APatchThatMakesOtherBytesLeavesItsFileToStreaming) {
  const DamagedRun run = Prepare([](std::string& patch) { patch[patch.size() / 2] ^= 0x5A; });
  ASSERT_EQ(kRunSucceeded, RunFill(run.manifest, run.made.bytes.size())) << Error();
  const std::string log = Testing::ReadBytes(Game() / "Install Log.html");
  EXPECT_NE(std::string::npos, log.find("Data/patched.dat")) << log;
  const std::string disk = Testing::ReadBytes(Game() / "Data/base.KVX");
  const std::string written = BlockIn(disk, run.made.extents.at("Data\\patched.dat"));
  EXPECT_TRUE(written == std::string(written.size(), '\0')) << "other bytes were written";
  const std::vector<int64_t> inner = InnerBlocks(run.made.extents.at("Data\\patched.dat"));
  ASSERT_FALSE(inner.empty());
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(run.manifest, run.made.files);
  for (const StreamedFile& f : run.made.files) {
    EXPECT_TRUE(read.count(f.name) != 0 && read.at(f.name) == f.bytes) << f.name;
  }
  EXPECT_NE(0u, Requested(ran).count(inner.front())) << "the file was fetched";
}


// Patch inputs above the in-memory limit (100 MiB; a few bytes here) are the file's contents, as
// the copy-patch job takes them. A streamed archive gets them encoded for the file's place;
// one that is not the file's contents (a difference) leaves the file to streaming.
class LargePatchTest : public StreamedScriptTest {
 protected:
  void SetUp() override {
    StreamedScriptTest::SetUp();
    SetInMemoryPatchLimitForTesting(1024);
  }
  void TearDown() override {
    SetInMemoryPatchLimitForTesting(0);
    StreamedScriptTest::TearDown();
  }
};

TEST_F(LargePatchTest, ALargePatchThatIsTheFilesContentsIsBuiltIntoTheStreamedArchive) {
  const FillSources made = MakeFillSources(Path("data"), Game());
  const StreamedFile& patched = made.files[2];
  WritePatches(made, patched.bytes);
  const std::string manifest = Manifest("streamed.kvx", made.bytes, 1);
  ASSERT_EQ(kRunSucceeded, RunFill(manifest, made.bytes.size())) << Error();

  const std::string disk = Testing::ReadBytes(Game() / "Data/base.KVX");
  EXPECT_TRUE(BlockIn(made.bytes, made.extents.at(patched.name)) ==
              BlockIn(disk, made.extents.at(patched.name)))
      << "the large patch's file is not the streamed archive's block";
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(manifest, made.files);
  ASSERT_TRUE(read.count(patched.name) != 0);
  EXPECT_TRUE(read.at(patched.name) == patched.bytes);
  const std::set<int64_t> fetched = Requested(ran);
  for (int64_t b : InnerBlocks(made.extents.at(patched.name))) {
    EXPECT_EQ(0u, fetched.count(b)) << "block " << b << " was fetched";
  }
}

TEST_F(LargePatchTest, ALargeDifferenceLeavesItsFileToStreamingAndWritesNothingWrong) {
  const FillSources made = MakeFillSources(Path("data"), Game());
  const StreamedFile& patched = made.files[2];
  const std::string difference = Testing::DiffPatch(made.oldPatched, patched.bytes);
  ASSERT_GT(difference.size(), 1024u);
  WritePatches(made, difference);
  const std::string manifest = Manifest("streamed.kvx", made.bytes, 1);
  ASSERT_EQ(kRunSucceeded, RunFill(manifest, made.bytes.size())) << Error();

  const std::string disk = Testing::ReadBytes(Game() / "Data/base.KVX");
  const std::string written = BlockIn(disk, made.extents.at(patched.name));
  EXPECT_TRUE(written == std::string(written.size(), '\0')) << "other bytes were written";
  const std::vector<int64_t> inner = InnerBlocks(made.extents.at(patched.name));
  ASSERT_FALSE(inner.empty());
  const size_t ran = m_server.Seen().size();
  const std::map<std::string, std::string> read = ReadStreamed(manifest, made.files);
  for (const StreamedFile& f : made.files) {
    EXPECT_TRUE(read.count(f.name) != 0 && read.at(f.name) == f.bytes) << f.name;
  }
  EXPECT_NE(0u, Requested(ran).count(inner.front())) << "the file was not fetched";
}

}  // namespace
}  // namespace Installer
