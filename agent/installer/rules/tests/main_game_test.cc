// The main game's rules on game folders made per test: the conditions its set-up derives from
// what is installed, its version checks, the remembered install folder and the dataset words.
#include <gtest/gtest.h>

#include "agent/installer/rules/MainGameFiles.h"
#include "agent/installer/rules/MainGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

// Drives the main game's rules through folders built per test and reads back conditions, symbols,
// messages and registry values. A test first prepares the folder, tables and selection, then calls
// SetupProduct, CheckVersion or CheckMainGameRequirements. Original() supplies the folder to
// set-up and the shared requirements, Registered() to CheckVersion, so a test of both calls both.
// The last tests ask for the archive list, disc names and dataset choice without any game folder.
// The two constants are keys of the localization table, with the format marks as part of the key.
constexpr const char* kOlder = "%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d";
constexpr const char* kNewerBut = "%sExpectedVersion%d.%d.%d.%dOrNewerButYouHave%d.%d.%d.%d";

// State outside m_rules, such as tables, conditions and the selection, is process-wide. Tests that
// loop over rows therefore either reset it or rely on the part they leave standing.
class MainGameTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    GetProductData().Define("ProductLocaleCode", "enUS");
    // The texts must take their arguments in the key's order: the name, four parts of the expected
    // version, then four of the installed one.
    GetLocalizationTable().Define(kOlder, "%s: %d.%d.%d.%d or older, not %d.%d.%d.%d");
    GetLocalizationTable().Define(kNewerBut, "%s: %d.%d.%d.%d or newer, not %d.%d.%d.%d");
    // This shorter form has no installed version and serves a game whose version cannot be read.
    GetLocalizationTable().Define("%sExpectedVersion%d.%d.%d.%dOrNewer",
                                  "%s: %d.%d.%d.%d or newer");
  }
  // The game folder (slash form, trailing slash) holding a bundle of the version.
  std::string Game(const std::string& version) {
    Bundle(std::string("game/") + kMainGameBundle, version);
    return Path("game/");
  }
  void Original(const std::string& folder) {
    GetScriptSymbols().Define("OriginalInstallPath", folder);
  }
  // The machine-wide key names the game folder.
  void Registered(const std::string& folder) {
    // On failure this returns before the table entry is defined, and the calling test goes on.
    ASSERT_TRUE(
        KRegSaveAlias(kMainGameRegistryKey, "InstallPath", kRegistryMachine, folder.c_str()));
    GetProductData().Define("BaseInstallRegistryKey", "Tales of Emberfal\\InstallPath");
  }

  QorProductSpecific m_rules;
};

TEST_F(MainGameTest, NothingInstalledTakesTheCleanPath) {
  // Leftovers from an earlier run: set-up has to switch both off itself, unlike the language
  // pack's, which keeps what was set.
  ConditionSet::SetCondition("has-frFR", true);
  ConditionSet::SetCondition("QorWrongLocale", true);
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  for (const char* on : {"Find-Install", "CleanInstall", "Install-Classic", "Install-Expansion1",
                         "Install-Expansion2", "Install-Expansion3", "Install-Expansion4",
                         "Primary-Install-enUS", "Install-enUS", "CreateDesktopShortcut"}) {
    EXPECT_TRUE(IsOn(on)) << on;
  }
  for (const char* off :
       {"has-frFR", "QorWrongLocale", "Classic-Installed", "UpgradeInstall", "UpdateUninstall"}) {
    EXPECT_FALSE(IsOn(off)) << off;
  }
}

