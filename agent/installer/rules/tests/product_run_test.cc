// Install runs end to end through the product factory: the installer's entry makes the rules for
// the product code, loads an install data archive written with the archive library's own writer,
// and the script installs what the rules' conditions choose for the folder as it finds it.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/setup/RunWiring.h"
#include "agent/installer/setup/testing/RunCommands.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/KnownFolders.h"
#include "platform/VolumeFacts.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

std::string Table(const char* element, const std::string& lines) {
  return std::string("<") + element + ">\n" + lines + "</" + element + ">\n";
}

// A folder made under {OriginalInstallPath} inside a dataset of the word.
std::string FolderInDataset(const char* word, const char* folder) {
  // The folder exists after a run only if the rules accepted the dataset's word, so a test can
  // read that decision from the disk.
  return std::string("<dataset name='") + word + "'><create_folder path='{OriginalInstallPath}/" +
         folder + "'/></dataset>\n";
}

// A folder made under {OriginalInstallPath} when the condition is set.
std::string FolderIf(const char* condition, const char* folder) {
  // Works like FolderInDataset but shows a condition instead: the folder appears only when the
  // condition was on as the script ran.
  return std::string("<if true_condition='") + condition +
         "'><then><create_folder path='{OriginalInstallPath}/" + folder + "'/></then></if>\n";
}

// Runs the whole installer against folders of the test's own. Registry, parameters, progress,
// known folders and the rules factory are process-wide, so SetUp puts them in a known state and
// TearDown resets them for the next test.
class ProductRunTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Testing::RegisterRunCommands());
    // Set before the registry is reset and the services are installed, so that whatever looks up
    // the configuration folder from then on finds the test's. The last argument replaces a value
    // that is already there.
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    KRegResetForTesting();
    InstallSetupRunServices();
    InstallProductRulesFactory();
    ClearInstallerParameters();
    InstallerProgress::Reset();
    for (const char* folder : {"items", "data", "apps", "Game", "config"}) {
      fs::create_directories(Path(folder));
    }
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    SetProgramBundle(Path("data/Installer.app"));
    // A fixed 1 GiB of free space, so the outcome of the disk space phase doesn't hang on the
    // machine running the test.
    m_volume.freeBytes = 1u << 30;
    // These have to follow ClearInstallerParameters, which would drop them. The tests pass null as
    // RunInstaller's second argument, so the archive and the target folder come from these two
    // slots.
    SetInstallerParameter(Path("data/Installer Tome.kvx"), kParamInstallDataFile);
    SetInstallerParameter(Path("Game"), kParamInstallFolder);
  }
  void TearDown() override {
    SetProductRulesFactory(nullptr);
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    InstallerProgress::Reset();
    ClearInstallerParameters();
    KRegResetForTesting();
  }
  // The install data archive, named as the products' bootstrap lists name it.
  void InstallData(const std::string& code, const std::string& productData,
                   const std::string& script) {
    // ProductDefs.xml lies under ALL, while the other three files lie under the product code it
    // names. With "QX2" they go to InstallCD\QX2\Global\Unpack\, so the folder and the ProductCode
    // line must agree.
    const std::string unpack = "InstallCD\\" + code + "\\Global\\Unpack\\";
    ASSERT_TRUE(Testing::WriteArchive(
        Path("data/Installer Tome.kvx"),
        {{"InstallCD\\ALL\\Global\\Unpack\\ProductDefs.xml",
          {Table("product_defs",
                 "ProductCode " + code + "\nLocCodeList enUS\nUseInstalledLocale 1\n")}},
         {unpack + "Localization.xml",
          {Table("localization",
                 "InstallSuccessful Installed.\n"
                 "%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d "
                 "%s needs %d.%d.%d.%d or older, not %d.%d.%d.%d.\n")}},
         {unpack + "ProductData.xml",
          {Table("product_data",
                 "DisplayProductName Game\nLogFileName Install Log\n"
                 "ProductLocaleCode enUS\nMacOS_SupportedOS 1,0\n"
                 "MacOS_BaseInstallLocation " +
                     Path("apps") + "/\n" + productData)}},
         {unpack + "InstallerFileList.xml",
          {"<?xml version='1.0'?>\n<install>\n" + script + "</install>\n"}}}));
  }
  // Makes the smallest bundle that carries a version: an Info.plist with the one key. Contents is
  // created first because the file is written into it.
  void Bundle(const std::string& relative, const std::string& version) {
    fs::create_directories(Path(relative + "/Contents"));
    WriteFile(relative + "/Contents/Info.plist",
              "<plist><dict><key>QuillmarFileVersion</key><string>" + version +
                  "</string></dict></plist>");
  }
  static std::string Error() { return InstallerProgress::Get(InstallerProgress::kErrorMessage); }

  Quillmar::Platform::FakeVolumeFacts m_volume;
  // Declared after m_volume on purpose: members are destroyed in reverse order, so the override
  // ends before the fake it points to is gone.
  Quillmar::Platform::ScopedVolumeFactsForTesting m_scoped{&m_volume};
};

