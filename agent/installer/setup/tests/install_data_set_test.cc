// Loading an install data set end to end: an install data archive written with the archive
// library's own writer, product rules made by a test factory, fake volumes, recording hooks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/setup/InstallDataSet.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/InstallerStreaming.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"
#include "platform/VolumeFacts.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

struct Hooks final : DefaultSetupHooks {
  void SetErrorMessage(int32_t code, const std::string& text) override {
    codes.push_back(code);
    texts.push_back(text);
  }
  bool StartEngine(const std::string& options) override {
    startedWith = options;
    return true;
  }
  // A start value that differs from an empty option string, so a StartEngine that was never called
  // can be told from one called without options.
  std::string startedWith = "<not started>";
  std::vector<int32_t> codes;
  std::vector<std::string> texts;
};

// Rules of the one product code the test factory knows. The loader goes through the archive list
// in order and expands the names in braces, so the position of an entry decides which tome is
// tried first.
struct QorRules final : IProductRules {
  std::vector<DataArchiveEntry> DataArchives() override {
    std::vector<DataArchiveEntry> list{{"{CD1}Installer Tome 2.KVX", 0},
                                       {"{BootstrapPath}Installer Tome.KVX", 0}};
    // The products' own lists start with the bootstrap file itself.
    if (bootstrapFirst) list.insert(list.begin(), {"{BootstrapEXE}", 0});
    return list;
  }
  std::string ProductText(const std::string& folder) override { return "Qor in " + folder; }
  // Ignores the archive and answers with the status the test chose. A default InstallerStatus
  // counts as success, so loads pass this check unless a test sets m_version.
  InstallerStatus CheckVersion(uint64_t archive) override { return version; }
  InstallerStatus version;
  bool bootstrapFirst = false;
};

// Builds the text of a table file: the lines between an opening and a closing element. Each line
// is a key, a space and the value, so "Width 640" is later read as "640" under Width. Lines must
// end in a newline, or the closing element would land on the last value's line.
std::string Table(const char* element, const std::string& lines) {
  return std::string("<") + element + ">\n" + lines + "</" + element + ">\n";
}

class InstallDataSetTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ClearConditions();
    ClearInstallerParameters();
    ResetInstallerPathsForTesting();
    ResetInstallerStateForTesting();
    ResetTomeServicesForTesting();
    fs::create_directories(Path("items"));
    // Keeps the run's temporary data inside the test's own folder. TearDown sets the empty path to
    // end the redirection.
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    m_previousHooks = SetSetupHooks(&m_hooks);
    // The rules copy m_version and m_bootstrapFirst when the factory is called, so a test sets
    // both before it loads. Other codes get a null pointer, which the load reports as an invalid
    // product type. The lambda holds this fixture, so TearDown has to put the previous factory
    // back.
    m_previousFactory = SetProductRulesFactory([this](const std::string& code) {
      std::unique_ptr<IProductRules> rules;
      if (code == "Qor") {
        auto qor = std::make_unique<QorRules>();
        qor->version = m_version;
        qor->bootstrapFirst = m_bootstrapFirst;
        rules = std::move(qor);
      }
      return rules;
    });
    // 1 GiB, far more than the 1024 bytes the space test asks for; that test lowers it.
    m_volume.freeBytes = 1u << 30;
    const char* lang = getenv("LANG");
    m_lang = lang != nullptr ? lang : "";
    // The system language picks deDE from the product's LocCodeList. LC_ALL and LC_MESSAGES
    // outrank LANG under POSIX, so they are removed; otherwise the machine's own settings could
    // decide the locale.
    setenv("LANG", "de_DE.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    fs::create_directories(Path("data"));
    // The bundle is only a path here. Nothing exists at it until a test creates the folder.
    SetProgramBundle(Path("data/Installer.app"));
    SetInstallerParameter(Path("data/Installer Tome.KVX"), kParamInstallDataFile);
  }
  // Cleans up before the hooks, the factory and the temporary folder are put back, so that the
  // clean-up still works with the test's own.
  void TearDown() override {
    CleanupInstallerRun();
    CleanupInstallerRun();  // deletes what the first registered
    SetProductRulesFactory(std::move(m_previousFactory));
    SetSetupHooks(m_previousHooks);
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    setenv("LANG", m_lang.c_str(), 1);
    ClearInstallerParameters();
    ResetTomeServicesForTesting();
  }
  // The tome's content, keyed by the path inside the archive and used for both the archive file
  // and the folder form. Localization.xml is there twice with different values for Hello, so the
  // value read tells which copy won. `defs` is appended to the product definitions and
  // `productData` is the whole ProductData.xml, so both need complete lines.
  static Testing::ArchiveEntries TomeEntries(const std::string& productData,
                                             const std::string& defs) {
    return {{"InstallCD\\ALL\\Unpack\\ProductDefs.xml",
             {Table("product_defs",
                    "ProductCode Qor\nLocCodeList enUS/deDE/frFR\n"
                    "UseInstalledLocale 1\nRebaseline 0\n" +
                        defs)}},
            // The chosen locale's copy wins over the shared one.
            {"InstallCD\\ALL\\deDE\\Unpack\\Localization.xml",
             {Table("localization", "Hello Hallo\n")}},
            {"InstallCD\\ALL\\Global\\Unpack\\Localization.xml",
             {Table("localization", "Hello Hello\n")}},
            {"InstallCD\\Qor\\Global\\Unpack\\ProductVariant.xml",
             {Table("product_data", "Shared variant\n")}},
            {"InstallCD\\Qor\\Global\\Unpack\\ProductData.xml",
             {Table("product_data", productData)}},
            {"InstallCD\\Qor\\PageVisuals.xml", {Table("metrics", "Width 640\n")}}};
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on to a load
  // that finds no good tome.
  void WriteTome(const std::string& productData, const std::string& defs = "",
                 const std::string& name = "data/Installer Tome.KVX") {
    fs::create_directories(fs::path(Path(name)).parent_path());
    ASSERT_TRUE(Testing::WriteArchive(Path(name), TomeEntries(productData, defs)));
  }
  // The same files as a folder archive: a folder named as the tome.
  void WriteTomeFolder(const std::string& productData, const std::string& name) {
    for (const auto& [file, entry] : TomeEntries(productData, "")) {
      // Names inside the archive use backslashes; they become slashes here so that real subfolders
      // arise instead of files with backslashes in their names.
      const fs::path path = Path(name) + "/" + ToSlashPath(file);
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << entry.bytes;
    }
  }
  // ProductData.xml lines shared by the tests. The key Shared is also in ProductVariant.xml, so
  // even a successful load leaves a duplicate-key warning in m_hooks.texts. The base install
  // location is the apps folder, which the tests create before they load.
  std::string BaseData() const {
    return "Shared data\nDisplayProductName Tales\nProductName Tales\nLanguageCode enUS\n"
           "ProductLocaleCode enGB\nMacOS_SupportedOS 1,0\nMacOS_BaseInstallLocation " +
           Path("apps") + "/\n";
  }

  Hooks m_hooks;
  ISetupHooks* m_previousHooks = nullptr;
  ProductRulesFactory m_previousFactory;
  InstallerStatus m_version;
  bool m_bootstrapFirst = false;
  Quillmar::Platform::FakeVolumeFacts m_volume;
  Quillmar::Platform::ScopedVolumeFactsForTesting m_scoped{&m_volume};
  std::string m_lang;
};