TEST_F(MainGameTest, ATooNewGameStopsTheSetUpAndFailsTheCheckNamingFiveZero) {
  const std::string game = Game("7.1.0.200");
  Original(game);
  Registered(game);
  GetInstallerState().selectedLanguages = {"frFR"};
  // Set-up still answers success for a game that is too new. It only stops before choosing
  // languages and levels, and the refusal comes from CheckVersion.
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("QorTooNew"));
  EXPECT_TRUE(IsOn("Classic-Installed"));
  // Off even though frFR is selected, because set-up stopped earlier.
  EXPECT_FALSE(IsOn("Install-frFR"));
  EXPECT_FALSE(IsOn("Primary-Install-enUS"));
  const InstallerStatus status = m_rules.CheckVersion(0);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.DetailCode(), kDetailNone);
  EXPECT_EQ(status.Message(), "Tales of Emberfal.app: 5.0.0.0 or older, not 7.1.0.200");
}

TEST_F(MainGameTest, TheInstalledMajorVersionChoosesTheKindOfInstall) {
  const struct {
    const char* version;
    const char* productCode;
    // A slim install adds a missing level to a current game, and an upgrade starts from an older
    // one. The last flag tells whether the levels to install were set at all.
    bool slim, upgrade, levelsSet;
  } cases[] = {
      {"5.0.0.1", "QOR", false, false, false},  // the same or a higher level is there: stop
      {"5.0.0.1", "QX1", true, false, true},    // the first expansion is not there
      {"12.0.0.1", "QOR", false, true, true},   // past the known versions: an old one
      {"3.3.0.1", "QOR", false, true, true},
  };
  for (const auto& c : cases) {
    // Conditions of the row before would otherwise hide a missing one. The game folder is kept,
    // since each row writes the bundle's version anew.
    Reset();
    Original(Game(c.version));
    GetScriptSymbols().Define("ProductCode", c.productCode);
    ASSERT_TRUE(m_rules.SetupProduct().IsOk());
    EXPECT_EQ(IsOn("SlimInstall"), c.slim) << c.version << " " << c.productCode;
    EXPECT_EQ(IsOn("UpgradeInstall"), c.upgrade) << c.version << " " << c.productCode;
    EXPECT_EQ(IsOn("Install-Classic"), c.levelsSet) << c.version << " " << c.productCode;
    EXPECT_EQ(IsOn("5x-Installed"), std::string(c.version)[0] == '5' && c.version[1] == '.');
    // A bundle exists in each row, so none may take the clean path.
    EXPECT_FALSE(IsOn("CleanInstall"));
  }
}

TEST_F(MainGameTest, AnExistingInstallReportsItsLevelsLanguagesAndCinematics) {
  const std::string game = Game("3.3.0.1");
  Put("game/Data/expansion1.KVX");
  Put("game/Data/deDE/locale-deDE.KVX");
  Put("game/Data/deDE/expansion1-speech-deDE.KVX");
  Put("game/Data/frFR/locale-frFR.KVX");  // no speech of the installed expansion
  Put("game/Data/itIT/Interface/Cinematics/Logo_800.avi");
  Put("game/Data/itIT/Interface/Cinematics/Intro_800.avi");
  Original(game);
  // A list in order of preference. Here itIT has films only, deDE has both archives that installed
  // level 1 asks for, and frFR lacks the speech.
  GetProductData().Define("ProductLocaleCode", "itIT/deDE/frFR");
  GetInstallerState().selectedLanguages = {"deDE"};
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("Expansion1-Installed"));
  EXPECT_FALSE(IsOn("Expansion2-Installed"));
  // Set-up writes the script symbol, which ends as one code, while the product data entry is the
  // whole list.
  EXPECT_EQ(GetScriptSymbols().Expand("{ProductLocaleCode}"), "deDE");  // the first installed
  EXPECT_TRUE(IsOn("has-deDE"));
  EXPECT_FALSE(IsOn("has-frFR"));
  EXPECT_TRUE(IsOn("Install-deDE"));
  EXPECT_FALSE(IsOn("Install-frFR"));  // not selected for the run
  // The two 800 films under itIT are enough, although itIT does not count as an installed
  // language.
  EXPECT_TRUE(IsOn("LowResClassicMoviesInstalled"));
  EXPECT_FALSE(IsOn("ClassicMoviesInstalled"));
  // Taken from the first code of the list, whether or not it is installed or selected.
  EXPECT_TRUE(IsOn("Primary-Install-itIT"));
}

