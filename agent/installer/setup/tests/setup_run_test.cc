// An install run end to end over the set-up's services: the installer's entry loads an install
// data set from an archive written with the archive library's own writer, unpacks its "Unpack"
// folders, reads the install script from them, settles the install folder and installs into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/RunWiring.h"
#include "agent/installer/setup/testing/RunCommands.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/KnownFolders.h"
#include "platform/VolumeFacts.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

// The rules name a single data archive, with the bootstrap path as a placeholder in its name. The
// fixture writes its tome under this same file name.
struct TalesRules final : IProductRules {
  std::vector<DataArchiveEntry> DataArchives() override {
    return {{"{BootstrapPath}Installer Tome.KVX", 0}};
  }
};

// Wraps the lines in the element's tags. The closing tag follows directly, so `lines` must bring
// its own last line break: "A b\n" in "localization" gives "<localization>\nA
// b\n</localization>\n".
std::string Table(const char* element, const std::string& lines) {
  return std::string("<") + element + ">\n" + lines + "</" + element + ">\n";
}

class SetupRunTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    // The script in the archive uses create_folder, so the run commands have to be registered
    // before a run. A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(Testing::RegisterRunCommands());
    InstallSetupRunServices();
    ClearInstallerParameters();
    InstallerProgress::Reset();
    fs::create_directories(Path("items"));
    fs::create_directories(Path("data"));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    SetProgramBundle(Path("data/Installer.app"));
    // Any code other than "Tales" gets no rules, which is how the first test reaches the error for
    // an invalid product type.
    m_previousFactory = SetProductRulesFactory([](const std::string& code) {
      return code == "Tales" ? std::make_unique<TalesRules>() : nullptr;
    });
    // A fixed 1 GiB, so a run's outcome doesn't depend on the free space of the machine's own
    // disk.
    m_volume.freeBytes = 1u << 30;
    const std::string unpack = "InstallCD\\Tales\\Global\\Unpack\\";
    // The product definitions lie under ALL and the other three files under the product's own
    // folder, so a run has to unpack both. The script creates Data ahead of Data/Maps, so each
    // folder's parent is there first.
    ASSERT_TRUE(Testing::WriteArchive(
        Path("data/Installer Tome.KVX"),
        {{"InstallCD\\ALL\\Global\\Unpack\\ProductDefs.xml",
          {Table("product_defs", "ProductCode Tales\nLocCodeList enUS\nUseInstalledLocale 1\n")}},
         {unpack + "Localization.xml",
          {Table("localization", "InstallSuccessful Tales is installed.\n")}},
         {unpack + "ProductData.xml",
          {Table("product_data",
                 "DisplayProductName Tales\nLogFileName Tales Install Log\n"
                 "MacOS_SupportedOS 1,0\nMacOS_BaseInstallLocation " +
                     Path("apps") + "/\n")}},
         {unpack + "InstallerFileList.xml",
          {"<?xml version='1.0'?>\n<install>\n"
           "<create_folder path='{OriginalInstallPath}/Data'/>\n"
           "<create_folder path='{OriginalInstallPath}/Data/Maps'/>\n</install>\n"}}}));
    fs::create_directories(Path("apps"));
    fs::create_directories(Path("Game"));
    SetInstallerParameter(Path("data/Installer Tome.KVX"), kParamInstallDataFile);
    // The folder given here is where the runs install, not the "apps" base location named in the
    // product data.
    SetInstallerParameter(Path("Game"), kParamInstallFolder);
  }
  void TearDown() override {
    // The factory is process-wide and is handed back by move. The volume override needs no line
    // here: m_scoped ends it when the fixture is destroyed.
    SetProductRulesFactory(std::move(m_previousFactory));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    InstallerProgress::Reset();
    ClearInstallerParameters();
  }
  static std::string Error() { return InstallerProgress::Get(InstallerProgress::kErrorMessage); }

  ProductRulesFactory m_previousFactory;
  Quillmar::Platform::FakeVolumeFacts m_volume;
  Quillmar::Platform::ScopedVolumeFactsForTesting m_scoped{&m_volume};
};

