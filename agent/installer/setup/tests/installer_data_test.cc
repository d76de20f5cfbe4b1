// Installer data archives written with the archive library's own writer, unpacked into the
// installer temporary folder; discs are a fake volume list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/product/PatchApply.h"
#include "agent/installer/setup/InstallerData.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"
#include "platform/MountedVolumes.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

// Prefixes the input bytes with "WAV:" and leaves them otherwise unchanged, so a test can tell a
// decoded entry from a plainly copied one: "OggS" becomes "WAV:OggS". `assign` replaces whatever
// the buffer held before.
InstallerStatus FakeDecoder(const uint8_t* data, size_t size, ByteBuffer* wav) {
  wav->assign({'W', 'A', 'V', ':'});
  wav->insert(wav->end(), data, data + size);
  return {};
}

struct DiscHooks final : DefaultSetupHooks {
  bool IsCancelRequested() override {
    // A negative cancelAfter never cancels, and testing it first keeps the cast to size_t away
    // from negative values. With 1, cancelling is reported as soon as one impediment has been
    // recorded; with 0 it would be reported at once.
    return cancelAfter >= 0 && impediments.size() >= size_t(cancelAfter);
  }
  void SetImpediment(int32_t code, const std::string& text) override {
    // Code and text go into one string, so a test can compare the whole sequence at once, such as
    // "802 Disc 1".
    impediments.push_back(std::to_string(code) + " " + text);
  }
  void ClearImpediment() override { cleared = true; }
  std::vector<std::string> impediments;
  int cancelAfter = -1;
  bool cleared = false;
};

// Points at the running test's m_volumes and owns nothing. ArriveOnSecondPause takes no arguments,
// so the fixture hands it the list through this global, which SetUp sets anew for each test.
Quillmar::Platform::FakeMountedVolumes* g_volumes = nullptr;
Quillmar::Platform::MountedVolume g_arriving;
int g_pauses = 0;
void ArriveOnSecondPause() {
  // Comparing with == adds the disc once, however many pauses follow. A test that wants no disc
  // starts g_pauses at 2 or above.
  if (++g_pauses == 2) g_volumes->volumes.push_back(g_arriving);
}

class InstallerDataTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    // Tables, paths and unpack masks belong to the process, so they are cleared here; otherwise an
    // earlier test's definitions or remembered masks would change what gets unpacked.
    ClearInstallerTablesForTesting();
    ResetInstallerPathsForTesting();
    ResetUnpackedMasksForTesting();
    fs::create_directories(Path("items"));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    SetInstallerDataPath(m_temp.Path());
    // The decoder and the hooks are process-wide too. The previous ones are kept so that TearDown
    // can put them back; m_hooks dies with the fixture and must not stay registered.
    m_previousDecoder = SetOggDecoder(FakeDecoder);
    m_previousHooks = SetSetupHooks(&m_hooks);
    g_volumes = &m_volumes;
    g_pauses = 0;
    SetDiscWaitForTesting(ArriveOnSecondPause);
  }
  void TearDown() override {
    SetDiscWaitForTesting(nullptr);
    SetSetupHooks(m_previousHooks);
    SetOggDecoder(m_previousDecoder);
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    ResetUnpackedMasksForTesting();
    ResetInstallerPathsForTesting();
  }
  // The stored path uses backslashes and ends in one, so after conversion a file name can be
  // appended directly. Following InvalidateInstallerTempData, the same call yields a new, empty
  // folder.
  std::string Temp() const { return ToSlashPath(GetInstallerTempData().path); }
  std::string Unpacked(const std::string& name) const {
    std::ifstream in(Temp() + name, std::ios::binary);
    // A file that can't be opened gives "<missing>", which keeps an absent file apart from an
    // empty one.
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
  }

  DiscHooks m_hooks;
  Quillmar::Platform::FakeMountedVolumes m_volumes;
  // Declared after m_volumes, whose address it takes; members are destroyed in reverse order, so
  // the override ends before the list does.
  Quillmar::Platform::ScopedMountedVolumesForTesting m_scopedVolumes{&m_volumes};
  OggDecoder m_previousDecoder = nullptr;
  ISetupHooks* m_previousHooks = nullptr;
};