TEST_F(MainGameTest, InstallingAgainTakesTheCleanPathWithoutTheFolderSearch) {
  Original(Game("3.3.0.1"));
  Put("Uninstall.xml");
  ConditionSet::SetCondition("InstallAgainButtonClicked", true);
  // A leftover again, which set-up has to clear.
  ConditionSet::SetCondition("UpdateUninstall", true);
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("CleanInstall"));
  EXPECT_FALSE(IsOn("Find-Install"));
  EXPECT_FALSE(IsOn("UpdateUninstall"));
}

TEST_F(MainGameTest, TheProductCodeNarrowsTheLevelsToInstall) {
  const struct {
    const char* code;
    // Counts from the top of the list below: QX2 drops 2, so the fourth and third expansions are
    // off and the second stays on.
    int dropped;  // of the fourth, third and second expansion, from the top
    bool firstExpansionCondition;
  } cases[] = {{"QX4", 0, false}, {"QX3", 1, false}, {"QX2", 2, false},  {"QOR", 3, false},
               {"QX1", 3, true},  {"QXA", 3, true},  {"OTHER", 0, false}};
  const char* top[] = {"Install-Expansion4", "Install-Expansion3", "Install-Expansion2"};
  for (const auto& c : cases) {
    Reset();
    GetScriptSymbols().Define("ProductCode", c.code);
    ASSERT_TRUE(m_rules.SetupProduct().IsOk());
    // Index 0 is the fourth expansion. With dropped at 1, as for QX3, only index 0 is expected
    // off.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(IsOn(top[i]), i >= c.dropped) << c.code << " " << i;
    EXPECT_TRUE(IsOn("Install-Expansion1"));
    // The code itself becomes a condition, even the unknown OTHER.
    EXPECT_TRUE(IsOn(c.code));
    EXPECT_EQ(IsOn("QX1"), c.firstExpansionCondition) << c.code;
  }
}

TEST_F(MainGameTest, MatchingTheUsersLevelFollowsTheInstalledExpansions) {
  Original(Game("3.3.0.1"));
  Put("game/Data/thornreach.KVX");
  GetProductData().Define("MatchInstalledBoxLevelToUsersBoxLevel", "1");
  // QX4 alone would keep all levels, so only the installed archive can bring the top down to the
  // second expansion.
  GetScriptSymbols().Define("ProductCode", "QX4");
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  EXPECT_FALSE(IsOn("Install-Expansion4"));
  EXPECT_FALSE(IsOn("Install-Expansion3"));
  EXPECT_TRUE(IsOn("Install-Expansion2"));
  EXPECT_TRUE(IsOn("Has-Expansion2-Sound"));
  // Only the second expansion's archive is there, and a higher level does not stand in for the
  // sound of a lower one.
  EXPECT_FALSE(IsOn("Has-Expansion1-Sound"));
}

TEST_F(MainGameTest, SharedRequirementsCompareOnlyTheMajorAndBuildParts) {
  GetProductData().Define("VersionGreaterThanOrEqual", "3.3.0.90");
  const std::string newer = "Tales of Emberfal.app: 3.3.0.90 or newer";
  const struct {
    const char* installed;  // "" for a game whose version cannot be read
    std::string message;    // "" for success
  } cases[] = {
      {"3.2.5.91", ""},
      {"3.9.9.90", ""},
      {"3.9.9.89", newer + ", not 3.9.9.89"},
      {"4.0.0.95", "Tales of Emberfal.app: 3.3.0.90 or older, not 4.0.0.95"},
      {"", newer},
  };
  for (const auto& c : cases) {
    // The last row needs a folder without a bundle, so the game of the row before has to go.
    std::filesystem::remove_all(Path("game"));
    // The symbol is defined even for the missing game. Left undefined, the answer would be that
    // the game is not installed, not that its version is too low.
    Original(*c.installed != '\0' ? Game(c.installed) : Path("game/"));
    const InstallerStatus status = CheckMainGameRequirements();
    EXPECT_EQ(status.Message(), c.message) << c.installed;
    EXPECT_EQ(status.Code(), c.message.empty() ? kStatusOk : kStatusError) << c.installed;
  }
}

