// The third game's places over install trees the tests build: the install folder value and its
// override key, the search for the latest version folder, and the blueprints made of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared/Components/ComponentTables.h"
#include "shared/Components/ThirdGame.h"
#include "shared/Components/testing/InstallTreeTest.h"

namespace Version {
namespace {

using Testing::Places;

class ThirdGame : public Testing::InstallTreeTest {
 protected:
  // Starts from a filled string so that a failed search has to clear it: the answer must be true
  // exactly when the path is not empty.
  std::string LatestBundle(int32_t kind) {
    std::string out = "left over";
    const bool found = FindLatestGameBundle(kind, out);
    EXPECT_EQ(found, !out.empty()) << out;
    return out;
  }
};

TEST_F(ThirdGame, TheLatestVersionFolderThatPassesTheTest) {
  // One install tree and the bundle expected from it. The path is relative to the install folder,
  // and an empty one means that no version folder passes.
  struct Case {
    const char* what;
    int32_t kind;
    std::vector<std::string> withBundle;  // version folders holding Kv2.app
    std::vector<std::string> bare;        // version folders without it
    std::vector<std::string> files;       // plain files
    std::string latest;
  };
  // Builds compare as numbers, so 100 beats 99, which would sort later as text. The answer is
  // written from the number: Base0100 comes back as Base100 and base7 as Base7. 99999999999 does
  // not fit in 32 bits, and leaving it out lets Base3 win. For kind 3, any passing folder in
  // Test/Versions beats a higher build in Versions, as 5 does over 9.
  const Case cases[] = {
      {"the higher number wins",
       2,
       {"Versions/Base100", "Versions/Base99"},
       {},
       {},
       "Versions/Base100/Kv2.app"},
      {"a folder without the bundle does not count",
       2,
       {"Versions/Base99"},
       {"Versions/Base100"},
       {},
       "Versions/Base99/Kv2.app"},
      {"the name is rebuilt from the number",
       2,
       {"Versions/Base0100", "Versions/Base7"},
       {},
       {},
       "Versions/Base100/Kv2.app"},
      {"case is ignored", 2, {"Versions/base7"}, {}, {}, "Versions/Base7/Kv2.app"},
      {"Base alone is build 0", 2, {"Versions/Base"}, {}, {}, "Versions/Base0/Kv2.app"},
      {"other names and plain files are passed over",
       2,
       {"Versions/Base5x", "Versions/XBase6", "Versions/Base-1", "Versions/Base2"},
       {},
       {"Versions/Base5"},
       "Versions/Base2/Kv2.app"},
      {"a number past 32 bits is passed over",
       2,
       {"Versions/Base99999999999", "Versions/Base3"},
       {},
       {},
       "Versions/Base3/Kv2.app"},
      {"the test installation looks in Test/Versions first",
       3,
       {"Test/Versions/Base5", "Versions/Base9"},
       {},
       {},
       "Test/Versions/Base5/Kv2.app"},
      {"then in Versions",
       3,
       {"Versions/Base9"},
       {"Test/Versions/Base10"},
       {},
       "Versions/Base9/Kv2.app"},
      {"the game itself never looks in Test/",
       2,
       {"Test/Versions/Base50", "Versions/Base9"},
       {},
       {},
       "Versions/Base9/Kv2.app"},
      {"none passes", 3, {}, {"Versions/Base1", "Test/Versions/Base2"}, {}, ""},
      {"no version folder", 2, {}, {}, {}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Trees of earlier cases stay on disk, so each case gets a folder of its own; otherwise their
    // builds would join the search.
    const std::string install = "Install" + std::to_string(n++);
    // The bundle is a plain empty folder: the search asks only that it is there, not what it
    // holds.
    for (const std::string& folder : c.withBundle) Folder(install + "/" + folder + "/Kv2.app");
    for (const std::string& folder : c.bare) Folder(install + "/" + folder);
    for (const std::string& file : c.files) File(install + "/" + file, "x");
    // Replaces the folder stored by the case before, which moves the next search to the new tree.
    StoreThirdGameFolder(Folder(install));
    EXPECT_EQ(LatestBundle(c.kind), c.latest);
  }
}

TEST_F(ThirdGame, VersionFoldersOutsideTheInstallAreRefused) {
  const std::string install = Folder("Ironspire II");
  Folder("Elsewhere/Base200/Kv2.app");
  Folder("Ironspire II/Builds/150/Kv2.app");
  Folder("Ironspire II/Versions/Base10/Kv2.app");
  // Build 200 is the highest but leads out of the install, so it must lose even though its bundle
  // exists.
  Link(Path("Elsewhere/Base200"), "Ironspire II/Versions/Base200");
  // The relative target is resolved from the Versions folder and stays inside the install. Being a
  // link is therefore no reason for refusal, and 150 wins over the real folder Base10.
  Link("../Builds/150", "Ironspire II/Versions/Base150");
  StoreThirdGameFolder(install);
  EXPECT_EQ(LatestBundle(2), "Versions/Base150/Kv2.app");

  // A Versions folder that is itself a link out of the install gives nothing.
  const std::string other = Folder("Other");
  Link(Path("Elsewhere"), "Other/Versions");
  StoreThirdGameFolder(other);
  // Base200 with its bundle is reachable through this link, so only the check on where Versions
  // leads keeps the answer empty.
  EXPECT_EQ(LatestBundle(2), "");
}

TEST_F(ThirdGame, TheInstallFolderValueAndItsOverrideKey) {
  const RegistryValueRef value = GetThirdGameRegistryValue();
  EXPECT_EQ(value.root, 2);
  EXPECT_EQ(value.key, "Ironspire II Retail");
  EXPECT_EQ(value.valueName, "InstallPath");

  // As with the bundle search, a failure has to clear what the string held before.
  std::string path = "left over";
  EXPECT_FALSE(ThirdGameDataPath(path));  // nothing stored
  EXPECT_EQ(path, "");
  EXPECT_EQ(LatestBundle(2), "");

  // The two installs hold different builds, 1 and 2, so the bundle found below tells which of the
  // stored folders was read.
  const std::string retail = Folder("Retail");
  const std::string beta = Folder("Beta");
  Folder("Retail/Versions/Base1/Kv2.app");
  Folder("Beta/Versions/Base2/Kv2.app");
  StoreThirdGameFolder(retail);
  StoreFolder("Ironspire II Retail\\Beta", "InstallPath", kRegLocalMachine, beta);
  // Both values live in the file of the first key component.
  EXPECT_TRUE(Exists("config/Shared/Quillmar/com.quillmar.Ironspire II Retail.prefs"));
  // Counts the entries of the folder: one means that the value under the Beta key did not get a
  // file of its own.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("config/Shared/Quillmar")),
                          std::filesystem::directory_iterator()),
            1);