TEST_F(InstallerDataTest, InstallCDFoldersUnpackProductCopiesFirst) {
  // Script.xml lies in three of the folders with different text, so its content tells which copy
  // won. The page and the sound each lie in a single folder and show that the less specific
  // folders are still unpacked.
  Archive("data.kvx", {{"InstallCD\\Qor\\enUS\\Unpack\\Script.xml", {"product locale"}},
                       {"InstallCD\\Qor\\Global\\Unpack\\Script.xml", {"product global"}},
                       {"InstallCD\\Qor\\Global\\Unpack\\Pages\\p.html", {"page"}},
                       {"InstallCD\\ALL\\enUS\\Unpack\\Script.xml", {"all locale"}},
                       {"InstallCD\\ALL\\Global\\Unpack\\Sounds\\click.ogg", {"OggS"}}});
  // Three fields parted by colons: the disc's name as shown to the user, the volume label, and the
  // archive's path.
  GetProductData().Define("MacOS_InstallerData", "Disc 1:GAME1:data.kvx");
  // These two values choose the folders: "Qor" and "enUS" lead to InstallCD\Qor\enUS, ahead of the
  // Global and ALL ones.
  GetScriptSymbols().Define("ProductCode", "Qor");
  GetProductDefs().Define("LocCode", "enUS");

  ASSERT_TRUE(ExtractInstallCDFolder("Unpack", 3, 0).IsOk());
  EXPECT_EQ(Unpacked("Script.xml"), "product locale");
  EXPECT_EQ(Unpacked("Pages/p.html"), "page");
  // A .ogg entry goes through the decoder and is written under a .wav name; no .ogg file is left
  // beside it.
  EXPECT_EQ(Unpacked("Sounds/click.wav"), "WAV:OggS");
  EXPECT_FALSE(fs::exists(Temp() + "Sounds/click.ogg"));

  // Mode 3 remembers its masks: a second unpack writes nothing, also into a new folder.
  InvalidateInstallerTempData();
  ASSERT_TRUE(ExtractInstallCDFolder("Unpack", 3, 0).IsOk());
  EXPECT_EQ(Unpacked("Script.xml"), "<missing>");

  // Mode 1 never takes the ALL folders, and is not remembered.
  GetProductData().Define("MacOS_PreloadUIData", "Disc 1:GAME1:data.kvx");
  ASSERT_TRUE(ExtractInstallCDFolder("Unpack", 1, 0).IsOk());
  EXPECT_EQ(Unpacked("Script.xml"), "product locale");
  // The sound lies under ALL alone, so its absence is what proves the point. Script.xml couldn't
  // show it, since the product's copy wins anyway.
  EXPECT_EQ(Unpacked("Sounds/click.wav"), "<missing>");
}

TEST_F(InstallerDataTest, NamesNeverLeadOutOfTheTemporaryFolder) {
  Archive("data.kvx", {{"InstallCD\\Unpack\\ok.txt", {"ok"}},
                       {"InstallCD\\Unpack\\..\\..\\..\\escaped.txt", {"bad"}}});
  // With the disc and label fields empty, the archive is found in the data folder that SetUp set.
  GetProductData().Define("MacOS_InstallerData", "::data.kvx");
  // With true, the first argument is a folder prefix and the entries below it are unpacked; with
  // false, it names one entry.
  const InstallerStatus status = ExtractArchiveFiles("InstallCD\\Unpack\\", true, 3, 0);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_NE(status.Message().find("outside the installer's temporary folder"), std::string::npos)
      << status.Message();
  // The two places checked lie two levels and one level above the temporary folder, where a name
  // climbing out of it could land.
  EXPECT_FALSE(fs::exists(Path("escaped.txt")));
  EXPECT_FALSE(fs::exists(Path("items/escaped.txt")));

  const InstallerStatus single = ExtractArchiveFiles("..\\escaped.txt", false, 3, 0);
  EXPECT_EQ(single.Code(), kStatusError);
}

TEST_F(InstallerDataTest, SingleFilesAndExistingDestinations) {
  Archive("data.kvx", {{"Sounds\\a.ogg", {"OggA"}}, {"Readme.txt", {"read me"}}});
  GetProductData().Define("MacOS_InstallerData", "::data.kvx");
  // A file asked for under its .wav name comes from the entry ending in .ogg.
  ASSERT_TRUE(ExtractArchiveFiles("Sounds\\a.wav", false, 2, 0).IsOk());
  EXPECT_EQ(Unpacked("Sounds/a.wav"), "WAV:OggA");

  // A folder already holds the name the file would take. The call still succeeds and the folder
  // stays as it is.
  fs::create_directories(Temp() + "Readme.txt");
  EXPECT_TRUE(ExtractArchiveFiles("Readme.txt", false, 2, 0).IsOk());
  EXPECT_TRUE(fs::is_directory(Temp() + "Readme.txt"));
}

