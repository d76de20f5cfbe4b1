// The installer's process-wide paths, its temporary folder and the data file lookup, on folders
// made per test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

class InstallerPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The paths are reset before DeleteTemporaryPaths runs, because that clean-up also looks for
    // stale folders beside the current bundle path. In this order it can't act on a folder set by
    // an earlier test. TearDown keeps the same order.
    ResetInstallerPathsForTesting();
    ClearInstallerParameters();
    DeleteTemporaryPaths();
    fs::create_directories(Root() + "/items");
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Root() + "/items");
  }
  void TearDown() override {
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    ResetInstallerPathsForTesting();
    ClearInstallerParameters();
    DeleteTemporaryPaths();
  }
  std::string Root() const { return m_temp.Path(); }
  // Makes the parent folders as needed, writes a one-letter file and returns its path with forward
  // slashes, in the form ResolveUIFile gives back.
  std::string Put(const std::string& relative) const {
    const fs::path path = Root() + "/" + relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-paths"};
};

TEST_F(InstallerPathsTest, TemporaryFolderIsMadeOnceAndAnewAfterInvalidation) {
  const std::string first = GetInstallerTempData().path;
  EXPECT_TRUE(GetInstallerTempData().made);
  // rfind with position 0 matches at the start alone, so this is a prefix test. The rest of the
  // name differs from folder to folder and is left unchecked.
  EXPECT_EQ(
      first.rfind(ToBackslashPath(Root() + "/items/") + "Quillmar Installer Temporary Data - ", 0),
      0u);
  // The closing backslash lets callers append a file name directly.
  EXPECT_EQ(first.back(), '\\');
  EXPECT_TRUE(fs::is_directory(ToSlashPath(first)));
  // Exactly the owner's read, write and search rights; group and others get none.
  EXPECT_EQ(fs::status(ToSlashPath(first)).permissions(), fs::perms::owner_all);
  EXPECT_EQ(GetInstallerTempData().path, first);

  InvalidateInstallerTempData();
  const std::string second = GetInstallerTempData().path;
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::is_directory(ToSlashPath(second)));

  // No temporary items folder to be had: the record keeps its path and stays unmade, so the
  // next use tries again.
  InstallerTempData record{"kept", true};
  Put("file");
  // "file" is a regular file, so no folder can be created below it and the build has to fail.
  Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Root() + "/file/x");
  BuildInstallerTempData(record);
  EXPECT_FALSE(record.made);
  EXPECT_EQ(record.path, "kept");
}

TEST_F(InstallerPathsTest, DataFilesAreFoundBesideTheBundleThenInTheTemporaryFolder) {
  // Readme exists twice under the bundle, in the language folder and at the top, with different
  // case in the extension; Notes.html exists in the temporary folder alone. Each lookup below
  // therefore shows which place answered.
  SetBundlePath(Root() + "/bundle/");
  SetBundleLanguageName("German");
  const std::string temp = ToSlashPath(GetInstallerTempData().path);
  fs::create_directories(temp + "German");
  std::ofstream(temp + "German/Notes.html") << "n";
  Put("bundle/Readme.TXT");
  Put("bundle/German/Readme.txt");

  // The language folder goes before the bundle's top, and the result carries the file's name as it
  // is on disk, not as it was asked for.
  EXPECT_EQ(ResolveUIFile("readme.txt", InstallerStatus()), Root() + "/bundle/German/Readme.txt");
  EXPECT_EQ(ResolveUIFile("notes.html", InstallerStatus()), temp + "German/Notes.html");
  // Given a failed status, the lookup doesn't take the copy in the temporary folder and returns an
  // empty text.
  EXPECT_EQ(ResolveUIFile("notes.html", InstallerStatus::Error("earlier")), "");
  // With a good status, a name found nowhere comes back unchanged.
  EXPECT_EQ(ResolveUIFile("Missing.html", InstallerStatus()), "Missing.html");
  fs::remove(Root() + "/bundle/German/Readme.txt");
  // The bundle is still searched under a failed status. With the German copy removed, the one at
  // the top answers.
  EXPECT_EQ(ResolveUIFile("README.txt", InstallerStatus::Error("x")),
            Root() + "/bundle/Readme.TXT");
}

