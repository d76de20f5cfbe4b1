// The checks around an install, with a fake volume in place of the system's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/VolumeFacts.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;

// Runs the install checks against a temporary folder and a volume whose facts a test sets through
// m_volume. SetUp clears the installer's tables first, because the tests define names in tables
// reached through global getters, which would otherwise carry over. The tests then compare the
// codes and messages of the returned statuses. No localization is filled in here, so message keys
// show up in angle brackets.
class InstallChecksTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearInstallerTablesForTesting(); }
  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-checks"};
  Quillmar::Platform::FakeVolumeFacts m_volume;
  // Must stay below m_volume: it holds a pointer to the fake, and members are destroyed in reverse
  // order, so it goes first.
  Quillmar::Platform::ScopedVolumeFactsForTesting m_scoped{&m_volume};
};

TEST_F(InstallChecksTest, InstallFolderRules) {
  GetProductData().Define("ProductName", "Game");
  EXPECT_TRUE(InstallerCanInstallToPath("").IsOk());
  EXPECT_TRUE(InstallerCanInstallToPath(m_temp.Path() + "/Games/New/").IsOk());
  EXPECT_EQ(InstallerCanInstallToPath("\\System\\Library\\").Message(),
            "<CannotInstallInSystemDirectory>");
  m_volume.caseSensitive = true;
  EXPECT_TRUE(InstallerCanInstallToPath(m_temp.Path() + "/Games/").IsOk());  // taken by default
  // The refusal is a process-wide setting outside the fixture, so it is turned off again right
  // after the one call that needs it, before its result is checked.
  SetCaseSensitiveVolumesRefused(true);
  const InstallerStatus sensitive = InstallerCanInstallToPath(m_temp.Path() + "/Games/");
  SetCaseSensitiveVolumesRefused(false);
  EXPECT_EQ(sensitive.Code(), kStatusError);
  EXPECT_EQ(sensitive.Message(), "<CantInstallGameOnCaseSensitiveVolume>");
  // The refusal is off again here, so the failure comes from the unanswered case question and not
  // from the volume being case-sensitive.
  m_volume.caseKnown = false;
  EXPECT_NE(InstallerCanInstallToPath(m_temp.Path())
                .Message()
                .find("(InstallerCanInstallToPath/PBHGetVolParmsSync)"),
            std::string::npos);
}

TEST_F(InstallChecksTest, LocaleCodesOfLanguageNames) {
  struct Case {
    const char* name;
    const char* code;
  };
  // Null, the empty name and names without a match give enUS: "Russian" is one of these, while
  // "ru_ru" gives ruRU whatever its letter case. "enTW" gives zhTW and not an English code.
  for (const Case& c : {Case{"FRENCH", "frFR"}, Case{nullptr, "enUS"}, Case{"Russian", "enUS"},
                        Case{"ru_ru", "ruRU"}, Case{"enTW", "zhTW"}, Case{"en_GB", "enGB"},
                        Case{"Portugese", "enUS"}, Case{"pt_PT", "ptPT"}, Case{"", "enUS"}}) {
    EXPECT_EQ(LocCodeForLanguage(c.name), c.code) << (c.name ? c.name : "null");
  }
}

TEST_F(InstallChecksTest, ProductTypeCodeFallsBack) {
  GetProductDefs().Define("ProductCode", "Defs");
  EXPECT_EQ(GetProductTypeCode(), "Defs");
  GetScriptSymbols().Define("ProductCode", "Script");
  EXPECT_EQ(GetProductTypeCode(), "Script");
  // An empty ProductTypeCode counts as none, so the answer falls back to the script's ProductCode,
  // which in turn goes before the one in the product definitions.
  GetProductDefs().Define("ProductTypeCode", "");
  EXPECT_EQ(GetProductTypeCode(), "Script");
  GetProductDefs().Define("ProductTypeCode", "Type");
  EXPECT_EQ(GetProductTypeCode(), "Type");
}

TEST_F(InstallChecksTest, ShortcutsAreWarningsWhenTheyCannotBeMade) {
  const std::string target = m_temp.Path() + "/Game.app";
  fs::create_directories(target);
  const std::string link = m_temp.Path() + "/Desktop Game";
  // A plain file in the link's place is replaced. read_symlink throws for anything that is not a
  // link, so the check below also proves the kind of file.
  std::ofstream(link) << "stale";
  const InstallerStatus made = InstallerCreateShortcut(target, link);
  EXPECT_EQ(made.Code(), kStatusInformation);
  EXPECT_EQ(fs::read_symlink(link), target);

  fs::create_directories(m_temp.Path() + "/Folder");
  // An existing folder is not replaced, only warned about. The backslash in the given path comes
  // back as a slash in the message.
  const InstallerStatus folder = InstallerCreateShortcut(target, m_temp.Path() + "\\Folder");
  EXPECT_EQ(folder.Code(), kStatusWarning);
  EXPECT_EQ(folder.Message(),
            "<CouldntCreateShortcutGame.app> <Folder" + m_temp.Path() + "/FolderAlreadyExists>");

  EXPECT_EQ(InstallerCreateShortcut(m_temp.Path() + "/missing", m_temp.Path() + "/l").Message(),
            "<CouldntCreateShortcutmissing> (InstallerCreateShortcut)");
}

TEST_F(InstallChecksTest, TemporaryPathsGoAndFullFoldersStay) {
  const std::string empty = m_temp.Path() + "/empty";
  const std::string full = m_temp.Path() + "/full";
  fs::create_directories(empty);
  fs::create_directories(full);
  std::ofstream(full + "/kept") << "k";
  std::ofstream(empty + "/file") << "f";
  RegisterTemporaryPath(empty);  // a folder before its file: removed once its file went
  RegisterTemporaryPath(empty + "/file");
  RegisterTemporaryPath(full);
  RegisterTemporaryPath(m_temp.Path() + "/never-there");
  DeleteTemporaryPaths();
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(full + "/kept"));
  // The list ends up empty although the full folder stayed and one path never existed.
  EXPECT_EQ(TemporaryPathCountForTesting(), 0u);
}

}  // namespace
}  // namespace Installer