TEST_F(MainGameTest, SharedRequirementsNeedTheGameItsCodeAndItsLanguage) {
  // The steps below add one requirement at a time and fulfil it before the next, so each message
  // can come only from the newest one.
  EXPECT_TRUE(CheckMainGameRequirements().IsOk());                      // nothing required
  GetProductData().Define("VersionGreaterThanOrEqual", "0x3.3.0.010");  // C notation: 3.3.0.8
  GetPageLocalization().Define("TalesOfEmberfalNotInstalled", "Install the game first.");
  EXPECT_EQ(CheckMainGameRequirements().Message(), "Install the game first.");

  const std::string game = Game("3.3.0.8");
  Original(game);
  EXPECT_TRUE(CheckMainGameRequirements().IsOk());
  GetProductData().Define("RequiredProductCode", "QX2");
  GetLocalizationTable().Define("%sExpectedVersion%d.%d.%d.%d", "%s %d.%d.%d.%d needed");
  // The version named is the required one, in decimal; what is missing is the expansion, not the
  // version.
  EXPECT_EQ(CheckMainGameRequirements().Message(), "QX2 3.3.0.8 needed");
  Put("game/Data/expansion2.KVX");
  EXPECT_TRUE(CheckMainGameRequirements().IsOk());

  GetProductDefs().Define("LocCodeList", "enUS/deDE");
  // Set by hand, as set-up does not run here and this check reads the condition that it would
  // leave.
  ConditionSet::SetCondition("QorWrongLocale", true);
  GetLocalizationTable().Define("NoLanguagesInstalled", "No language.");
  GetLocalizationTable().Define("ContactTechSupport", "Ask for help.");
  // The game folder holds no locale archive yet, so there is no language to name.
  EXPECT_EQ(CheckMainGameRequirements().Message(), "No language. Ask for help.");
  Put("game/Data/frFR/locale-frFR.KVX");
  for (const char* code : {"frFR", "enUS", "deDE"}) {
    GetLocalizationTable().Define(std::string("Pretty_") + code, std::string("<") + code + ">");
  }
  GetLocalizationTable().Define("InstallationIsLocale%sButPatchIsForLocale%s", "%s but %s");
  // Codes are shown through their Pretty_ texts: first the installed language, then the patch's
  // list with its slash kept.
  EXPECT_EQ(CheckMainGameRequirements().Message(), "<frFR> but <enUS>/<deDE>");
}

TEST_F(MainGameTest, ATargetVersionRefusesGamesAlreadyThereAndChoosesTheSoundMigration) {
  GetProductData().Define("TargetVersion", "3.3.0.100");
  GetProductData().Define("3xxTo33xSoundMigration", "1");
  const struct {
    const char* installed;
    bool refused;
    bool migrate;
  } cases[] = {{"3.3.0.99", false, true},
               {"3.2.0.99", false, false},
               {"3.0.0.100", true, false},
               {"4.0.0.1", true, false}};
  for (const auto& c : cases) {
    // Only the registry is emptied, so the target stays. MigrateSoundData stays on from the first
    // row too, and the second row passes only because CheckVersion switches it off.
    KRegResetForTesting();
    Registered(Game(c.installed));
    const InstallerStatus status = m_rules.CheckVersion(0);
    EXPECT_EQ(status.Code(), c.refused ? kStatusError : kStatusOk) << c.installed;
    if (c.refused) {
      EXPECT_EQ(status.Message(),
                std::string("Tales of Emberfal.app: 3.3.0.100 or older, not ") + c.installed);
    } else {
      EXPECT_EQ(IsOn("MigrateSoundData"), c.migrate) << c.installed;
    }
  }
}

