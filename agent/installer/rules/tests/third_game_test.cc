// The third game's rules and its language pack's, on install folders made per test.
#include <gtest/gtest.h>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/rules/ThirdGameFiles.h"
#include "agent/installer/rules/ThirdGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

constexpr const char* kKey = "Ironspire II Retail";

// Each test builds an install folder from empty data files and registry values, lets the rules
// look at it, and then reads the conditions they set.
class ThirdGameTest : public Testing::RulesTest {
 protected:
  // The value names the path (made as a folder when missing).
  void Register(const char* value, const std::string& path) {
    std::filesystem::create_directories(path);
    ASSERT_TRUE(KRegSaveAlias(kKey, value, kRegistryMachine, path.c_str()));
  }
  // A chapter counts as installed only with both files, so passing false for the campaign makes a
  // half-present one.
  void Chapter(const std::string& name, bool campaign) {
    Put("game/Mods/" + name + ".Kv2Mod/Base.Kv2Data");
    if (campaign) Put("game/Campaigns/" + name + ".Kv2Campaign/Base.Kv2Data");
  }
};

// With no registry value and no install path there is nothing to find, so all three chapters are
// due. The product's locale and the selected languages add up: deDE from the product data, enUS
// and frFR from the selection.
TEST_F(ThirdGameTest, NothingFoundIsACleanInstallOfEveryChapter) {
  GetProductData().Define("ProductLocaleCode", "deDE");
  GetInstallerState().selectedLanguages = {"enUS", "frFR"};
  Kv2ProductSpecific rules;
  ASSERT_TRUE(rules.SetupProduct().IsOk());
  for (const char* on : {"CleanInstall", "Install-Crest", "Install-Flock", "Install-Gulf",
                         "Multi-Installed", "Install-deDE", "Install-enUS", "Install-frFR"}) {
    EXPECT_TRUE(IsOn(on)) << on;
  }
  for (const char* off : {"Installed", "UpgradeInstall", "SlimInstall"}) {
    EXPECT_FALSE(IsOn(off)) << off;
  }
}

TEST_F(ThirdGameTest, AnInstalledGameIsFoundThroughItsRegistryValue) {
  Chapter("Crest", true);
  Chapter("Flock", false);  // mod data without its campaign: not installed
  Chapter("Gulf", true);
  Put("game/Mods/Core.Kv2Mod/Base.Kv2Data");
  Register("InstallPath", Path("game"));
  GetProductDefs().Define("ProductTypeCode", "K2");
  Kv2ProductSpecific rules;
  ASSERT_TRUE(rules.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("Installed"));
  // Flock is due because its campaign is missing, even though its mod data is there. Gulf is
  // complete and so isn't installed again.
  EXPECT_TRUE(IsOn("Install-Flock"));
  EXPECT_FALSE(IsOn("Install-Gulf"));
  EXPECT_TRUE(IsOn("UpgradeInstall"));
  EXPECT_FALSE(IsOn("CleanInstall"));

  // The folder is unchanged, yet Installed goes off: what counts as installed depends on the
  // product code. It also shows that a second SetupProduct must replace the conditions of the
  // first and not add to them.
  GetProductDefs().Define("ProductTypeCode", "KXA");
  ASSERT_TRUE(rules.SetupProduct().IsOk());
  EXPECT_FALSE(IsOn("Installed"));
}

// No registry value is set here, so the game can only be found through the script symbol. For
// "KXB" the Gulf chapter alone is enough for Installed.
TEST_F(ThirdGameTest, AnOriginalInstallPathStandsInForAMissingRegistryValue) {
  Chapter("Gulf", true);
  GetScriptSymbols().Define("OriginalInstallPath", ToBackslashPath(Path("game")));
  GetProductDefs().Define("ProductTypeCode", "KXB");
  Kv2ProductSpecific rules;
  ASSERT_TRUE(rules.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("Installed"));
  EXPECT_FALSE(IsOn("Install-Gulf"));
}

// Only rule 2 is ever changed, to 3, and not for paths with a Support folder or an app bundle in
// them; the bundle's extension matches in any case. Rules 0, 1 and 3 come back as they were. The
// language pack leaves even 2 alone.
TEST_F(ThirdGameTest, AReplaceOverlaysFoldersOutsideBundlesAndSupportFolders) {
  Kv2ProductSpecific rules;
  const struct {
    int32_t rule;
    const char* path;
    int32_t answer;
  } cases[] = {
      {2, "\\Games\\Ironspire II\\Mods\\", 3},
      {2, "\\Games\\Ironspire II\\Support\\Logs\\", 2},
      {2, "\\Games\\Ironspire II\\Kv2.APP\\Contents\\", 2},
      {1, "\\Games\\Ironspire II\\Mods\\", 1},
      {0, "\\Games\\", 0},
      {3, "\\Games\\", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules.ConflictRuleForPath(c.rule, c.path), c.answer) << c.rule << " " << c.path;
  }
  Kv2LPProductSpecific pack;
  EXPECT_EQ(pack.ConflictRuleForPath(2, "\\Games\\"), 2);
}

