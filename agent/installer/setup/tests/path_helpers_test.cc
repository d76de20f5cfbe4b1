// The installer's path services, on folders made per test, the registry emulation's cache and a
// fake volume.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"
#include "platform/VolumeFacts.h"
#include "shared/Registry/KRegCompat.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;

class PathHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The symbol tables, the registry cache and the base install location are all kept for the
    // process. Without these resets, the location settled by one test would answer in the next.
    ClearInstallerTablesForTesting();
    KRegResetForTesting();
    ResetBaseInstallLocationForTesting();
  }
  void TearDown() override {
    KRegResetForTesting();
    ResetBaseInstallLocationForTesting();
  }
  std::string Root() const { return m_temp.Path(); }
  std::string Put(const std::string& relative, const std::string& text = "x") const {
    const fs::path path = Root() + "/" + relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-paths"};
};

TEST_F(PathHelpersTest, PathTexts) {
  struct Split {
    const char* text;
    const char* folder;
    const char* name;
  };
  // Only a backslash splits: "a\b\c" gives "a\b" and "c", while "a/b/" stays whole. Without one,
  // the entire text is the folder and the name is emptied, which is why `name` starts as "old".
  for (const Split& s : {Split{"a\\b\\c", "a\\b", "c"}, Split{"abc", "abc", ""},
                         Split{"a/b/", "a/b/", ""}, Split{"/a", "/a", ""}}) {
    std::string folder;
    std::string name = "old";
    SplitFolderAndName(s.text, &folder, &name);
    EXPECT_EQ(folder, s.folder) << s.text;
    EXPECT_EQ(name, s.name) << s.text;
  }
  // Slashes are turned into backslashes here and the closing one is kept. A bare file name has no
  // parent and gives an empty text.
  EXPECT_EQ(ParentFolderOf("/a/b/c.txt"), "\\a\\b\\");
  EXPECT_EQ(ParentFolderOf("c.txt"), "");

  // `loose` also accepts the folder itself, provided the path ends in a backslash; `strict` wants
  // something below it. So "\Games\" in "\Games" passes the loose check alone. Case is ignored,
  // "\Games2\x" isn't inside "\Games", and an empty folder contains nothing.
  struct Inside {
    const char* path;
    const char* folder;
    bool loose;
    bool strict;
  };
  for (const Inside& i :
       {Inside{"\\Games\\", "\\Games", true, false}, Inside{"\\GAMES\\x", "\\games\\", true, true},
        Inside{"\\Games", "\\Games", false, false}, Inside{"\\Games2\\x", "\\Games", false, false},
        Inside{"\\x", "", false, false}}) {
    EXPECT_EQ(IsPathInside(i.path, i.folder, false), i.loose) << i.path << " in " << i.folder;
    EXPECT_EQ(IsPathInside(i.path, i.folder, true), i.strict) << i.path << " in " << i.folder;
  }
  EXPECT_TRUE(IsInSystemFolder("\\system\\Library\\"));
  EXPECT_FALSE(IsInSystemFolder("\\Systems\\"));

  // The extension is matched without regard to case, and just at the very end: the ".wav" in a
  // folder name stays, and so does "a.wave".
  EXPECT_EQ(ReplaceExtension("Sounds\\a.WAV", "wav", "ogg"), "Sounds\\a.ogg");
  EXPECT_EQ(ReplaceExtension("Sounds.wav\\a", "wav", "ogg"), "Sounds.wav\\a");
  EXPECT_EQ(ReplaceExtension("a.wave", "wav", "ogg"), "a.wave");
  // The bundle and what follows it are cut off, leaving the folder that holds the game.
  EXPECT_EQ(StripMainGameBundle("\\Apps\\Game\\Tales of Emberfal.app\\Contents"), "\\Apps\\Game\\");
  std::vector<std::string> parts = {"x"};
  // Parts are added after those already in the list, and the returned 4 counts the "x" that was
  // there before. Doubled and closing separators yield no empty parts.
  EXPECT_EQ(SplitPathComponents("\\a//b\\c\\", parts), 4u);
  EXPECT_EQ(parts, (std::vector<std::string>{"x", "a", "b", "c"}));
}

