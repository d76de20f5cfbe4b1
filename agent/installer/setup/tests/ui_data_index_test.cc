// The interface data index over interface data archives written with the archive library's own
// writer.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/UIDataIndex.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

// Writes two small archives into the temp folder and points the product data at them. The preload
// archive holds "a.txt" twice, in a shared and in a product locale folder, while "big.bmp" is only
// in the main archive, so a lookup shows which copy or archive was used.
class UIDataIndexTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ResetInstallerPathsForTesting();
    // Drops an index left by an earlier test, so that the next GetUIDataIndex works from the
    // archives written below.
    DestroyUIDataIndex();
    fs::create_directories(Path("items"));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    SetInstallerDataPath(m_temp.Path());
    GetScriptSymbols().Define("ProductCode", "Qor");
    GetProductDefs().Define("LocCode", "enUS");
    GetProductData().Define("MacOS_PreloadUIData", "::preload.kvx");
    GetProductData().Define("MacOS_MainUIData", "::main.kvx");
    Archive("preload.kvx", {{"InstallCD\\ALL\\Global\\Unpack\\English\\a.txt", {"all"}},
                            {"InstallCD\\ALL\\enUS\\Unpack\\b.txt", {"all locale"}},
                            {"InstallCD\\ALL\\enUS\\EULA\\eula.txt", {"eula"}},
                            {"InstallCD\\Qor\\Global\\Unpack\\c.txt", {"product"}},
                            {"InstallCD\\Qor\\enUS\\Unpack\\English\\a.txt", {"product locale"}}});
    Archive("main.kvx", {{"InstallCD\\ALL\\enUS\\Unpack\\big.bmp", {"main"}}});
  }
  void TearDown() override {
    // The index goes before the temporary items folder it was used with is replaced.
    DestroyUIDataIndex();
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
  }
};

TEST_F(UIDataIndexTest, ProductLocaleCopiesWinAndNamesGetTheirFolder) {
  InstallerUIDataIndex& index = GetUIDataIndex();
  // One mask for each distinct folder, in the order of the archive's entries. The position
  // matters, as SetIndexFolderOfFile refers to a folder by it.
  EXPECT_EQ(index.Masks(), (std::vector<std::string>{
                               "InstallCD\\ALL\\Global\\Unpack\\English\\",
                               "InstallCD\\ALL\\enUS\\Unpack\\",
                               "InstallCD\\ALL\\enUS\\EULA\\",
                               "InstallCD\\Qor\\Global\\Unpack\\",
                               "InstallCD\\Qor\\enUS\\Unpack\\English\\",
                           }));
  EXPECT_EQ(index.FolderOf("a.txt"), "InstallCD\\Qor\\enUS\\Unpack\\English\\");
  EXPECT_EQ(index.FolderOf("eula.txt"), "InstallCD\\ALL\\enUS\\EULA\\");
  // The main archive has not been added yet, so its file has no folder.
  EXPECT_EQ(index.FolderOf("big.bmp"), "");

  const std::string temp = GetInstallerTempData().path;
  // The temp folder is cut off, slashes turn into backslashes and the ".WAV" ending becomes
  // ".ogg". The file is in neither archive, so this needs no index entry.
  EXPECT_EQ(index.ToArchiveName(temp + "Sounds/x.WAV", false), "Sounds\\x.ogg");
  // With true, the folder found for the name is put in front of it.
  EXPECT_EQ(index.ToArchiveName(temp + "a.txt", true),
            "InstallCD\\Qor\\enUS\\Unpack\\English\\a.txt");
  // A known archive folder at the start is removed even though its case differs from the mask.
  EXPECT_EQ(index.ToArchiveName("installcd\\qor\\global\\unpack\\c.txt", false), "c.txt");

  // The main interface data join the index; a rebuild maps their names again.
  AddMainUIDataToIndex();
  index.Rebuild();
  EXPECT_EQ(index.FolderOf("big.bmp"), "InstallCD\\ALL\\enUS\\Unpack\\");
  EXPECT_EQ(index.FolderOf("a.txt"), "");  // not in the main data
  // Folder 0 is still the first mask of the preload data, so adding the main data has not
  // renumbered the folders.
  index.SetIndexFolderOfFile("a.txt", 0);
  EXPECT_EQ(index.FolderOf("a.txt"), "InstallCD\\ALL\\Global\\Unpack\\English\\");
}

}  // namespace
}  // namespace Installer