TEST_F(InstallerDataTest, MissingArchivesAreWaitedForOnTheirDisc) {
  // On no disc and a web install: cancelled, nothing opened.
  GetProductData().Define("MacOS_InstallerData", "Disc 1:GAME1:Installer\\data.kvx");
  GetProductData().Define("Web_Install", "1");
  KVXArchive archive;
  const InstallerStatus web = UnpackInstallerData(archive, 3, 0);
  // Cancelling has its own status code and an empty message, unlike an error, which carries a
  // text.
  EXPECT_EQ(web.Code(), kStatusCancelled);
  EXPECT_EQ(web.Message(), "");
  EXPECT_FALSE(archive.IsOpen());

  // A disc that comes while the installer waits.
  ClearInstallerTablesForTesting();
  GetProductData().Define("MacOS_InstallerData", "Disc 1:GAME1:Installer\\data.kvx");
  fs::create_directories(Path("disc/Installer"));
  ASSERT_TRUE(Testing::WriteArchive(Path("disc/Installer/data.kvx"), {{"a.txt", {"from disc"}}}));
  // This archive at the disc's root carries a ProductData.xml. The FromDisc value in it shows
  // below that the table was read again from the disc.
  ASSERT_TRUE(Testing::WriteArchive(
      Path("disc/Installer UI.KVX"),
      {{"ProductData.xml", {"<product_data>\nFromDisc 1\n</product_data>"}}}));
  // The label is in lower case while the definition says GAME1, so the match has to ignore case.
  // The archive's path is then taken relative to the volume's folder.
  g_arriving = {1, "game1", Path("disc") + "/"};
  ASSERT_TRUE(UnpackInstallerData(archive, 3, 0).IsOk());
  // The disc arrives during the second pause, so the impediment is raised twice before the archive
  // is found.
  EXPECT_EQ(m_hooks.impediments, (std::vector<std::string>{"802 Disc 1", "802 Disc 1"}));
  EXPECT_TRUE(m_hooks.cleared);
  EXPECT_EQ(GetProductData().Value("FromDisc"), "1");  // reloaded from the disc
  EXPECT_EQ(ToSlashPath(archive.GetName()), Path("disc/Installer/data.kvx"));
  // Closed so that the same object can be used for the cancelled wait below.
  archive.Close();

  // A wait that is cancelled.
  m_volumes.volumes.clear();
  // The next pause makes this 6, which never equals 2, so no disc arrives and only the cancel can
  // end the wait.
  g_pauses = 5;
  m_hooks.cancelAfter = 1;
  // Defined again because the product data was reloaded from the disc in the previous step.
  GetProductData().Define("MacOS_InstallerData", "Disc 1:GAME1:Installer\\data.kvx");
  EXPECT_EQ(UnpackInstallerData(archive, 3, 0).Code(), kStatusCancelled);
}

TEST_F(InstallerDataTest, InstallNotesFromTheNotesFolderOrThePatchPage) {
  // Starts with a text so the test can see that a skipped preparation empties the result rather
  // than leaving it alone.
  std::string notes = "old";
  SetInstallerParameter("1", kParamSkipInstallNotes);
  EXPECT_TRUE(PrepareInstallNotes(&notes));
  EXPECT_EQ(notes, "");
  // The skip parameter would otherwise hold for the calls below, and no notes would be unpacked.
  ClearInstallerParameters();

  GetProductData().Define("MacOS_InstallerData", "::data.kvx");
  Archive("data.kvx", {{"InstallCD\\Notes\\Notes.html", {"notes"}}, {"patch.html", {"patch"}}});
  ASSERT_TRUE(PrepareInstallNotes(&notes));
  EXPECT_EQ(notes, Temp() + "Notes.html");

  // Both resets are needed: a remembered mask would keep the second unpack from writing, and the
  // old temporary folder still holds the first case's Notes.html.
  ResetUnpackedMasksForTesting();
  InvalidateInstallerTempData();
  Archive("data.kvx", {{"patch.html", {"patch"}}});
  ASSERT_TRUE(PrepareInstallNotes(&notes));
  EXPECT_EQ(notes, Temp() + "patch.html");
  EXPECT_EQ(Unpacked("patch.html"), "patch");

  // A web install whose data are not there: the run is being cancelled.
  ResetUnpackedMasksForTesting();
  GetProductData().Define("MacOS_InstallerData", "::none.kvx");
  GetProductData().Define("Web_Install", "1");
  EXPECT_FALSE(PrepareInstallNotes(&notes));
}

}  // namespace
}  // namespace Installer