TEST_F(PathHelpersTest, RegistryPathsAreCheckedAndBundlesGiveTheirFolder) {
  fs::create_directories(Root() + "/Games/Game.app/Contents");
  // The value names the bundle itself, yet the lookup returns the folder that holds it. A value
  // naming a plain folder, as below, gives that folder.
  KRegSaveString("Game", "InstallPath", kRegistryMachine, (Root() + "/Games/Game.app").c_str());
  KRegSaveString("Game", "Folder", kRegistryUser, (Root() + "/Games").c_str());
  // This folder is never created, so the stored value must be rejected.
  KRegSaveString("Game", "Gone", kRegistryMachine, (Root() + "/Removed").c_str());
  const std::string games = ToBackslashPath(Root() + "/Games/");

  EXPECT_EQ(FindProductInstallPath("Game", "InstallPath", kRegistryMachine), games);
  // The key and the value name can also be passed as one text, parted by a backslash.
  EXPECT_EQ(FindProductInstallPath("Game\\InstallPath", kRegistryMachine), games);
  EXPECT_EQ(FindProductInstallPath("Game", "Gone", kRegistryMachine), "");
  // "Folder" was saved under the user root, so a machine lookup finds nothing; the variant that
  // tries any root does.
  EXPECT_EQ(FindProductInstallPath("Game", "Folder", kRegistryMachine), "");
  EXPECT_EQ(FindProductInstallPathAnyRoot("Game", "Folder"), games);

  // An alias follows its target.
  fs::create_directories(Root() + "/Old");
  ASSERT_TRUE(KRegSaveAlias("Game", "Alias", kRegistryMachine, (Root() + "/Old").c_str()));
  EXPECT_EQ(FindProductInstallPath("Game", "Alias", kRegistryMachine),
            ToBackslashPath(Root() + "/Old/"));
}

TEST_F(PathHelpersTest, ExistingParentsAndFreeSpace) {
  fs::create_directories(Root() + "/a/b");
  // Missing parts are cut from the end until a folder exists: "c/d/" goes and "a/b/" remains. A
  // path that exists already comes back as given, with no slash added.
  EXPECT_EQ(FindExistingParent(Root() + "/a/b/c/d/"), Root() + "/a/b/");
  EXPECT_EQ(FindExistingParent(Root() + "/a/b"), Root() + "/a/b");
  EXPECT_EQ(FindExistingParent("/no-such-volume-here/x/"), "/");

  ClearInstallerTablesForTesting();
  Quillmar::Platform::FakeVolumeFacts volume;
  Quillmar::Platform::ScopedVolumeFactsForTesting scoped(&volume);
  // Exactly as many bytes as are needed is enough; one byte more, as asked below, fails.
  volume.freeBytes = 5000000;
  EXPECT_TRUE(
      CheckFreeSpace(Root() + "\\a\\new\\", "Game", "{Disk%sHas%sNeeds%s}", 5000000).IsOk());
  // The target folder "new" doesn't exist yet, so free space is asked of its nearest existing
  // parent.
  EXPECT_EQ(volume.asked, Root() + "/a/");
  const InstallerStatus short1 =
      CheckFreeSpace(Root() + "/a/", "Game", "{Disk%sHas%sNeeds%s}", 5000001);
  EXPECT_EQ(short1.Code(), kStatusError);
  EXPECT_EQ(short1.DetailCode(), kDetailDiskSpace);
  // The detail text holds the missing amount in bytes: 5000001 - 5000000 = 1. The message rounds
  // both sizes to 5.0MB, so it can't show that difference.
  EXPECT_EQ(short1.DetailText(), "1");
  EXPECT_EQ(short1.Message(), "<DiskGameHas<5.0MB>Needs<5.0MB>>");
}

TEST_F(PathHelpersTest, WalksListLevelsAndNeverFollowLinks) {
  Put("w/top.txt");
  Put("w/sub/inner.txt");
  Put("w/sub/deeper/last.txt");
  const std::string outside = Put("outside/keep.tmp");
  // The link's name ends in .tmp, as does the file in the folder it points to. Following the link
  // would thus show up both in the listing and in the deletion below.
  ASSERT_EQ(symlink((Root() + "/outside").c_str(), (Root() + "/w/link.tmp").c_str()), 0);

  std::vector<std::string> files;
  std::vector<std::string> folders;
  // One level lists what lies directly in the folder: the link counts as a file, and "sub" is
  // named with a closing slash but not entered.
  ASSERT_TRUE(WalkFolder(Root() + "/w", files, folders, 1));
  EXPECT_EQ(files, (std::vector<std::string>{Root() + "/w/link.tmp", Root() + "/w/top.txt"}));
  EXPECT_EQ(folders, (std::vector<std::string>{Root() + "/w/sub/"}));
  // A depth of 0 is a failure, like a folder that doesn't exist.
  EXPECT_FALSE(WalkFolder(Root() + "/w", files, folders, 0));
  EXPECT_FALSE(WalkFolder(Root() + "/none", files, folders, 3));

  // The link is deleted as itself; what it points at stays.
  Put("w/sub/old.tmp");
  // A folder whose own name carries the extension is deleted with its content, though x.bin
  // wouldn't match by itself.
  Put("w/sub/cache.tmp/x.bin");
  EXPECT_TRUE(DeleteByExtension(Root() + "/w", "tmp", 6).IsOk());
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() + "/w/link.tmp")));
  EXPECT_FALSE(fs::exists(Root() + "/w/sub/old.tmp"));
  EXPECT_FALSE(fs::exists(Root() + "/w/sub/cache.tmp"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(Root() + "/w/sub/inner.txt"));
}

