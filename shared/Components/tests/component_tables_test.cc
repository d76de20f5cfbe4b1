// The product component tables: each kind's blueprints in their order, and the components of
// the main game and the third game found through the process-wide registry in install trees the
// tests build (bundles, archives written with the archive library, version folders).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/Components/ComponentRegistry.h"
#include "shared/Components/ComponentTables.h"
#include "shared/Components/testing/InstallTreeTest.h"

namespace Version {
namespace {

using Testing::Codes;
using Testing::ComponentXml;
using Testing::Places;
using Testing::Shown;

// The list holds pointers that go away with it, so each blueprint is copied out by value. The
// tests can then index the copies freely, and a kind without a table simply gives an empty vector.
std::vector<ComponentBlueprint> Built(int32_t kind) {
  ComponentBlueprints list;
  BuildProductBlueprints(kind, list);
  std::vector<ComponentBlueprint> copies;
  for (const auto& blueprint : list) copies.push_back(*blueprint);
  return copies;
}

// The records the registry of the kind finds, one process each.
std::string Installed(int32_t kind) {
  // The registry is one instance for the whole process. Dropping it first makes the next Instance
  // call start afresh for this kind and the folders stored by now, which matters because one test
  // calls this twice.
  ComponentRegistry::Destroy();
  std::vector<VersionRecord> records;
  ComponentRegistry::Instance(kind).FindAll(records);
  return Shown(records);
}

// Adds nothing to the base fixture, whose helpers build the bundles, archives and stored folders
// used below.
class ComponentTables : public Testing::InstallTreeTest {};

TEST_F(ComponentTables, EachKindsBlueprintsInOrder) {
  // Kinds without a table, below and above the known ones alike, leave the list empty instead of
  // failing.
  EXPECT_TRUE(Built(kProductNone).empty());
  EXPECT_TRUE(Built(6).empty());
  EXPECT_TRUE(Built(-1).empty());

  const std::vector<ComponentBlueprint> main = Built(kProductMainGame);
  // Three programs with one Game entry and 12 locales each make 39, and the Tool and Orvo entries
  // bring it to 41. This must stop the test on failure, since main[40] is read below.
  ASSERT_EQ(main.size(), 41u);
  // Built in table order: a program's Game entry, then its locales, then the next program. The
  // space closing each group separates it from the next, so the last group runs straight on to
  // Tool/Mac.
  std::string expected;
  for (const char* program : {"Qor", "QorT", "QorB"}) {
    expected += std::string(program) + "/Game";
    for (const char* locale : {"enUS", "enGB", "esMX", "esES", "frFR", "deDE", "ruRU", "ptBR",
                               "ptPT", "koKR", "zhCN", "zhTW"})
      expected += std::string(" ") + program + "/" + locale;
    expected += " ";
  }
  EXPECT_EQ(Codes(main), expected + "Tool/Mac Orvo/Mac");
  // A place is shown as its locator kind number and its path, in the order tried. The same bundle
  // is listed under 4 and then 5, so a bundle without a component file can still be answered by
  // its Info.plist.
  EXPECT_EQ(Places(main[0]), "4 Tales of Emberfal.app; 5 Tales of Emberfal.app");
  // Index 0 is Qor/Game and the locales start at 1, so ptPT, the ninth locale, is at 9. Patch
  // archives come before the locale archive, which lets a patched version win.
  EXPECT_EQ(
      Places(main[9]),
      "6 Data/ptPT/patch-ptPT-2.KVX; 6 Data/ptPT/patch-ptPT.KVX; 6 Data/ptPT/locale-ptPT.KVX");
  EXPECT_EQ(Places(main[39]), "6 Data/tools.KVX; 4 Tales of Emberfal Launcher.app; 4 Launcher.app");
  EXPECT_EQ(Places(main[40]), "8 Tales of Emberfal.app/Contents/Frameworks/Sorvendale.bundle");
  for (const ComponentBlueprint& blueprint : main) {
    for (const auto& locator : blueprint.Locators()) {
      // A cast to a reference throws on a mismatch, so a locator of another type fails the test
      // here too.
      const auto& below = dynamic_cast<const RegistryPathLocator&>(*locator);
      // The user's root is the first choice and the machine's root the alternative; the next test
      // stores a folder under each in turn.
      EXPECT_EQ(below.Value().root, kRegistryRootUser);
      EXPECT_EQ(below.Value().key, "Tales of Emberfal");
      EXPECT_EQ(below.AlternativeRoot(), kRegistryRootMachine);
    }
  }

  const std::vector<ComponentBlueprint> second = Built(kProductSecondGame);
  EXPECT_EQ(Codes(second), "Gm3/Game Tool/Mac Orvo/Mac");
  EXPECT_EQ(Places(second[1]), "4 Grimor III Launcher.app; 4 Launcher.app");
  EXPECT_EQ(Places(second[2]), "8 Grimor III.app/Contents/MacOS/sorvendale.bundle");
  EXPECT_EQ(Codes(Built(kProductClient)), "CLNT/Game");
  EXPECT_EQ(Places(Built(kProductClient)[0]), "4 SorvendaleClient.app");

  // Kinds 2 and 3 run the same builder; without an install there is no bundle blueprint.
  std::string third;
  // Each program gives a 1Plr entry and 14 locales, so two programs give 30 entries before the
  // three shared ones at the end.
  for (const char* program : {"K2", "K2B"}) {
    third += std::string(program) + "/1Plr";
    for (const ProgramCode& locale : GetThirdGameLocales())
      third += std::string(" ") + program + "/" + locale.ToString();
    third += " ";
  }
  third += "Orvo/base Orvo/Mac Tool/Mac";
  EXPECT_EQ(Codes(Built(kProductThirdGame)), third);
  EXPECT_EQ(Codes(Built(kProductThirdGameTest)), third);
  EXPECT_EQ(Places(Built(kProductThirdGame).back()), "6 Support/tools.KVX; 4 Ironspire II.app");

  const std::vector<ProgramCode>& locales = GetThirdGameLocales();
  // The same address twice shows that the list is one shared object, not a copy built for each
  // call.
  EXPECT_EQ(&GetThirdGameLocales(), &locales);
  EXPECT_EQ(locales.size(), 14u);
}

TEST_F(ComponentTables, TheMainGameFoundThroughTheMachineWideFolder) {
  // The full path goes into the stored value and the expected records, while g is the same folder
  // relative to the test's root, as the building helpers take it.
  const std::string game = Folder("Games/Tales of Emberfal");
  const std::string g = "Games/Tales of Emberfal/";
  // No component file in the game bundle: its Info.plist version answers (kind 5).
  PlistBundle(g + "Tales of Emberfal.app", "QuillmarFileVersion", "4.3.0.12340");
  ComponentBundle(g + "Tales of Emberfal.app/Contents/Frameworks/Sorvendale.bundle",
                  ComponentXml("Orvo", "Mac", "2.1.0.0"));
  ComponentArchive(g + "Data/enUS/patch-enUS-2.KVX", ComponentXml("Qor", "enUS", "4.3.0.12340"));
  // ptPT has two of its three places filled. patch-ptPT-2 is absent, so patch-ptPT answers with
  // 4.3.0.12000 and the older 4.0.0.10000 in the locale archive is never reported.
  ComponentArchive(g + "Data/ptPT/patch-ptPT.KVX", ComponentXml("Qor", "ptPT", "4.3.0.12000"));
  ComponentArchive(g + "Data/ptPT/locale-ptPT.KVX", ComponentXml("Qor", "ptPT", "4.0.0.10000"));
  // A file that names the test build's locale is no Qor locale.
  ComponentArchive(g + "Data/frFR/locale-frFR.KVX", ComponentXml("QorT", "frFR", "0.9.0.3"));
  // Two components share this file. The blueprint asks for Tool/Mac, so the Win entry ahead of it
  // must be passed over.
  ComponentArchive(g + "Data/tools.KVX", "<r>" + ComponentXml("Tool", "Win", "1") +
                                             ComponentXml("Tool", "Mac", "3.0.0.1") + "</r>");
  // Data reached through a link out of the install is not read.
  ComponentArchive("Elsewhere/locale-deDE.KVX", ComponentXml("Qor", "deDE", "6.6.6.6"));
  Link(Path("Elsewhere/locale-deDE.KVX"), g + "Data/deDE/locale-deDE.KVX");
  // Only the machine-wide value: the user's root is empty.
  StoreFolder("Tales of Emberfal", "InstallPath", kRegLocalMachine, game);

  // Records follow the blueprint order, one for each component found. The version taken from
  // Info.plist appears as its last part alone, 12340, while component files keep all four parts.
  // deDE is missing because its only archive is the link.
  EXPECT_EQ(Installed(kProductMainGame),
            "Qor/Game/" + game +
                "/Tales of Emberfal.app/12340 | "
                "Qor/enUS/" +
                game +
                "/Data/enUS/patch-enUS-2.KVX/4.3.0.12340 | "
                "Qor/ptPT/" +
                game +
                "/Data/ptPT/patch-ptPT.KVX/4.3.0.12000 | "
                "QorT/frFR/" +
                game +
                "/Data/frFR/locale-frFR.KVX/0.9.0.3 | "
                "Tool/Mac/" +
                game +
                "/Data/tools.KVX/3.0.0.1 | "
                "Orvo/Mac/" +
                game +
                "/Tales of Emberfal.app/Contents/Frameworks/Sorvendale.bundle/"
                "2.1.0.0");

  // A folder stored for the current user comes first.
  const std::string mine = Folder("Mine");
  ComponentBundle("Mine/Tales of Emberfal.app", ComponentXml("Qor", "Game", "4.3.1.12400"));
  StoreFolder("Tales of Emberfal", "InstallPath", 0, mine);
  // Only the game bundle is reported, although the machine-wide folder still holds locales and
  // tools: once the user's folder is there, the other is not used to fill the gaps.
  EXPECT_EQ(Installed(kProductMainGame), "Qor/Game/" + mine + "/Tales of Emberfal.app/4.3.1.12400");
}

TEST_F(ComponentTables, TheThirdGameFoundInItsLatestBuild) {
  const std::string install = Folder("Ironspire II");
  const std::string i = "Ironspire II/";
  // The component files say Kv2, yet the records below carry K2. The two bundles differ in build
  // so that the higher number, 16223, has to win.
  ComponentBundle(i + "Versions/Base16000/Kv2.app", ComponentXml("Kv2", "Mac", "2.0.0.16000"));
  ComponentBundle(i + "Versions/Base16223/Kv2.app", ComponentXml("Kv2", "Mac", "2.0.0.16223"));
  // The archive names its member with backslashes; the record shows it after a # with forward
  // slashes and without the component file's name.
  Archive(i + "Versions/Base16223/patch.Kv2Archive",
          {{"Campaigns\\Flock.Kv2Campaign\\Base.Kv2Data\\QuillmarComponent.xml",
            ComponentXml("Kv2", "1Plr", "2.0.0.16223")}});
  // Gulf is tried before Flock among the campaigns, but every place inside the patch archive comes
  // before the plain folders. Flock's 16223 in the archive therefore beats this 15000.
  ComponentArchive(i + "Campaigns/Gulf.Kv2Campaign/Base.Kv2Data",
                   ComponentXml("Kv2", "1Plr", "2.0.0.15000"));
  ComponentArchive(i + "Mods/Core.Kv2Mod/enUS.Kv2Data", ComponentXml("K2B", "enUS", "2.0.0.15000"));
  ComponentArchive(i + "Sorvendale/Sorvendale.KVX", ComponentXml("Orvo", "base", "1.5.0.0"));
  ComponentBundle(i + "Support/Sorvendale.bundle", ComponentXml("Orvo", "Mac", "1.5.0.1"));
  ComponentArchive(i + "Support/tools.KVX", ComponentXml("Tool", "Mac", "2.0.0.1"));
  // Only the test installation may see this build. It holds no patch archive, so the player data
  // of kind 3 still comes from Versions/Base16223.
  ComponentBundle(i + "Test/Versions/Base16300/Kv2.app", ComponentXml("Kv2", "Mac", "2.1.0.16300"));
  StoreThirdGameFolder(install);

  // Both kinds end with these records, because this tree has no service files under Test/ and the
  // test installation falls back to the plain places.
  const std::string shared = "Orvo/base/" + install + "/Sorvendale/Sorvendale.KVX/1.5.0.0 | " +
                             "Orvo/Mac/" + install + "/Support/Sorvendale.bundle/1.5.0.1 | " +
                             "Tool/Mac/" + install + "/Support/tools.KVX/2.0.0.1";
  EXPECT_EQ(Installed(kProductThirdGame),
            "K2/1Plr/" + install +
                "/Versions/Base16223/patch.Kv2Archive#Campaigns/Flock.Kv2Campaign/Base.Kv2Data/"
                "2.0.0.16223 | "
                "K2/Mac/" +
                install +
                "/Versions/Base16223/Kv2.app/2.0.0.16223 | "
                "K2B/enUS/" +
                install + "/Mods/Core.Kv2Mod/enUS.Kv2Data/2.0.0.15000 | " + shared);
  // The test installation takes its build from Test/Versions.
  EXPECT_EQ(Installed(kProductThirdGameTest),
            "K2/1Plr/" + install +
                "/Versions/Base16223/patch.Kv2Archive#Campaigns/Flock.Kv2Campaign/Base.Kv2Data/"
                "2.0.0.16223 | "
                "K2/Mac/" +
                install +
                "/Test/Versions/Base16300/Kv2.app/2.1.0.16300 | "
                "K2B/enUS/" +
                install + "/Mods/Core.Kv2Mod/enUS.Kv2Data/2.0.0.15000 | " + shared);
}

}  // namespace
}  // namespace Version
