// Locators, blueprints and the component registry over install trees the tests build: the three
// kinds of place, paths kept inside their folder, the blueprint's search and copies, and the
// process-wide registry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessInfo.h"
#include "shared/Components/ComponentBlueprint.h"
#include "shared/Components/ComponentLocator.h"
#include "shared/Components/ComponentRecords.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Components/LocatorPath.h"
#include "shared/Components/testing/InstallTreeTest.h"

namespace Version {
namespace {

using Testing::ComponentXml;
using Testing::Shown;

constexpr const char* kKey = "Tales of Emberfal";
constexpr const char* kValue = "InstallPath";

ProgramCode Code(const char* text) {
  return ProgramCode::FromText(text);
}

class Locators : public Testing::InstallTreeTest {
 protected:
  std::unique_ptr<RegistryPathLocator> Below(const std::string& relative, int32_t kind = 4,
                                             int32_t alternativeRoot = kNoAlternativeRoot) {
    return std::make_unique<RegistryPathLocator>(RegistryValueRef(kRegistryRootUser, kKey, kValue),
                                                 alternativeRoot, relative, kind, 0);
  }
  std::string PathOf(const ComponentLocator& locator) {
    std::string path = "left over";
    const bool found = locator.GetPath(path);
    EXPECT_EQ(found, !path.empty()) << path;
    return found ? path : "<none>";
  }
};

TEST_F(Locators, RegistryPathsStayInsideTheStoredFolder) {
  const std::string game = Folder("Games/Emberfal");
  Folder("Games/Emberfal/Data/enUS");
  Folder("Elsewhere/Data");
  Link(Path("Games/Emberfal/Data"), "Games/Emberfal/Current");    // a link inside the tree
  Link(Path("Elsewhere/Data"), "Games/Emberfal/Out");             // a link out of it
  Link("../../../Elsewhere", "Games/Emberfal/Data/Up");           // a relative link out
  Link(Path("Elsewhere/Data"), "Games/Emberfal/Data/y.KVX#Sub");  // a whole name with a '#'

  StoreFolder(kKey, kValue, 0, game);

  struct Case {
    const char* relative;
    int32_t kind;
    std::string path;  // "" when refused
  };
  const Case cases[] = {
      {"Tales of Emberfal.app", 4, game + "/Tales of Emberfal.app"},  // need not exist
      {"Data\\enUS\\locale-enUS.KVX", 6, game + "/Data/enUS/locale-enUS.KVX"},
      {"Data/x.KVX#Sub/Deeper", 6, game + "/Data/x.KVX#Sub/Deeper"},  // a folder in the archive
      {"Current/enUS", 4, game + "/Current/enUS"},
      {"Data/..x/a..b", 4, game + "/Data/..x/a..b"},
      {"", 4, game + "/"},
      {"../Emberfal/x", 4, ""},
      {"Data/../../x", 4, ""},
      {"Data\\..\\..\\x", 4, ""},
      {"/etc/passwd", 4, ""},
      {"\\etc", 4, ""},
      {"Out/secret", 4, ""},
      {"Out", 4, ""},
      {"Data/Up/Data", 4, ""},
      {"Data/x.KVX#../../Sub", 6, ""},
      {"Data/x#/../../../x", 4, ""},  // '#' is a plain character for the other kinds
      {"Out#Sub", 6, ""},
      {"Data/y.KVX#Sub", 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(PathOf(*Below(c.relative, c.kind)), c.path.empty() ? "<none>" : c.path);
  }
  // A joined path past the limit is refused, never cut.
  EXPECT_EQ(PathOf(*Below(std::string(kMaxLocatorPath, 'a'))), "<none>");

  // Through the reader: a component behind a link out of the tree is not read.
  ComponentBundle("Elsewhere/Data/Odd.app", ComponentXml("Qor", "Game", "6.6.6.6"));
  std::vector<VersionRecord> records;
  EXPECT_FALSE(Below("Out/Odd.app")->Locate(records));
  EXPECT_TRUE(records.empty());
}

TEST_F(Locators, RootsAndTheAlternativeRoot) {
  const std::string user = Folder("User/Emberfal");
  const std::string machine = Folder("Machine/Emberfal");
  const std::string other = Folder("Other");
  auto below = [&](int32_t root, int32_t alternative) {
    return RegistryPathLocator(RegistryValueRef(root, kKey, kValue), alternative, "Game.app", 4, 0);
  };
  // Only the machine-wide value: the user's root is empty, the alternative root answers.
  StoreFolder(kKey, kValue, kRegLocalMachine, machine);
  EXPECT_EQ(PathOf(below(1, 2)), machine + "/Game.app");
  EXPECT_EQ(PathOf(below(1, kNoAlternativeRoot)), "<none>");
  EXPECT_EQ(PathOf(below(2, kNoAlternativeRoot)), machine + "/Game.app");
  // Both: the reference's own root wins.
  StoreFolder(kKey, kValue, 0, user);
  EXPECT_EQ(PathOf(below(1, 2)), user + "/Game.app");
  EXPECT_EQ(PathOf(below(2, 1)), machine + "/Game.app");
  // Roots other than 1 and 2 read nothing.
  EXPECT_EQ(PathOf(below(3, kNoAlternativeRoot)), "<none>");
  EXPECT_EQ(PathOf(below(0, 2)), machine + "/Game.app");
  // A value that is not an alias, or an alias whose folder is gone, gives no folder.
  ASSERT_TRUE(KRegSaveString("Corvane", kValue, 0, other.c_str()));
  RegistryPathLocator text(RegistryValueRef(1, "Corvane", kValue), "x", 4, 0);
  EXPECT_EQ(PathOf(text), "<none>");
  StoreFolder("Grimor III", kValue, 0, other);
  ASSERT_EQ(rmdir(other.c_str()), 0);
  EXPECT_EQ(PathOf(RegistryPathLocator(RegistryValueRef(1, "Grimor III", kValue), "x", 4, 0)),
            "<none>");
  // Slashes of the key are the registry's backslashes.
  EXPECT_EQ(RegistryValueRef(2, "Ironspire II Retail/Beta", kValue).key,
            "Ironspire II Retail\\Beta");
}

TEST_F(Locators, ProcessAndAbsolutePaths) {
  Quillmar::Platform::SetExecutablePathForTesting(Path("Apps/Tool.app/Contents/MacOS/Tool"));
  const std::string tools =
      Archive("Apps/Data/tools.KVX", {{"QuillmarComponent.xml", ComponentXml("Tool", "Mac", "3")}});
  ProcessPathLocator beside("Data/tools.KVX", kLocatorArchiveFile, 0);
  EXPECT_EQ(PathOf(beside), tools);
  std::vector<VersionRecord> records;
  EXPECT_TRUE(beside.Locate(records));
  EXPECT_EQ(Shown(records), "Tool/Mac/" + tools + "/3");
  EXPECT_EQ(PathOf(ProcessPathLocator("Data/tools.KVX#Sub", kLocatorArchiveFile, 0)),
            tools + "#Sub");
  EXPECT_EQ(PathOf(ProcessPathLocator("Data/missing.KVX", kLocatorArchiveFile, 0)), "<none>");
  EXPECT_EQ(PathOf(ProcessPathLocator("../Apps/Data/tools.KVX", kLocatorArchiveFile, 0)), "<none>");
  Quillmar::Platform::SetExecutablePathForTesting("");

  AbsolutePathLocator fixed(tools, kLocatorArchiveFile, 7);
  EXPECT_EQ(PathOf(fixed), tools);
  EXPECT_TRUE(fixed.Locate(records));
  EXPECT_EQ(Shown(records), "Tool/Mac/" + tools + "/3");
  // A copy is of the same class with the same fields.
  const std::unique_ptr<ComponentLocator> copy = fixed.Clone();
  ASSERT_NE(dynamic_cast<AbsolutePathLocator*>(copy.get()), nullptr);
  EXPECT_EQ(PathOf(*copy), tools);
  EXPECT_EQ(copy->Kind(), kLocatorArchiveFile);
  EXPECT_EQ(copy->Flags(), 7);
  // Kinds that read nothing give false and an empty list, wherever they look.
  for (int32_t kind : {0, 2, 3, 7, 11}) {
    records.emplace_back(Code("Old"), Code("Old"), "", "");
    EXPECT_FALSE(AbsolutePathLocator(tools, kind, 0).Locate(records)) << kind;
    EXPECT_TRUE(records.empty());
  }
  ComponentLocator nowhere(5, 0);
  EXPECT_EQ(PathOf(nowhere), "<none>");
  EXPECT_FALSE(ComponentLocator(kLocatorUnusable, 0).IsUsable());
}

TEST_F(Locators, BlueprintsTryTheirLocatorsInOrder) {
  const std::string game = Folder("Games/Emberfal");
  StoreFolder(kKey, kValue, 0, game);
  ComponentBundle("Games/Emberfal/Other.app",
                  ComponentXml("Qor", "enUS", "1") + ComponentXml("QorT", "Game", "2"));
  ComponentBundle("Games/Emberfal/Game.app", "<r>" + ComponentXml("Qor", "Gam", "3") +
                                                 ComponentXml("Qor", "Game", "4") +
                                                 ComponentXml("Qor", "Game", "5") + "</r>");

  // A null and a kind-1 locator are not held.
  ComponentBlueprint blueprint(Code("Qor"), Code("Game"), nullptr, Below("Missing.app"),
                               std::make_unique<ComponentLocator>(kLocatorUnusable, 0),
                               Below("Other.app"), Below("Game.app"));
  EXPECT_EQ(Testing::Places(blueprint), "4 Missing.app; 4 Other.app; 4 Game.app");
  // A locator whose records name other components does not stop the search; the first record
  // with both codes wins.
  std::optional<VersionRecord> found;
  ASSERT_TRUE(blueprint.FindInstalled(&found));
  EXPECT_EQ(Shown({*found}), "Qor/Game/" + game + "/Game.app/4");

  blueprint.AddLocatorFront(Below("Front.app"));
  blueprint.AddLocator(nullptr);
  blueprint.AddLocator(std::make_unique<ComponentLocator>(kLocatorUnusable, 0));
  EXPECT_EQ(Testing::Places(blueprint), "4 Front.app; 4 Missing.app; 4 Other.app; 4 Game.app");

  // Copies clone the locators: they share none.
  ComponentBlueprint copy(blueprint);
  ComponentBlueprint assigned(Code("Gm3"), Code("Game"), Below("Grimor III.app"));
  assigned = blueprint;
  assigned = assigned;
  for (const ComponentBlueprint* other : {&copy, &assigned}) {
    EXPECT_EQ(other->Program(), Code("Qor"));
    EXPECT_EQ(Testing::Places(*other), Testing::Places(blueprint));
    for (size_t i = 0; i < blueprint.Locators().size(); ++i)
      EXPECT_NE(other->Locators()[i].get(), blueprint.Locators()[i].get());
  }

  ComponentBlueprint absent(Code("QorB"), Code("Game"), Below("Other.app"), Below("Game.app"));
  std::optional<VersionRecord> untouched;
  EXPECT_FALSE(absent.FindInstalled(&untouched));
  EXPECT_FALSE(untouched.has_value());
}

TEST_F(Locators, TheProcessWideRegistry) {
  const std::string game = Folder("Games/Emberfal");
  StoreFolder(kKey, kValue, 0, game);
  ComponentBundle("Games/Emberfal/Tales of Emberfal.app", ComponentXml("Qor", "Game", "1.0.0.9"));
  ComponentArchive("Games/Emberfal/Data/deDE/locale-deDE.KVX",
                   ComponentXml("Qor", "deDE", "1.0.0.7"));

  ComponentRegistry& registry = ComponentRegistry::Instance(1);
  EXPECT_EQ(&ComponentRegistry::Instance(4), &registry);  // the first kind stays
  EXPECT_EQ(registry.ProductKind(), 1);
  EXPECT_STREQ(registry.ProgramCodeName(), "Qor");

  std::optional<VersionRecord> found;
  ASSERT_TRUE(registry.Find(Code("Qor"), Code("deDE"), &found));
  EXPECT_EQ(found->version, "1.0.0.7");
  EXPECT_TRUE(registry.IsInstalled(Code("Qor"), Code("Game")));
  EXPECT_FALSE(registry.IsInstalled(Code("QorT"), Code("Game")));
  EXPECT_FALSE(registry.IsInstalled(Code("K2"), Code("Game")));  // no such blueprint

  std::vector<VersionRecord> records;
  ASSERT_TRUE(registry.FindAll(records));
  EXPECT_EQ(Shown(records), "Qor/Game/" + game + "/Tales of Emberfal.app/1.0.0.9 | Qor/deDE/" +
                                game + "/Data/deDE/locale-deDE.KVX/1.0.0.7");

  // An added blueprint is searched after the table's; a rebuild drops it again.
  ComponentBundle("Games/Emberfal/Extra.app", ComponentXml("Qor", "Xtra", "2"));
  ComponentBlueprint extra(Code("Qor"), Code("Xtra"), Below("Extra.app"));
  ASSERT_TRUE(registry.Add(extra));
  EXPECT_TRUE(registry.IsInstalled(Code("Qor"), Code("Xtra")));
  EXPECT_TRUE(registry.FindInstalled(extra, &found));
  registry.Rebuild();
  EXPECT_FALSE(registry.IsInstalled(Code("Qor"), Code("Xtra")));
  EXPECT_EQ(registry.Blueprints().size(), 41u);

  // A list of the caller's: the records come in its order.
  EXPECT_TRUE(registry.FindAll(
      {extra, ComponentBlueprint(Code("Qor"), Code("Game"), Below("Tales of Emberfal.app"))},
      records));
  EXPECT_EQ(Shown(records), "Qor/Xtra/" + game + "/Extra.app/2 | Qor/Game/" + game +
                                "/Tales of Emberfal.app/1.0.0.9");
  EXPECT_FALSE(registry.FindAll({}, records));
  EXPECT_TRUE(records.empty());

  // Threads search side by side while another rebuilds.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&registry, i] {
      std::vector<VersionRecord> mine;
      for (int round = 0; round < 3; ++round) {
        if (i == 0)
          registry.Rebuild();
        else
          EXPECT_EQ(registry.FindAll(mine) ? mine.size() : 0u, 2u);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  ComponentRegistry::Destroy();
  EXPECT_EQ(ComponentRegistry::Instance(4).ProductKind(), 4);
  EXPECT_EQ(ComponentRegistry::Instance().Blueprints().size(), 3u);
}

}  // namespace
}  // namespace Version
