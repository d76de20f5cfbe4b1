// Settling the install folder and the system checks, with recording hooks in place of the engine
// and the product rules, and fake volumes.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/setup/SystemChecks.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"
#include "platform/MountedVolumes.h"
#include "platform/VolumeFacts.h"
#include "shared/Registry/KRegCompat.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;

// Records what the checks report, so a test can read it back. RequiredSpace answers 1000, the same
// figure SetUp gives the fake volume as free bytes, so by default a folder just fits.
struct ProductHooks final : DefaultSetupHooks {
  void ReportComplete() override { ++completed; }
  // The slot indexes a three-entry array directly, so it must be 0 to 2.
  void SetRequirementText(int slot, const std::string& text) override { requirements[slot] = text; }
  void SetErrorMessage(int32_t code, const std::string& text) override {
    // Codes pile up over a whole test, and the expectations compare the complete list, so a test
    // clears it between steps.
    errors.push_back(code);
    lastText = text;
  }
  uint64_t RequiredSpace() override { return 1000; }

  int completed = 0;
  std::string requirements[3];
  std::vector<int32_t> errors;
  std::string lastText;
};

// Stands in for the product. FindInstallPath and SetupProduct leave a trace (the folder, the
// condition "GameSetUp") by which a test sees that they were called.
struct GameRules final : IProductRules {
  std::string AppBundleName() override { return "Game.app"; }
  std::string ProductText(const std::string& folder) override { return "product of " + folder; }
  void FindInstallPath(const std::string& folder) override { found = folder; }
  bool SkipsSystemCheck() override { return skips; }
  InstallerStatus SetupProduct() override {
    ConditionSet::SetCondition("GameSetUp", true);
    return {};
  }
  std::string found;
  bool skips = false;
};

// Tables, conditions, parameters, state, hooks and rules outlive a single test, so SetUp empties
// or replaces them before each one.
class SystemChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ClearConditions();
    ClearInstallerParameters();
    ResetInstallerStateForTesting();
    m_previous = SetSetupHooks(&m_hooks);
    auto rules = std::make_unique<GameRules>();
    // The plain pointer is taken before the move, because ownership then passes to
    // SetProductRules. Tests use it to read `found` and set `skips`, and it must not be used after
    // TearDown has replaced the rules.
    m_rules = rules.get();
    SetProductRules(std::move(rules));
    m_volume.freeBytes = 1000;
  }
  void TearDown() override {
    SetProductRules(nullptr);
    // The hooks are a member of the fixture, so the earlier ones go back before that member is
    // destroyed.
    SetSetupHooks(m_previous);
    ClearConditions();
    ResetInstallerStateForTesting();
  }
  // The temp folder in the backslash form the installer state uses. The separator at the end lets
  // tests append "Games\\Tales\\" directly.
  std::string Folder() const { return ToBackslashPath(m_temp.Path() + "/"); }

  Quillmar::Testing::TempFolder m_temp{"quillmar-system-checks"};
  ProductHooks m_hooks;
  GameRules* m_rules = nullptr;
  ISetupHooks* m_previous = nullptr;
  Quillmar::Platform::FakeVolumeFacts m_volume;
  // Declared after m_volume, so it is destroyed first and the fake is still alive for as long as
  // it is installed.
  Quillmar::Platform::ScopedVolumeFactsForTesting m_scoped{&m_volume};
};