TEST_F(SetupRunTest, AnInstallDataSetInstallsIntoItsFolder) {
  ASSERT_EQ(RunInstaller("Tales", nullptr), kRunSucceeded) << Error();
  EXPECT_TRUE(fs::is_directory(Path("Game/Data/Maps")));
  // The text comes from InstallSuccessful in the archive's Localization.xml, so it also proves
  // that this file was unpacked and loaded.
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kProgressMessage), "Tales is installed.");
  EXPECT_EQ(Error(), "");
  // The run's temporary folder is queued for the next clean-up, which removes it.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(Path("items"))) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(fs::exists(left[0] / "InstallerFileList.xml"));
  // This run fails for want of product rules, but still does the clean-up that removes the folder
  // left by the run before.
  EXPECT_EQ(RunInstaller("Unknown", nullptr), kRunFailed);
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_EQ(Error(), "  ERROR: Invalid product type specified.");
}

TEST_F(SetupRunTest, TheSameDataSetAsAFolderArchiveInstallsTheSame) {
  // A folder named as the tome holding the same files, in the data folder the run is given.
  uint64_t tome = 0;
  // The files are read back out of the tome that SetUp wrote, so both forms of the data set hold
  // the same bytes.
  ASSERT_TRUE(KFileOpenArchive(Path("data/Installer Tome.KVX").c_str(), 0, 0, &tome));
  for (const char* name : {"InstallCD\\ALL\\Global\\Unpack\\ProductDefs.xml",
                           "InstallCD\\Tales\\Global\\Unpack\\Localization.xml",
                           "InstallCD\\Tales\\Global\\Unpack\\ProductData.xml",
                           "InstallCD\\Tales\\Global\\Unpack\\InstallerFileList.xml"}) {
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(tome, name, 0, &file)) << name;
    // Sized to the whole file before the read, since the read fills the string's existing storage
    // and doesn't grow it.
    std::string bytes(static_cast<size_t>(KFileGetFileSize(file)), '\0');
    uint32_t read = 0;
    ASSERT_TRUE(KFileReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &read));
    KFileCloseFile(file);
    std::string relative = name;
    // Entry names use backslashes, which aren't separators for the file system here; unconverted,
    // the whole name would become one file name.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // "Installer Tome.KVX" is a folder in this path, taking the place the archive file has in the
    // other tests.
    const fs::path path = Path("folder/Installer Tome.KVX/" + relative);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  KFileCloseArchive(tome);
  // Drops the parameter that names the archive file, so the run can find its data through the data
  // folder alone. The install folder is cleared along with it and has to be set again.
  ClearInstallerParameters();
  SetInstallerParameter(Path("folder"), kParamInstallerDataFolder);
  SetInstallerParameter(Path("Game"), kParamInstallFolder);
  ASSERT_EQ(RunInstaller("Tales", nullptr), kRunSucceeded) << Error();
  EXPECT_TRUE(fs::is_directory(Path("Game/Data/Maps")));
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kProgressMessage), "Tales is installed.");
}

TEST_F(SetupRunTest, AnInstallFolderOnACaseSensitiveVolumeIsRefusedOnlyWhenAsked) {
  m_volume.caseSensitive = true;
  // The setting is process-wide, so it is switched off right after the first run. Left on, it
  // would refuse the second run below as well.
  SetCaseSensitiveVolumesRefused(true);
  EXPECT_EQ(RunInstaller("Tales", nullptr), kRunFailed);
  SetCaseSensitiveVolumesRefused(false);
  // The refusal comes before the script has created anything in the install folder.
  EXPECT_FALSE(fs::exists(Path("Game/Data")));
  EXPECT_EQ(Error(), "  ERROR: <CantInstallOnCaseSensitiveVolume>");
  // Asked again in the same process, as a user who picks another folder does: the run unpacks
  // its install data anew (the first run's temporary folder went with its clean-up).
  EXPECT_EQ(RunInstaller("Tales", nullptr), kRunSucceeded) << Error();
  EXPECT_TRUE(fs::is_directory(Path("Game/Data/Maps")));
}

TEST_F(SetupRunTest, AnInstallFolderOnACaseSensitiveVolumeIsTakenByDefault) {
  // Nothing here asks for a refusal, so the run goes on although the volume reports case
  // sensitivity.
  m_volume.caseSensitive = true;
  ASSERT_EQ(RunInstaller("Tales", nullptr), kRunSucceeded) << Error();
  EXPECT_TRUE(fs::is_directory(Path("Game/Data/Maps")));
}

}  // namespace
}  // namespace Installer