TEST_F(InstallDataSetTest, AFullLoadFillsTablesSymbolsAndConditions) {
  fs::create_directories(Path("apps"));
  WriteTome(BaseData());
  // The empty entry ends the list: a and b become the conditions Install-a and Install-b, while
  // the c behind it sets nothing, as checked below.
  SetInstallerParameter("a,b,,c", kParamInstallSets);
  SetInstallerParameter("Games/Tales", kParamInstallFolder);
  ASSERT_TRUE(LoadInstallerTome("Qor")) << (m_hooks.texts.empty() ? "" : m_hooks.texts.back());

  EXPECT_EQ(GetInstallerDataPath(), ToBackslashPath(Path("data/")));
  EXPECT_EQ(GetScriptSymbols().Value("ProductCode"), "Qor");
  EXPECT_EQ(GetScriptSymbols().Value("InternalArchive"),
            ToBackslashPath(Path("data/")) + "Installer Tome.KVX");
  EXPECT_EQ(GetScriptSymbols().Value("ProductLocaleCode"), "enGB");
  EXPECT_EQ(GetScriptSymbols().Value("OriginalInstallPath"), "Games/Tales");
  // The relative folder is placed below the data folder, in backslash form and with a closing
  // backslash, while OriginalInstallPath keeps the text as it was given. The load itself does not
  // move installPath there: below it is still the base location from the product data.
  EXPECT_EQ(GetTargetProductPath(), ToBackslashPath(Path("data/")) + "Games\\Tales\\");
  EXPECT_EQ(GetProductDefs().Value("LocCode"), "deDE");  // the system's, in the list
  EXPECT_TRUE(GetInstallerState().localeCodeSet);
  EXPECT_EQ(GetInstallerState().selectedLanguages,
            (std::vector<std::string>{"enUS", "deDE", "frFR"}));
  EXPECT_EQ(GetLocalizationTable().Value("Hello"), "Hallo");
  // ProductData.xml is read after ProductVariant.xml without clearing: the variant's value stays.
  EXPECT_EQ(GetProductData().Value("Shared"), "variant");
  EXPECT_EQ(GetPageVisuals().Value("Width"), "640");
  EXPECT_EQ(GetPageLocalization().Value("DisplayProductName"), "Tales");
  EXPECT_EQ(GetInstallerState().installPath, Path("apps") + "/");
  EXPECT_EQ(GetInstallerState().productFolderText, "Qor in " + Path("apps") + "/");
  // enGB is not in LocCodeList; it comes from the product data's ProductLocaleCode, independently
  // of the chosen LocCode deDE.
  for (const char* condition : {"enUS", "enGB", "Install-a", "Install-b", "SupportedOS"}) {
    EXPECT_TRUE(ConditionSet::IsSet(condition)) << condition;
  }
  EXPECT_FALSE(ConditionSet::IsSet("Install-c"));
  EXPECT_FALSE(GetInstallerState().rebaseline);
  // The key in both files is reported as a pair, and the load went on.
  EXPECT_EQ(m_hooks.texts.back(),
            "MESSAGE: <ErrorReadingProductData.xml>\r\nWARNING: A symbol table contains multiple "
            "entries with the key \"Shared\". (SymbolTable::ReadTable)");

  // The clean-up empties everything the load filled, and queues the temporary folder.
  const std::string temp = ToSlashPath(GetInstallerTempData().path);
  // The file shows the two steps apart: it outlives the first clean-up, and the second removes the
  // folder together with its content.
  std::ofstream(temp + "left.txt") << "x";
  CleanupInstallerRun();
  EXPECT_EQ(GetScriptSymbols().Size(), 0u);
  EXPECT_EQ(GetProductData().Size(), 0u);
  EXPECT_FALSE(ConditionSet::IsSet("enUS"));
  EXPECT_TRUE(fs::exists(temp + "left.txt"));
  CleanupInstallerRun();
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(InstallDataSetTest, AnInstalledCopysLocaleIsKeptWhenTheListHoldsIt) {
  fs::create_directories(Path("apps"));
  fs::create_directories(Path("installed/Tales"));
  // The locale of the installed copy. frFR is in LocCodeList, so with UseInstalledLocale set to 1
  // it goes before the deDE that LANG would give.
  std::ofstream(Path("installed/Tales/Launcher.db")) << "frFR";
  KRegResetForTesting();
  KRegSaveString("Tales", "InstallPath", kRegLocalMachine, Path("installed/Tales").c_str());
  // The definition joins key and value name in one path: the part after the backslash,
  // InstallPath, is the value saved under Tales above.
  WriteTome(BaseData(), "OriginalInstallPathRegistryKey Tales\\InstallPath\n");
  ASSERT_TRUE(LoadInstallerTome("Qor"));
  EXPECT_EQ(GetProductDefs().Value("LocCode"), "frFR");
  EXPECT_EQ(GetScriptSymbols().Value("OriginalInstallPath"),
            ToBackslashPath(Path("installed/Tales/")));
  KRegResetForTesting();
}

TEST_F(InstallDataSetTest, StartingAtTheTargetPathSettlesTheFolderFirst) {
  fs::create_directories(Path("apps"));
  WriteTome(BaseData());
  SetInstallerParameter(Path("target"), kParamInstallFolder);
  SetInstallerParameter("Patch,Quiet", kParamConditionList);
  ASSERT_TRUE(LoadInstallerTome("Qor"));
  // The load alone leaves installPath at the apps folder; this call moves it to the folder from
  // the parameter. The condition list reaches StartEngine unchanged as its options.
  EXPECT_TRUE(StartWithTargetPath());
  EXPECT_EQ(m_hooks.startedWith, "Patch,Quiet");
  // Only the closing separator is a backslash; the rest of the path keeps its slashes.
  EXPECT_EQ(GetInstallerState().installPath, Path("target") + "\\");
}

TEST_F(InstallDataSetTest, TheTomeInADataFolderIsFoundBehindTheProgramsOwnBundle) {
  // A data folder given alone leaves the program's own bundle, a folder, as the bootstrap file:
  // the first candidate. It is no tome, so the tome in the data folder is opened, as an archive
  // file or as a folder archive of that name.
  fs::create_directories(Path("apps"));
  fs::create_directories(Path("data/Installer.app/Contents/MacOS"));
  // Has to be set before the load, since the factory copies it into the rules it makes.
  m_bootstrapFirst = true;
  WriteTome(BaseData(), "", "download/Installer Tome.KVX");
  WriteTomeFolder(BaseData(), "unpacked/Installer Tome.KVX");
  for (const char* folder : {"download", "unpacked"}) {
    SCOPED_TRACE(folder);
    // Drops the install data file that SetUp named, so that the data folder is the one parameter
    // given. Without this the tome's place would not have to be worked out from the folder.
    ClearInstallerParameters();
    SetInstallerParameter(Path(folder), kParamInstallerDataFolder);
    ASSERT_TRUE(LoadInstallerTome("Qor")) << (m_hooks.texts.empty() ? "" : m_hooks.texts.back());
    EXPECT_EQ(GetScriptSymbols().Value("InternalArchive"),
              ToBackslashPath(Path(folder)) + "\\Installer Tome.KVX");
    EXPECT_EQ(GetLocalizationTable().Value("Hello"), "Hallo");
    EXPECT_EQ(GetPageVisuals().Value("Width"), "640");
    // Empties the tables between the two rounds, so the second round's values cannot be left over
    // from the first.
    CleanupInstallerRun();
  }
}

TEST_F(InstallDataSetTest, LoadFailuresAreReported) {
  // No tome is written in this test, yet the message is about the product type: an unknown code
  // ends the load before a missing archive is reported.
  EXPECT_FALSE(LoadInstallerTome("Nope"));
  ASSERT_FALSE(m_hooks.texts.empty());
  EXPECT_EQ(m_hooks.texts.back(), "  ERROR: Invalid product type specified.");

  // No candidate archive exists (the disc template names no mounted disc and is skipped).
  EXPECT_FALSE(LoadInstallerTome("Qor"));
  // The code tells the two failures apart: 807 when the tome is not there, 2140 below when the
  // file exists but does not open as an archive.
  EXPECT_EQ(m_hooks.codes.back(), 807);
  EXPECT_EQ(m_hooks.texts.back(),
            "The install data is missing: " + Path("data/") + "Installer Tome.KVX is not there");

  // One exists but is no archive.
  std::ofstream(Path("data/Installer Tome.KVX")) << "damaged";
  EXPECT_FALSE(LoadInstallerTome("Qor"));
  EXPECT_EQ(m_hooks.codes.back(), 2140);
  EXPECT_EQ(m_hooks.texts.back(),
            "The install data cannot be read: " + Path("data/") + "Installer Tome.KVX");
}

TEST_F(InstallDataSetTest, TooLittleSpaceOrAFailedVersionCheckEndTheLoad) {
  fs::create_directories(Path("apps"));
  // The value is read as hexadecimal: 0x400 is 1024, exactly the free bytes set on the next line.
  WriteTome(BaseData() + "UIRequiredSpace 0x400\n");
  m_volume.freeBytes = 1024;  // equal counts as too little
  EXPECT_FALSE(LoadInstallerTome("Qor"));
  EXPECT_EQ(m_hooks.texts.back(), "  ERROR: <DiskIsTooFullForTales>");

  CleanupInstallerRun();
  WriteTome(BaseData());
  m_volume.freeBytes = 1u << 30;
  m_version = InstallerStatus::Cancelled("stopping");
  EXPECT_FALSE(LoadInstallerTome("Qor"));
  EXPECT_EQ(m_hooks.texts.back().find("stopping"), std::string::npos);  // a cancel is not reported

  CleanupInstallerRun();
  m_version = InstallerStatus::Error("too old");
  EXPECT_FALSE(LoadInstallerTome("Qor"));
  EXPECT_EQ(m_hooks.texts.back(), "  ERROR: too old");

  // A bootstrap archive skips the version check.
  CleanupInstallerRun();
  // m_version still holds the "too old" error from the load before, so this load can succeed only
  // if the check is not made.
  SetInstallerParameter("Installer Tome.KVX", kParamBootstrapArchive);
  EXPECT_TRUE(LoadInstallerTome("Qor"));
}

TEST_F(InstallDataSetTest, StreamingStartsFromTheDataFoldersManifest) {
  fs::create_directories(Path("apps"));
  WriteTome(BaseData());
  // A manifest beside the tome is what makes the load start streaming; the other tests have none.
  std::ofstream(Path("data/Installer.mfil")) << "manifest";
  std::vector<std::string> started;
  GetTomeServices().startStreaming = [&](const std::string& manifest, const std::string& folder) {
    started.push_back(ToSlashPath(manifest) + " -> " + ToSlashPath(folder));
    return true;
  };
  bool stopped = false;
  // Answers as a real service would over time: true from the first start until a stop. The
  // clean-up depends on this answer to know whether there is anything to stop.
  GetTomeServices().streamingInitialized = [&] { return !started.empty() && !stopped; };
  GetTomeServices().stopStreaming = [&] { stopped = true; };
  // While streaming, the product definitions come from the data folder; without the file there
  // the parser keeps the disk error and the archive's copy is not read either.
  EXPECT_FALSE(LoadInstallerTome("Qor"));
  // Streaming had started before the load failed, so the clean-up has to stop it even though no
  // load succeeded.
  CleanupInstallerRun();
  EXPECT_TRUE(stopped);
  // Both are set back so that the size check below counts the second load's start alone and
  // streamingInitialized can turn true again.
  started.clear();
  stopped = false;
  std::ofstream(Path("data/ProductDefs.xml")) << Table("product_defs", "ProductCode Qor\n");
  ASSERT_TRUE(LoadInstallerTome("Qor")) << (m_hooks.texts.empty() ? "" : m_hooks.texts.back());
  ASSERT_EQ(started.size(), 1u);
  // The manifest comes from the data folder, but the streamed files go to the run's temporary
  // folder.
  EXPECT_EQ(started[0],
            Path("data/Installer.mfil") + " -> " + ToSlashPath(GetInstallerTempData().path));
  EXPECT_TRUE(IsInstallerStreamingStarted());
  CleanupInstallerRun();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(IsInstallerStreamingStarted());
}

}  // namespace
}  // namespace Installer