TEST_F(InstallerPathsTest, BootstrapPathsAndStaleBootstrapFolders) {
  SetProgramBundle(Root() + "/own/Installer.app");
  // The named data file doesn't exist, so the program bundle becomes the bootstrap file and its
  // folder the data path.
  SetInstallerDataPaths(Root() + "/missing/data.kvx");
  EXPECT_EQ(GetBootstrapFile(), Root() + "/own/Installer.app");
  EXPECT_EQ(GetInstallerDataPath(), ToBackslashPath(Root() + "/own/"));

  // Once a streaming manifest is given, the same missing data file is accepted as the bootstrap
  // file.
  SetInstallerParameter("/streamed/Installer.mfil", kParamStreamingManifest);
  SetInstallerDataPaths(Root() + "/missing/data.kvx");
  EXPECT_EQ(GetBootstrapFile(), Root() + "/missing/data.kvx");

  SetInstallerDataPath("/Volumes/Data/Install");
  EXPECT_EQ(GetInstallerDataPath(), "\\Volumes\\Data\\Install\\");

  const std::string marker = "Quillmar Installer Bootstrap - ";
  // Folder 1 holds the current bundle, folder 2 carries the marker but isn't in use, and the third
  // lacks the marker. Only the second may go.
  Put("boot/" + marker + "1/Installer.app/Contents/x");
  Put("boot/" + marker + "2/old/file");
  Put("boot/unrelated/keep");
  SetBundlePath(Root() + "/boot/" + marker + "1/");
  SetInstallerDataPaths("");
  DeleteTemporaryPaths();
  EXPECT_FALSE(fs::exists(Root() + "/boot/" + marker + "2"));
  EXPECT_TRUE(fs::exists(Root() + "/boot/" + marker + "1/Installer.app/Contents/x"));
  EXPECT_TRUE(fs::exists(Root() + "/boot/unrelated/keep"));
}

TEST_F(InstallerPathsTest, SystemLanguageGivesTheLocaleCode) {
  // `system` is the locale read from the environment, `preferred` the one chosen from it. They
  // differ where the system's locale isn't taken as such: es_MX gives esMX but prefers esES, while
  // pt_BR gives ptBR but prefers enUS. "C" and sv_SE give enUS for both.
  struct Case {
    const char* lang;
    const char* system;
    const char* preferred;
  };
  const char* saved = getenv("LANG");
  // Copied because the later setenv calls may overwrite or invalidate the text that getenv
  // returned.
  const std::string keep = saved != nullptr ? saved : "";
  // LC_ALL and LC_MESSAGES take precedence over LANG, so the cases below would have no effect
  // while either is set.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : {Case{"de_DE.UTF-8", "deDE", "deDE"}, Case{"pt_PT.UTF-8", "ptPT", "ptPT"},
                        Case{"pt_BR.UTF-8", "ptBR", "enUS"}, Case{"es_MX", "esMX", "esES"},
                        Case{"en_GB.UTF-8", "enGB", "enGB"}, Case{"ru_RU", "ruRU", "enUS"},
                        Case{"C", "enUS", "enUS"}, Case{"sv_SE", "enUS", "enUS"}}) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(GetSystemLocCode(), c.system) << c.lang;
    EXPECT_EQ(GetPreferredLocCode(), c.preferred) << c.lang;
  }
  // An unset LANG is removed again rather than set to an empty text, because the two are different
  // states.
  if (saved != nullptr)
    setenv("LANG", keep.c_str(), 1);
  else
    unsetenv("LANG");
}

TEST_F(InstallerPathsTest, LaunchArgumentsLoseTheirQuotes) {
  SetInstallerParameter("-game \"Tales\" -x", kParamLaunchArguments);
  EXPECT_EQ(GetLaunchArguments(), "-game Tales -x");
}

}  // namespace
}  // namespace Installer
