// What an installed game's folder says, on game folders laid out in a fresh folder per test.
#include "agent/installer/product/InstalledGame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

// Both the base archive set and the locale are remembered for the whole process, so this fixture
// drops them before and after a test. Without that, an answer found in one test's folder would be
// given again for the next test's folder.
class InstalledGameTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ResetInstalledGameCacheForTesting();
  }
  void TearDown() override { ResetInstalledGameCacheForTesting(); }

  std::string Game() const { return m_temp.Path() + "/"; }
  // Missing parent folders are made first, since an ofstream does not create them. Opening the
  // stream truncates, so a second Put on the same path replaces the earlier text.
  void Put(const std::string& relative, const std::string& text = "x") const {
    const std::filesystem::path path = m_temp.Path() + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // For deDE this writes Data/deDE/locale-deDE.KVX holding just "x". The locale tests therefore
  // depend on the file's presence and name, not on a readable archive.
  void LocaleArchive(const std::string& locale) const {
    Put("Data/" + locale + "/locale-" + locale + ".KVX");
  }
};

TEST_F(InstalledGameTest, BaseArchiveGenerations) {
  struct Case {
    std::vector<const char*> files;
    int32_t set;
  };
  // The common archives count up: none gives 1, and each further one in the chain adds 1, up to 4.
  // An art archive alone also gives 4, but beside common.KVX it changes nothing and the answer
  // stays 2.
  const Case cases[] = {
      {{}, 1},
      {{"common.KVX"}, 2},
      {{"common.KVX", "common-2.KVX"}, 3},
      {{"common.KVX", "common-2.KVX", "common-3.KVX"}, 4},
      {{"art.KVX"}, 4},
      {{"common.KVX", "art.KVX"}, 2},
  };
  for (const Case& c : cases) {
    Quillmar::Testing::TempFolder game("quillmar-game");
    std::filesystem::create_directories(game.Path() + "/Data");
    for (const char* file : c.files) std::ofstream(game.Path() + "/Data/" + file) << "k";
    // Without this reset each later case would get the first case's answer, 1, although its own
    // folder is new.
    ResetInstalledGameCacheForTesting();
    EXPECT_EQ(DetectBaseArchiveSet(game.Path() + "/"), c.set) << c.files.size();
  }
  // The last answer (2) is kept for the process, whatever folder is asked later.
  EXPECT_EQ(DetectBaseArchiveSet(Game()), 2);
  // Nothing was put in this folder, so the true answer follows from the kept 2.
  EXPECT_TRUE(HasExtendedBaseArchives(Game()));
  ResetInstalledGameCacheForTesting();
  EXPECT_EQ(DetectBaseArchiveSet(Game()), 1);
}

TEST_F(InstalledGameTest, SettingsFilesNameTheLocaleOnlyWithItsArchive) {
  LocaleArchive("deDE");
  Put("QTX/RunOnce.qtx", "SET gamma \"1\"\nSET locale \"frFR\"\n");  // no frFR archive
  // RunOnce.qtx names frFR, which has no archive, so the search goes on to this file. Its deDE has
  // one and wins, and the \r\n line end does no harm.
  Put("QTX/Config.qtx", "SET locale \"deDE\"\r\n");
  EXPECT_EQ(ReadConfigLocale(Game()), "deDE");

  // Upper case matches the pattern, but only an archive of exactly that name accepts it.
  Put("QTX/RunOnce.qtx", "set LOCALE \"DEDE\"");
  // Emptying Config.qtx takes away the deDE answer, which would otherwise still be found through
  // its archive and hide the refusal of DEDE.
  Put("QTX/Config.qtx", "");
  EXPECT_EQ(ReadConfigLocale(Game()), "");
  LocaleArchive("DEDE");
  EXPECT_EQ(ReadConfigLocale(Game()), "DEDE");
}

TEST_F(InstalledGameTest, InstalledLocaleFallsBackToTheFirstKnownArchiveAndIsKept) {
  EXPECT_EQ(InstalledLocaleOf(Game()), "");  // nothing: asked again next time
  LocaleArchive("frFR");
  EXPECT_EQ(InstalledLocaleOf(Game()), "frFR");
  // enGB would win a new search, so getting frFR again shows that the folder is not searched a
  // second time.
  LocaleArchive("enGB");
  EXPECT_EQ(InstalledLocaleOf(Game()), "frFR");  // kept
  ResetInstalledGameCacheForTesting();
  EXPECT_EQ(InstalledLocaleOf(Game()), "enGB");  // enGB comes before frFR
}

TEST_F(InstalledGameTest, RegionCodeFromTheArchivesIniFile) {
  struct Case {
    const char* ini;
    bool ok;
    const char* code;
  };
  // The code is the Language value followed by the Country value, whichever line comes first. A
  // value ends at a second '=', so "GB=ignored" counts as GB. A missing key, a three-letter
  // language or a lower-case key name is refused.
  const Case cases[] = {
      {"Language=en\r\nCountry=US\r\n", true, "enUS"},
      {"Country=GB=ignored\nLanguage=en\n", true, "enGB"},
      {"Language=en\n", false, ""},
      {"Language=eng\nCountry=US\n", false, ""},
      {"language=en\nCountry=US\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    const std::string archive = Archive("base.kvx", {{"Qor.ini", {c.ini}}});
    std::string code = "none";
    const InstallerStatus status = ReadRegionCode(archive, &code);
    EXPECT_EQ(status.IsOk(), c.ok);
    if (c.ok) {
      EXPECT_EQ(code, c.code);
    } else {
      EXPECT_EQ(status.DetailCode(), kDetailFileProblem);
      EXPECT_EQ(status.Message(),
                "Could not parse region code of installed version. <ContactTechSupport>");
    }
  }
  std::string code;
  const InstallerStatus missing = ReadRegionCode(Path("none.kvx"), &code);
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  EXPECT_EQ(missing.Message(),
            "<CouldntOpenFile" + Path("none.kvx") + "> <ContactTechSupport>");
}

TEST_F(InstalledGameTest, LauncherDbAndTheThirdGamesLocale) {
  EXPECT_EQ(ReadLauncherDb(m_temp.Path()), "");
  Put("Launcher.db", "deDE");
  EXPECT_EQ(ReadLauncherDb(m_temp.Path()), "deDE");

  std::string locale = "frFR";
  const InstallerStatus refused = SetLanguage(Game(), &locale);
  EXPECT_EQ(refused.Message(),
            "Locale not installed: \"frFR\". <ContactTechSupport> (SetLanguage)");
  // The refusal above was not remembered: once this file exists, the same call with frFR succeeds.
  Put("Mods/Core.Kv2Mod/frFR.Kv2Data");
  EXPECT_TRUE(SetLanguage(Game(), &locale).IsOk());
  std::string later = "deDE";
  // The first accepted locale is kept for the process. Asking for deDE, which has no data file
  // here, still succeeds, and the caller's string is overwritten with frFR.
  EXPECT_TRUE(SetLanguage(Game(), &later).IsOk());
  EXPECT_EQ(later, "frFR");
}

}  // namespace
}  // namespace Installer
