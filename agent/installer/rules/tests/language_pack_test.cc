// The main game language pack's rules on game folders made per test.
#include <gtest/gtest.h>

#include "agent/installer/rules/MainGameLanguagePack.h"
#include "agent/installer/rules/MainGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/PathHelpers.h"

namespace Installer {
namespace {

// Runs the language pack's rules against a small game tree and reads the outcome from conditions
// and script symbols. Game() writes the bundle and one archive per locale, then registers the
// folder, which is how the rules find it. CheckVersion decides whether the pack may be installed,
// and SetupProduct works out the existing language, the levels and the cinematics. The pack's own
// language is frFR unless a test redefines ProductLocaleCode.
class LanguagePackTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    GetProductData().Define("BaseInstallRegistryKey", "Tales of Emberfal\\InstallPath");
    GetProductData().Define("ProductLocaleCode", "frFR");
    GetPageLocalization().Define("TalesOfEmberfalNotInstalled", "Install the game first.");
    GetPageLocalization().Define("AlreadyInstalled", "Already there.");
  }
  // A game folder with locale archives, registered machine-wide.
  void Game(std::initializer_list<const char*> locales) {
    Bundle(std::string("game/") + kMainGameBundle, "3.3.0.1");
    for (const char* locale : locales) {
      Put(std::string("game/Data/") + locale + "/locale-" + locale + ".KVX");
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(
        KRegSaveAlias(kMainGameRegistryKey, "InstallPath", kRegistryMachine, Path("game").c_str()));
  }

  QorLPProductSpecific m_rules;
};

TEST_F(LanguagePackTest, TheCheckNeedsTheGameWithoutThePacksLanguage) {
  EXPECT_EQ(m_rules.CheckVersion(0).Message(), "Install the game first.");
  Game({"enUS"});
  EXPECT_TRUE(m_rules.CheckVersion(0).IsOk());
  // The game holds enUS, so naming enUS as the pack's language turns the same folder from accepted
  // to refused.
  GetProductData().Define("ProductLocaleCode", "enUS");
  const InstallerStatus status = m_rules.CheckVersion(0);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.Message(), "Already there.");
}

TEST_F(LanguagePackTest, TheFirstInstalledLanguageOfTheFixedOrderIsTheExistingOne) {
  const struct {
    std::initializer_list<const char*> installed;
    std::vector<std::string> selected;
    const char* existing;  // "" for none found
    // True when the existing language is not among the selected ones, or when none is found: deDE
    // with frFR selected is wrong, while koKR alone finds nothing and is wrong even though it is
    // selected.
    bool wrongLocale;
  } cases[] = {
      {{"deDE"}, {"frFR"}, "deDE", true},
      {{"deDE"}, {"frFR", "deDE"}, "deDE", false},
      {{"deDE"}, {}, "deDE", false},  // nothing selected: every language is
      {{"frFR", "enGB"}, {"enGB"}, "enGB", false},
      {{"koKR"}, {"koKR"}, "", true},
  };
  for (const auto& c : cases) {
    // Rows share one temporary folder, so archives of the row before must go or they would count
    // as installed.
    std::filesystem::remove_all(Path("game"));
    // Reset also empties what SetUp defined, so the product data is defined again and the
    // selection is set only afterwards.
    Reset();
    GetProductData().Define("BaseInstallRegistryKey", "Tales of Emberfal\\InstallPath");
    GetProductData().Define("ProductLocaleCode", "frFR");
    Game(c.installed);
    GetInstallerState().selectedLanguages = c.selected;
    ASSERT_TRUE(m_rules.SetupProduct().IsOk());
    const std::string existing = c.existing;
    // When no language is found the symbol is left undefined, not defined as empty text.
    EXPECT_EQ(GetScriptSymbols().HasSymbol("ExistingLocaleCode"), !existing.empty()) << existing;
    if (!existing.empty()) {
      EXPECT_EQ(GetScriptSymbols().Expand("{ExistingLocaleCode}"), existing);
      EXPECT_TRUE(IsOn(("has-" + existing).c_str()));
    }
    EXPECT_FALSE(IsOn("has-frFR"));
    EXPECT_FALSE(IsOn("has-koKR"));
    EXPECT_EQ(IsOn("QorWrongLocale"), c.wrongLocale) << existing;
    // Comes from the pack's own language, not from the selection: it is on in the enGB and koKR
    // rows too.
    EXPECT_TRUE(IsOn("Install-frFR"));
  }
}

TEST_F(LanguagePackTest, TheLevelsToInstallStopAtTheHighestInstalled) {
  Game({"enUS"});
  Put("game/Data/expansion.KVX");
  Put("game/Data/expansion2.KVX");
  // The films lie under enUS, the language the game has, not under the pack's frFR.
  const std::string cinematics = "game/Data/enUS/Interface/Cinematics/";
  for (const char* name : {"Expansion2Intro_800.avi", "Expansion2Second_800.avi",
                           "Expansion2Intro_1280.avi", "Expansion2Second_1280.avi"}) {
    Put(cinematics + name);
  }
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("Expansion2-Installed"));
  EXPECT_FALSE(IsOn("Expansion3-Installed"));
  EXPECT_FALSE(IsOn("Install-Expansion4"));
  EXPECT_FALSE(IsOn("Install-Expansion3"));
  for (const char* on :
       {"Install-Expansion2", "Install-Expansion1", "Install-Classic", "ThornreachMoviesInstalled",
        "1280ResThornreachMoviesInstalled", "LowResThornreachMoviesInstalled"}) {
    EXPECT_TRUE(IsOn(on)) << on;
  }
  // Only the 800 and 1280 pairs exist. They switch on the LowRes and 1280Res conditions, and the
  // missing 1024 pair leaves this one off.
  EXPECT_FALSE(IsOn("HighResThornreachMoviesInstalled"));
}

TEST_F(LanguagePackTest, ASecondSetUpClearsNothingTheFirstSet) {
  Game({"deDE"});
  GetInstallerState().selectedLanguages = {"frFR"};
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  // With the archive gone the second run cannot find deDE, so has-deDE can only remain from the
  // first. Conditions add up over calls, and a caller that wants a fresh answer has to clear them.
  std::filesystem::remove(Path("game/Data/deDE/locale-deDE.KVX"));
  GetInstallerState().selectedLanguages = {"deDE"};
  ASSERT_TRUE(m_rules.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("has-deDE"));
  EXPECT_TRUE(IsOn("QorWrongLocale"));
}

}  // namespace
}  // namespace Installer