// Chapter and language words must both be satisfied: Flock with enUS passes, Flock with deDE fails
// since Install-deDE is off. A chapter that is on doesn't make up for another that is off, as
// Crest with Flock shows, whereas None holds nothing back. An empty list is selected.
TEST_F(ThirdGameTest, DatasetWordsChooseOneChapterAndOneLanguage) {
  ConditionSet::SetCondition("Install-Flock", true);
  ConditionSet::SetCondition("Install-enUS", true);
  ConditionSet::SetCondition("crest", true);
  const struct {
    std::vector<std::string> words;
    bool selected;
  } cases[] = {
      {{}, true},
      {{"Flock", "enUS"}, true},
      {{"Flock", "deDE"}, false},
      {{"Crest", "Flock"}, false},
      {{"None", "Flock"}, true},
      {{"Gulf"}, false},
      {{"Common", "crest"}, true},  // lower case: a condition, not the chapter
      {{"AllBoxLevels"}, false},
  };
  Kv2ProductSpecific rules;
  for (const auto& c : cases) {
    EXPECT_EQ(rules.IsDatasetSelected(c.words), c.selected) << ::testing::PrintToString(c.words);
  }
  Kv2LPProductSpecific pack;
  // The pack accepts Gulf although Install-Gulf was never set, so it doesn't apply the game's
  // chapter test.
  EXPECT_TRUE(pack.IsDatasetSelected({"Gulf"}));
}

TEST_F(ThirdGameTest, ThePackRefusesAGameWhoseMajorVersionIsNotOne) {
  GetLocalizationTable().Define("LanguagePackVersionError", "Needs version 1, found %s.");
  Kv2LPProductSpecific pack;
  EXPECT_TRUE(pack.CheckVersion(0).IsOk());  // no game at all
  Register("InstallPath", Path("game"));
  const struct {
    const char* version;  // "" for a bundle whose version cannot be read
    const char* message;
  } cases[] = {{"1.5.2.1000", ""},
               {"2.0.0.1", "Needs version 1, found 2.0.0.1."},
               {"", "Needs version 1, found -1.-1.-1.-1."}};
  for (const auto& c : cases) {
    // Removes the previous case's bundle. Otherwise its Info.plist would still be there for the
    // case that needs a bundle without a version.
    std::filesystem::remove_all(Path("game/Versions"));
    const std::string bundle = "game/Versions/Base16223/Kv2.app";
    if (*c.version != '\0') {
      Bundle(bundle, c.version);
    } else {
      // Puts a program file into the bundle but no Info.plist, so the bundle exists while its
      // version can't be read.
      Put(bundle + "/Contents/MacOS/Kv2");
    }
    Register("GamePath", Path(bundle));
    const InstallerStatus status = pack.CheckVersion(0);
    EXPECT_EQ(status.Message(), c.message) << c.version;
    EXPECT_EQ(status.Code(), *c.message != '\0' ? kStatusError : kStatusOk) << c.version;
    EXPECT_EQ(status.DetailCode(), kDetailNone);
  }
}

// Has_ conditions follow the data found on disk: jaJP has an archive with a component record and
// enUS has none. Install-jaJP comes from the locale in the product data, so it is on even though
// that locale is already present.
TEST_F(ThirdGameTest, ThePackMarksTheLocalesFoundInstalled) {
  Register("InstallPath", Path("game"));
  // The locale's data carries its component record, as the game's archives do.
  std::filesystem::create_directories(Path("game/Mods/Core.Kv2Mod"));
  ASSERT_TRUE(Testing::WriteArchive(
      Path("game/Mods/Core.Kv2Mod/jaJP.Kv2Data"),
      {{"QuillmarComponent.xml",
        {"<component><product>Kv2</product><name>jaJP</name><version>1.0.0.1</version>"
         "</component>"}}}));
  Bundle("game/Versions/Base16223/Kv2.app", "1.0.0.1");
  Register("GamePath", Path("game/Versions/Base16223/Kv2.app"));
  GetProductData().Define("ProductLocaleCode", "jaJP");
  Kv2LPProductSpecific pack;
  ASSERT_TRUE(pack.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("Installed"));
  EXPECT_TRUE(IsOn("Install-Crest"));
  EXPECT_TRUE(IsOn("Install-jaJP"));
  EXPECT_TRUE(IsOn("Has_jaJP"));
  EXPECT_FALSE(IsOn("Has_enUS"));
}

}  // namespace
}  // namespace Installer