TEST_F(SystemChecksTest, FindInstallSettlesTheFolderOrReportsWhy) {
  ASSERT_TRUE(FindInstall(Folder(), "Games/Tales"));
  // The forward slash in "Games/Tales" has become a backslash and a closing one was added, so
  // later code can append a file name as it is.
  EXPECT_EQ(GetInstallerState().installPath, Folder() + "Games\\Tales\\");
  EXPECT_EQ(GetInstallerState().productFolderText, "product of " + Folder() + "Games\\Tales\\");
  EXPECT_EQ(m_hooks.completed, 0);

  struct Case {
    const char* what;
    std::string path;
    uint64_t free;
    bool caseSensitive;
    bool rebaseline;
    // Null stands for a refusal whose text and install path are not checked.
    const char* reported;  // "" when the folder is taken
  };
  // Each refusal has one cause: 999 bytes is one below the required 1000, while the rows about
  // other causes keep 1000 free so that space cannot be the reason. Rebaselining passes even with
  // 0 bytes free.
  const Case cases[] = {
      {"one byte short", Folder(), 999, false, false, "  ERROR: <CertainDiskHas"},
      {"short but rebaselining", Folder(), 0, false, true, ""},
      {"system folder", "\\System\\Games\\", 1000, false, false,
       "  ERROR: <CannotInstallInSystemDirectory>"},
      {"case-sensitive volume", Folder(), 1000, true, false,
       "  ERROR: <CantInstallOnCaseSensitiveVolume>"},
      {"no path", "", 1000, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetInstallerStateForTesting();
    GetInstallerState().rebaseline = c.rebaseline;
    m_volume.freeBytes = c.free;
    m_volume.caseSensitive = c.caseSensitive;
    // The refusal of case-sensitive volumes is a switch of its own, turned on only for the row
    // that has such a volume and off again right after the call, so no other row or test runs with
    // it.
    SetCaseSensitiveVolumesRefused(c.caseSensitive);
    m_hooks.completed = 0;
    m_hooks.lastText.clear();
    const bool taken = FindInstall(c.path, "");
    SetCaseSensitiveVolumesRefused(false);
    // Only an empty, non-null text expects the folder to be taken; a null one and an error text
    // both expect false.
    EXPECT_EQ(taken, c.reported != nullptr && *c.reported == '\0');
    // A refusal must report completion exactly once, and a taken folder must not report it.
    EXPECT_EQ(m_hooks.completed, taken ? 0 : 1);
    if (!taken && c.reported != nullptr) {
      // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
      // rest of the message open.
      EXPECT_EQ(m_hooks.lastText.rfind(c.reported, 0), 0u) << m_hooks.lastText;
      EXPECT_EQ(GetInstallerState().installPath, "");
    }
  }
}

TEST_F(SystemChecksTest, FindInstallTakesAnExistingInstallByItsBundle) {
  // The folder name matches GameRules::AppBundleName, which is what makes "Old" count as an
  // existing install.
  fs::create_directories(m_temp.Path() + "/Old/Game.app");
  ConditionSet::SetCondition("FindInstall", true);
  ConditionSet::SetCondition("Find-Install", true);
  ASSERT_TRUE(FindInstall(Folder(), "Old"));
  EXPECT_FALSE(ConditionSet::IsSet("FindInstall"));
  EXPECT_FALSE(ConditionSet::IsSet("Find-Install"));
  EXPECT_TRUE(ConditionSet::IsSet("OptionsChanged"));
  EXPECT_EQ(m_rules->found, Folder() + "Old\\");
  EXPECT_TRUE(ConditionSet::IsSet("GameSetUp"));
  EXPECT_EQ(GetScriptSymbols().Value("OriginalInstallPath"), Folder() + "Old\\");
  EXPECT_EQ(GetInstallerState().installPath, Folder() + "Old\\");

  // Without the bundle, asked to find, nothing changes.
  ResetInstallerStateForTesting();
  // The first call removed this condition, so it is set again. The state was reset too, or the
  // path of "Old" would still be there and the check for an empty one would fail.
  ConditionSet::SetCondition("FindInstall", true);
  ASSERT_TRUE(FindInstall(Folder(), "Elsewhere"));
  EXPECT_EQ(GetInstallerState().installPath, "");
}

TEST_F(SystemChecksTest, SystemRequirements) {
  EXPECT_FALSE(CheckSystemRequirements());
  EXPECT_EQ(m_hooks.requirements[0], "NewerOperatingSystem");
  // Only 2511 is recorded: without "SupportedOS" the memory shortage, which is 2512 below, is not
  // reported as well.
  EXPECT_EQ(m_hooks.errors, (std::vector<int32_t>{2511}));

  m_hooks.errors.clear();
  ConditionSet::SetCondition("SupportedOS", true);
  EXPECT_TRUE(CheckSystemRequirements());  // too little memory still installs...
  EXPECT_EQ(m_hooks.requirements[2], "MacOSXRequiredMemory");
  // "RecommendedOS" and "EnoughCPU" are unset here too, yet they add no code to the list.
  EXPECT_EQ(m_hooks.errors, (std::vector<int32_t>{2512}));  // ...but records 2512

  m_hooks.errors.clear();
  for (const char* name : {"RecommendedOS", "EnoughRAM", "EnoughCPU"}) {
    ConditionSet::SetCondition(name, true);
  }
  EXPECT_TRUE(CheckSystemRequirements());
  EXPECT_TRUE(m_hooks.errors.empty());

  // These are the conditions under which the first call failed, so the pass comes from the
  // product's skip alone.
  ClearConditions();
  m_rules->skips = true;
  EXPECT_TRUE(CheckSystemRequirements());
}

TEST_F(SystemChecksTest, RedMipExtractionReadsDecimalDigits) {
  EXPECT_FALSE(RedMipExtractionEnabled());
  // "00" and "10" tell a number from a text comparison: a test for anything but "0" would turn
  // "00" on, and a test for exactly "1" would leave "10" off.
  for (const auto& [text, on] : std::vector<std::pair<const char*, bool>>{
           {"0", false}, {"1", true}, {"00", false}, {"10", true}, {"", false}}) {
    GetProductData().Define("EnableRedMipExtraction", text);
    EXPECT_EQ(RedMipExtractionEnabled(), on) << text;
  }
}

TEST_F(SystemChecksTest, LocationsAndVolumes) {
  GetInstallerState().installPath = "\\Games\\Tales\\";
  GetInstallerState().productFolderText = "\\Games\\Tales\\Uninstall\\";
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kDesktop,
                                               m_temp.Path() + "/Desk");
  EXPECT_EQ(ResolveLocation(kLocationRoot), "");
  EXPECT_EQ(ResolveLocation(kLocationUser), "\\Games\\Tales\\");
  EXPECT_EQ(ResolveLocation(kLocationStartMenuUser), "\\Games\\Tales\\");
  EXPECT_EQ(ResolveLocation(kLocationUninstall), "\\Games\\Tales\\Uninstall\\");
  EXPECT_EQ(ResolveLocation(kLocationDesktop), ToBackslashPath(m_temp.Path() + "/Desk/"));
  EXPECT_EQ(ResolveLocation(99), "");
  // TearDown does not touch the known folders, so the test replaces its own desktop path here.
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kDesktop, "");

  Quillmar::Platform::FakeMountedVolumes volumes;
  volumes.volumes = {{3, "GAME1", "/media/u/GAME1"}};
  Quillmar::Platform::ScopedMountedVolumesForTesting scoped(&volumes);
  EXPECT_EQ(VolumeRootPath(3), "/media/u/GAME1/");
  EXPECT_EQ(VolumeRootPath(4), "");
  // Ejectable media are matched by path prefix in the fixture's fake volume: "/media/u/GAME1/a"
  // begins with this one, "/home/u/a" does not.
  m_volume.ejectablePrefixes["/media/u/"] = true;
  EXPECT_TRUE(IsPathOnEjectableMedia("/media/u/GAME1/a"));
  EXPECT_FALSE(IsPathOnEjectableMedia("/home/u/a"));

  // The permissions are changed on disk, so the made-up path from above gives way to the real temp
  // folder.
  GetInstallerState().installPath = m_temp.Path();
  EXPECT_TRUE(FixInstallFolderPermissions().IsOk());
}

TEST_F(SystemChecksTest, LoggingLevelIsReadOnce) {
  KRegResetForTesting();
  ResetLoggingLevelForTesting();
  EXPECT_EQ(LoggingLevel(), 0);
  // The first read has already kept 0. Without this reset the saved 3 would not be seen.
  ResetLoggingLevelForTesting();
  KRegSaveValue("Quillmar Downloader", "Logging", 0, 3);
  EXPECT_EQ(LoggingLevel(), 3);
  KRegSaveValue("Quillmar Downloader", "Logging", 0, 5);
  // The 5 was saved after the level had been read, so the kept 3 still answers.
  EXPECT_EQ(LoggingLevel(), 3);
  ResetLoggingLevelForTesting();
  KRegResetForTesting();
}

}  // namespace
}  // namespace Installer