// The product type "qor" picks the rules class, while the ProductCode "QX2" in the archive decides
// the levels. The Game folder is empty, so this is a clean install that takes in Expansion2 and
// leaves out Expansion3.
TEST_F(ProductRunTest, TheMainGameInstallsTheLevelsItsProductCodeOwns) {
  InstallData("QX2", "",
              FolderIf("CleanInstall", "Data") + FolderIf("Install-Expansion2", "Expansion2") +
                  FolderIf("Install-Expansion3", "Expansion3") + FolderIf("QX2", "Code") +
                  FolderInDataset("Expansion2", "Expansion2Data") +
                  FolderInDataset("Expansion3", "Expansion3Data"));
  ASSERT_EQ(RunInstaller("qor", nullptr), kRunSucceeded) << Error();
  // The folders ending in Data come from datasets and the others from conditions, so the two ways
  // of choosing a level are checked apart and must agree.
  EXPECT_TRUE(fs::is_directory(Path("Game/Expansion2Data")));
  EXPECT_FALSE(fs::exists(Path("Game/Expansion3Data")));
  EXPECT_TRUE(fs::is_directory(Path("Game/Data")));
  EXPECT_TRUE(fs::is_directory(Path("Game/Expansion2")));
  EXPECT_TRUE(fs::is_directory(Path("Game/Code")));
  EXPECT_FALSE(fs::exists(Path("Game/Expansion3")));
}

TEST_F(ProductRunTest, TheMainGameRefusesAGameTooNewForIt) {
  Bundle("Game/Tales of Emberfal.app", "7.0.0.300");
  ASSERT_TRUE(
      KRegSaveAlias("Tales of Emberfal", "InstallPath", kRegistryMachine, Path("Game").c_str()));
  InstallData("QOR", "BaseInstallRegistryKey Tales of Emberfal\\InstallPath\n",
              FolderIf("CleanInstall", "Data"));
  EXPECT_EQ(RunInstaller("QOR", nullptr), kRunFailed);
  EXPECT_EQ(Error(), "  ERROR: Tales of Emberfal.app needs 5.0.0.0 or older, not 7.0.0.300.");
  // The version is refused before the script runs, so nothing may have been created in the game
  // folder.
  EXPECT_FALSE(fs::exists(Path("Game/Data")));
}

// Flock has both its mod and its campaign data, so it counts as installed and Install-Flock stays
// off. Gulf has neither, so Install-Gulf comes on. Because a game is already there, the run is an
// upgrade and not a clean install.
TEST_F(ProductRunTest, TheThirdGameUpgradesTheChaptersAlreadyThere) {
  for (const char* file : {"Mods/Core.Kv2Mod/Base.Kv2Data", "Mods/Flock.Kv2Mod/Base.Kv2Data",
                           "Campaigns/Flock.Kv2Campaign/Base.Kv2Data"}) {
    fs::create_directories(fs::path(Path(std::string("Game/") + file)).parent_path());
    WriteFile(std::string("Game/") + file, "data");
  }
  ASSERT_TRUE(
      KRegSaveAlias("Ironspire II Retail", "InstallPath", kRegistryMachine, Path("Game").c_str()));
  InstallData("K2", "",
              FolderIf("UpgradeInstall", "Upgraded") + FolderIf("CleanInstall", "Clean") +
                  FolderIf("Install-Flock", "Flock") + FolderIf("Install-Gulf", "Gulf"));
  ASSERT_EQ(RunInstaller("k2", nullptr), kRunSucceeded) << Error();
  EXPECT_TRUE(fs::is_directory(Path("Game/Upgraded")));
  EXPECT_TRUE(fs::is_directory(Path("Game/Gulf")));
  EXPECT_FALSE(fs::exists(Path("Game/Clean")));
  EXPECT_FALSE(fs::exists(Path("Game/Flock")));
}

// The archive is complete and would install under "qor", so the failure can only come from "emb3",
// for which the factory makes no rules.
TEST_F(ProductRunTest, ACodeWithoutRulesIsRefused) {
  InstallData("QOR", "", FolderIf("CleanInstall", "Data"));
  EXPECT_EQ(RunInstaller("emb3", nullptr), kRunFailed);
  EXPECT_EQ(Error(), "  ERROR: Invalid product type specified.");
  EXPECT_FALSE(fs::exists(Path("Game/Data")));
}

}  // namespace
}  // namespace Installer