  // Only the install folder is needed for this path; neither tree contains the Mods folder it
  // names.
  ASSERT_TRUE(ThirdGameDataPath(path));
  EXPECT_EQ(path, retail + "/Mods/Core.Kv2Mod/Base.Kv2Data");
  // The name is added below the normal key, and both the data path and the bundle search follow it
  // from the next call on.
  ThirdGameRegistryKey("Beta");
  EXPECT_EQ(GetThirdGameRegistryValue().key, "Ironspire II Retail\\Beta");
  ASSERT_TRUE(ThirdGameDataPath(path));
  EXPECT_EQ(path, beta + "/Mods/Core.Kv2Mod/Base.Kv2Data");
  EXPECT_EQ(LatestBundle(2), "Versions/Base2/Kv2.app");
  // Once switched, a later name changes nothing.
  ThirdGameRegistryKey("PTR");
  EXPECT_EQ(GetThirdGameRegistryValue().key, "Ironspire II Retail\\Beta");

  // The switch is kept for the whole process and the first name stays, so it must be reset before
  // another name can take effect.
  ResetThirdGameForTesting();
  ThirdGameRegistryKey(std::string(100, 'n').c_str());
  // A name of 100 characters is cut rather than refused, and the whole key, its fixed front part
  // included, ends one short of the room.
  EXPECT_EQ(GetThirdGameRegistryValue().key.size(), kThirdGameKeyRoom - 1);
}

TEST_F(ThirdGame, BlueprintsFollowTheLatestBuild) {
  const std::string install = Folder("Ironspire II");
  StoreThirdGameFolder(install);
  const ProgramCode k2 = ProgramCode::FromText("K2");

  // Without version folders: the plain places only, and no bundle blueprint.
  EXPECT_EQ(
      Places(BuildThirdGamePlayerBlueprint(2, k2)),
      "6 Campaigns/Gulf.Kv2Campaign/Base.Kv2Data; 6 Campaigns/Flock.Kv2Campaign/Base.Kv2Data; "
      "6 Campaigns/Crest.Kv2Campaign/Base.Kv2Data; 6 Campaigns/Core.Kv2Campaign/Base.Kv2Data");
  // Filled with another program's code so that the failed search below can be seen to leave the
  // blueprint as it was.
  ComponentBlueprint bundle(ProgramCode::FromText("Old"), ProgramCode::FromText("Old"));
  EXPECT_FALSE(FindThirdGameBundleBlueprint(2, k2, bundle));
  EXPECT_EQ(bundle.Program(), ProgramCode::FromText("Old"));

  // Three builds each hold one different item: 12 the common patch archive, 13 the bundle and 14
  // the deDE patch. Each search must settle on the latest build that has its own item, not on the
  // latest build overall.
  File("Ironspire II/Versions/Base12/patch.Kv2Archive", "x");
  File("Ironspire II/Versions/Base14/patch-deDE.Kv2Archive", "x");
  Folder("Ironspire II/Versions/Base13/Kv2.app");
  // Built again because the version folders are looked up while the blueprint is made; one made
  // earlier would still list the plain places alone.
  const ComponentBlueprint player = BuildThirdGamePlayerBlueprint(2, k2);
  EXPECT_EQ(player.Component(), ProgramCode::FromText("1Plr"));
  // With a patch archive the four campaigns are listed twice, first inside the archive and then as
  // plain files, which gives eight places.
  EXPECT_EQ(
      Places(player),
      "6 Versions/Base12/patch.Kv2Archive#Campaigns/Gulf.Kv2Campaign/Base.Kv2Data; "
      "6 Versions/Base12/patch.Kv2Archive#Campaigns/Flock.Kv2Campaign/Base.Kv2Data; "
      "6 Versions/Base12/patch.Kv2Archive#Campaigns/Crest.Kv2Campaign/Base.Kv2Data; "
      "6 Versions/Base12/patch.Kv2Archive#Campaigns/Core.Kv2Campaign/Base.Kv2Data; "
      "6 Campaigns/Gulf.Kv2Campaign/Base.Kv2Data; 6 Campaigns/Flock.Kv2Campaign/Base.Kv2Data; "
      "6 Campaigns/Crest.Kv2Campaign/Base.Kv2Data; 6 Campaigns/Core.Kv2Campaign/Base.Kv2Data");
  // The same blueprint that kept its old codes above is now overwritten with the bundle's.
  ASSERT_TRUE(FindThirdGameBundleBlueprint(2, k2, bundle));
  EXPECT_EQ(Testing::Codes({bundle}), "K2/Mac");
  EXPECT_EQ(Places(bundle), "4 Versions/Base13/Kv2.app");

  ComponentBlueprints locales;
  AddThirdGameLocaleBlueprints(2, k2, locales);
  // Stops the test here if the list is short, because entries 0 and 6 are read below.
  ASSERT_EQ(locales.size(), 14u);
  std::vector<ComponentBlueprint> copies;
  for (const auto& locale : locales) copies.push_back(*locale);
  EXPECT_EQ(
      Testing::Codes(copies),
      "K2/enUS K2/enGB K2/esMX K2/ptBR K2/esES K2/frFR K2/deDE K2/itIT K2/jaJP K2/plPL K2/ruRU "
      "K2/koKR K2/zhCN K2/zhTW");
  // No build holds a patch archive for enUS, and the common one in Base12 is not used for locales,
  // so only the plain place remains.
  EXPECT_EQ(Places(*locales[0]), "6 Mods/Core.Kv2Mod/enUS.Kv2Data");
  // Entry 6 is deDE, the one locale with a patch archive, and its place in build 14 goes ahead of
  // the plain one.
  EXPECT_EQ(Places(*locales[6]),
            "6 Versions/Base14/patch-deDE.Kv2Archive#Mods/Core.Kv2Mod/deDE.Kv2Data; "
            "6 Mods/Core.Kv2Mod/deDE.Kv2Data");

  EXPECT_EQ(Places(BuildThirdGameServiceArchiveBlueprint(2)),
            "6 Sorvendale/Sorvendale-patch.KVX; 6 Sorvendale/Sorvendale.KVX");
  // The test installation puts its own patch archive in front and keeps the ordinary places after
  // it. There is no Test/ place for the unpatched archive.
  EXPECT_EQ(Places(BuildThirdGameServiceArchiveBlueprint(3)),
            "6 Test/Sorvendale/Sorvendale-patch.KVX; 6 Sorvendale/Sorvendale-patch.KVX; "
            "6 Sorvendale/Sorvendale.KVX");
  // The bundle is tried through two kinds of locator at one path before the next path is taken up;
  // for kind 3 the pair under Test/ comes first.
  EXPECT_EQ(Places(BuildThirdGameServiceBundleBlueprint(2)),
            "8 Support/Sorvendale.bundle; 9 Support/Sorvendale.bundle");
  EXPECT_EQ(Places(BuildThirdGameServiceBundleBlueprint(3)),
            "8 Test/Support/Sorvendale.bundle; 9 Test/Support/Sorvendale.bundle; "
            "8 Support/Sorvendale.bundle; 9 Support/Sorvendale.bundle");
  // Every locator reads the install folder value, with no alternative root.
  for (const auto& locator : player.Locators()) {
    // The cast throws for any other locator type. Unlike the main game's locators, these have no
    // second root to fall back on.
    const auto& below = dynamic_cast<const RegistryPathLocator&>(*locator);
    EXPECT_EQ(below.Value().key, "Ironspire II Retail");
    EXPECT_EQ(below.AlternativeRoot(), kNoAlternativeRoot);
  }
}

}  // namespace
}  // namespace Version