TEST_F(PathHelpersTest, MoveFolderTreeMovesFilesAndKeepsTheTargets) {
  Put("src/a.txt", "new a");
  // d/b.txt exists in both trees with different text, while a.txt is new to the target. The two
  // cover a move and a collision in one call.
  Put("src/d/b.txt", "new b");
  Put("dst/d/b.txt", "old b");
  ASSERT_TRUE(MoveFolderTree(Root() + "/src", Root() + "/dst", true).IsOk());
  std::ifstream a(Root() + "/dst/a.txt");
  std::string text;
  std::getline(a, text);
  EXPECT_EQ(text, "new a");
  std::ifstream b(Root() + "/dst/d/b.txt");
  std::getline(b, text);
  EXPECT_EQ(text, "old b");  // an existing target file stays; the source's is deleted
  // The emptied source folders are removed too, so nothing of the source tree remains.
  EXPECT_FALSE(fs::exists(Root() + "/src"));

  const InstallerStatus missing = MoveFolderTree(Root() + "/none", Root() + "/dst", true);
  EXPECT_EQ(missing.Code(), kStatusError);
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
}

TEST_F(PathHelpersTest, InstallLocationIsKeptForTheProcess) {
  GetProductData().Define("MacOS_BaseInstallLocation", Root() + "/");
  GetProductData().Define("AppendToInstallLocation", "Studio/Game");
  // Only the appended part is turned into backslashes and closed with one; the base keeps its
  // slashes, hence the mixed result.
  EXPECT_EQ(GetDefaultInstallLocation(), Root() + "/Studio\\Game\\");
  // The first call settled the base location, so this later definition has no effect until
  // ResetBaseInstallLocationForTesting is called.
  GetProductData().Define("MacOS_BaseInstallLocation", "/elsewhere/");
  EXPECT_EQ(GetBaseInstallLocation(), Root() + "/");
  EXPECT_TRUE(fs::is_empty(Root()));  // the probe folder went again
}

TEST_F(PathHelpersTest, UserFoldersEndInABackslash) {
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kDocuments,
                                               Root() + "/Docs");
  EXPECT_EQ(GetDocumentsFolder(), Root() + "/Docs\\");
  EXPECT_TRUE(fs::is_directory(Root() + "/Docs"));
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kDocuments,
                                               Root() + "/file/x");
  // With a regular file at "file", the folder "file/x" can't be made. The path is then empty and
  // just the closing backslash is left.
  std::ofstream(Root() + "/file") << "x";
  EXPECT_EQ(GetDocumentsFolder(), "\\");
  // TearDown doesn't undo this override, so the test has to do it itself.
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kDocuments, "");
}

TEST(PathMapTest, BitsPerPath) {
  PathMap map;
  // The first insert fixes the record's size at 8 bits for this path. Bit 9 lies beyond that, and
  // the larger size passed next doesn't extend the record.
  map.Insert("a.kvx", 3, 8);
  map.Insert("a.kvx", 9, 100);  // past the record made first: ignored
  EXPECT_TRUE(map.Find("a.kvx", 3));
  EXPECT_FALSE(map.Find("a.kvx", 9));
  EXPECT_FALSE(map.Find("b.kvx", 3));
  map.ClearBit("a.kvx", 3);
  EXPECT_FALSE(map.Find("a.kvx", 3));
  map.Insert("a.kvx", 1, 2);
  map.Reset();
  // Reset forgets the path's bits altogether, whereas ClearBit above takes out a single one.
  EXPECT_FALSE(map.Find("a.kvx", 1));
  EXPECT_TRUE(AlwaysTrueFlag(0));
  EXPECT_TRUE(AlwaysTrueFlag(1));
}

}  // namespace
}  // namespace Installer