TEST_F(MainGameTest, TheChosenFolderIsRememberedWithItsLauncher) {
  const std::string folder = Path("chosen/");
  Put("chosen/Tales of Emberfal Launcher.app/Contents/MacOS/launcher");
  ASSERT_TRUE(m_rules.SaveInstallPath(ToBackslashPath(folder)));
  // Without this the values could come from memory. The fixture points XDG_CONFIG_HOME into the
  // temporary folder.
  KRegResetForTesting();  // read back from the preference files
  EXPECT_EQ(FindProductInstallPath(kMainGameRegistryKey, "InstallPath", kRegistryMachine),
            ToBackslashPath(folder));
  // GamePath is the launcher bundle inside the chosen folder, again with a closing backslash.
  EXPECT_EQ(FindProductInstallPath(kMainGameRegistryKey, "GamePath", kRegistryMachine),
            ToBackslashPath(folder) + "Tales of Emberfal Launcher.app\\");

  // A folder that is not there stores nothing: the earlier values stand.
  EXPECT_FALSE(m_rules.SaveInstallPath(ToBackslashPath(Path("missing/"))));
  KRegResetForTesting();
  EXPECT_EQ(FindProductInstallPath(kMainGameRegistryKey, "InstallPath", kRegistryMachine),
            ToBackslashPath(folder));
}

TEST_F(MainGameTest, BootstrapArchivesRunFromTheDataFolderToTheDiscs) {
  const std::vector<DataArchiveEntry> archives = m_rules.DataArchives();
  ASSERT_EQ(archives.size(), 38u);
  // Positions are part of the check: Tome 1 is at 5 and Tome 15 at 19, so an entry inserted
  // earlier shifts them.
  EXPECT_EQ(archives[5].pathTemplate, "{BootstrapPath}Installer Tome 1.kvx");
  EXPECT_EQ(archives[19].pathTemplate, "{BootstrapPath}Installer Tome 15.kvx");
  // On discs the tome number runs one ahead of the disc number: disc 1 holds Tome 2 and disc 14
  // holds Tome 15.
  EXPECT_EQ(archives[24].pathTemplate, "{CD1}Installer Tome 2.kvx");
  EXPECT_EQ(archives[37].pathTemplate, "{CD14}Installer Tome 15.kvx");
  EXPECT_EQ(m_rules.DiscVolumeName(0), "Tales of Emberfal Disc 1");
  EXPECT_EQ(m_rules.DiscVolumeName(14), "Tales of Emberfal Disc 15");
  // Indexes start at zero, so 14 is the last disc and 15 answers an empty name.
  EXPECT_EQ(m_rules.DiscVolumeName(15), "");
}

TEST_F(MainGameTest, DatasetWordsChooseOneLevelAndOneLanguage) {
  // Set directly in place of a set-up run: one level, one language and the platform, which the
  // words are then measured against.
  ConditionSet::SetCondition("Install-Expansion2", true);
  ConditionSet::SetCondition("Install-deDE", true);
  ConditionSet::SetCondition("MacOS", true);
  const struct {
    std::vector<std::string> words;
    bool selected;
  } cases[] = {
      {{}, true},
      {{"Expansion2", "deDE"}, true},
      {{"Expansion2", "frFR"}, false},
      {{"Expansion1", "Expansion2"}, false},
      {{"None", "Expansion2"}, true},
      {{"None", "Expansion3"}, false},
      {{"common"}, true},
      {{"AllBoxLevels"}, false},
      {{"MacOS", "common"}, true},
      {{"Windows"}, false},
      {{"expansion2"}, false},  // not a level word: a condition that is not set
  };
  for (const auto& c : cases) {
    // The word list is printed on failure, since the rows have no names.
    EXPECT_EQ(m_rules.IsDatasetSelected(c.words), c.selected) << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace Installer
