// /createshortcut and /uninstall through the router: a shortcut on the desktop recorded in the
// product's uninstall list, titles that would name another place, and the uninstall task that
// runs the recorded actions in order and then forgets the product, deleting nothing outside the
// product's folder and the desktop (links planted inside are removed as links, never followed).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/products/Product.h"
#include "agent/products/roots/CreateShortcutRootResource.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/roots/UninstallActions.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "agent/service/root/AgentRootResource.h"
#include "platform/KnownFolders.h"
#include "shared/Registry/KRegCompat.h"

namespace Vedev::Testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class UninstallShortcutTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    // The registry emulation's files lie in the test's folder, never in the shared home folder.
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    KRegResetForTesting();
    m_desktop = Path("Desktop");
    fs::create_directories(m_desktop);
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kDesktop,
                                                 m_desktop);
    ProductServices services = ScriptedServices(m_script, &m_settings);
    services.startUninstall = nullptr;  // the products' own /uninstall
    services.createLink = [this](const std::string& target, const std::string& link,
                                 const std::string& folder) {
      m_links.push_back(link + " -> " + target + " in " + folder);
      if (!m_linksWork) return 1;
      std::ofstream(link) << target;  // a file standing for the link
      return 3;
    };
    SetProductServices(services);
    OpenTree();
    m_folder = GameFolder("One");
  }
  void TearDown() override {
    ProductTest::TearDown();
    KRegResetForTesting();
    unsetenv("XDG_CONFIG_HOME");
  }
  Answer Shortcut(const std::string& body) {
    return Call(kMethodPost, "/createshortcut", body.c_str());
  }
  // DELETE /game/abc as a task, and its end.
  void Uninstall() {
    dynamic_cast<AgentRootResource*>(Db()->Find(Uri("/agent")).Get())->SetUninstallVersion(1);
    EXPECT_EQ(Call(kMethodDelete, "/game/abc").body,
              "{\n\t\"response_uri\" : \"/uninstall/abc\"\n}");
    ASSERT_TRUE(WaitUntil([&] { return Call(kMethodGet, "/game/abc").result == -1; }));
  }
  static void Write(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }

  std::string m_desktop;
  std::string m_folder;
  Strings m_links;
  bool m_linksWork = true;
};

TEST_F(UninstallShortcutTest, AShortcutIsMadeRecordedAndUninstalled) {
  Scoped<Product> product = Published("abc", Record(m_folder));
  EXPECT_EQ(Shortcut("{\"uid\":\"abc\",\"title\":\"My Game: Deluxe\"}").body,
            "{\n\t\"error\" : 0.000000\n}");
  const std::string link = m_desktop + "/My Game";
  EXPECT_EQ(m_links, (Strings{link + " -> " + m_folder + "/Game Launcher.app in " + m_folder +
                              "/"}));
  ASSERT_EQ(product->GetUninstallEntries().size(), 1u);
  EXPECT_EQ(Text(product->GetUninstallEntries()[0].ConstCast<json::Object>()),
            "{\n\t\"type\" : \"remove_shortcut\",\n\t\"path\" : \"" + link + "\"\n}");
  // A second shortcut of the same title: the link stands, so it is made again for both kinds.
  EXPECT_EQ(Shortcut("{\"uid\":\"abc\",\"title\":\"My Game\"}").body,
            "{\n\t\"error\" : 0.000000\n}");
  EXPECT_EQ(product->GetUninstallEntries().size(), 3u);

  Uninstall();
  EXPECT_FALSE(fs::exists(link));
  EXPECT_TRUE(fs::exists(m_folder + "/Game.app"));  // the game's files are not the task's
  EXPECT_EQ(Call(kMethodGet, "/uninstall/abc").status, 405);
  EXPECT_EQ(Call(kMethodPost, "/uninstall", "{}").status, 405);
}

TEST_F(UninstallShortcutTest, ShortcutsThatCannotBeMadeAreAnswered) {
  Published("abc", Record(m_folder));
  struct Case {
    const char* body;
    int32_t status;
    const char* answer;
    const char* link;  // the link asked for, "" for none
  } cases[] = {
      {"{\"uid\":7,\"title\":\"x\"}", 400, "{\n\t\"error\" : 2312.000000\n}", ""},
      {"{\"uid\":\"nobody\",\"title\":\"x\"}", 200, "{\n\t\"error\" : 2421.000000\n}", ""},
      // Cut at a slash: never a sub-folder; at a backslash: never a climb out of the desktop.
      {"{\"uid\":\"abc\",\"title\":\"Sub/Game\"}", 200, "{\n\t\"error\" : 0.000000\n}", "/Sub"},
      {"{\"uid\":\"abc\",\"title\":\"..\\\\..\\\\evil\"}", 200,
       "{\n\t\"error\" : 2400.000000\n}", ""},
      {"{\"UID\":\"abc\",\"Title\":\"\\\"quoted\"}", 200, "{\n\t\"error\" : 2400.000000\n}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    m_links.clear();
    const Answer answer = Shortcut(c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(m_links.size(), c.link[0] == '\0' ? 0u : 1u);
    if (!m_links.empty()) {
      EXPECT_EQ(m_links[0].rfind(m_desktop + c.link + " -> ", 0), 0u);
    }
  }
  // A link the elevated client could not make: 2400 and no uninstall entry.
  m_linksWork = false;
  EXPECT_EQ(Shortcut("{\"uid\":\"abc\",\"title\":\"Other\"}").body,
            "{\n\t\"error\" : 2400.000000\n}");
  EXPECT_EQ(FindProductByUid("abc")->GetUninstallEntries().size(), 1u);
}

TEST_F(UninstallShortcutTest, TheActionsDeleteOnlyWhereTheVedevPutsThings) {
  const std::string outside = Path("Outside");
  Write(outside + "/keep.txt");
  Write(outside + "/Folder/keep.txt");
  // A cache folder with a file, a link planted to a file outside, a link to a folder outside.
  Write(m_folder + "/Cache/a.bin");
  fs::create_symlink(outside + "/keep.txt", m_folder + "/Cache/link.txt");
  fs::create_symlink(outside + "/Folder", m_folder + "/Cache/linkdir");
  // A folder with a sub-folder: its files go, the folder stays.
  Write(m_folder + "/Logs/a.log");
  Write(m_folder + "/Logs/Old/b.log");
  // A link to a folder outside, named as a folder to remove.
  fs::create_symlink(outside + "/Folder", m_folder + "/Evil");
  Write(m_desktop + "/Game \"X\"");
  Write(m_desktop + "/Game ");
  std::string quoted;
  MakeRemoveShortcutEntry(m_desktop + "/Game \"X\"", quoted);
  const std::string entries =
      "\"uninstall\":["
      "{\"type\":\"remove_folder\",\"folder\":\"" + m_folder + "/Cache\"},"
      "{\"type\":\"remove_folder\",\"folder\":\"" + m_folder + "/Logs\"},"
      "{\"type\":\"remove_folder\",\"folder\":\"" + m_folder + "/Evil\"},"
      "{\"type\":\"remove_folder\",\"folder\":\"" + outside + "/Folder\"},"
      "{\"type\":\"remove_folder\",\"folder\":\"" + m_folder + "/../../Outside/Folder\"},"
      "{\"type\":\"remove_shortcut\",\"path\":\"" + outside + "/keep.txt\"},"
      "{\"type\":\"remove_shortcut\",\"path\":\"" + m_folder + "/Logs\"},"
      "{\"type\":\"unknown\",\"path\":\"" + m_desktop + "/Game \"},"
      "{\"type\":\"remove_shortcut\",\"folder\":\"" + m_desktop + "/Game \"},"
      "{\"path\":\"" + m_desktop + "/Game \"}, 7, \"text\","
      "{\"type\":\"remove_registry\",\"registry\":\"HKLM\\\\x\"},"
      + quoted + "]";
  Published("abc", Record(m_folder, entries));

  Uninstall();
  EXPECT_FALSE(fs::exists(m_folder + "/Cache"));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  EXPECT_TRUE(fs::exists(outside + "/Folder/keep.txt"));
  EXPECT_FALSE(fs::exists(m_folder + "/Logs/a.log"));
  EXPECT_TRUE(fs::exists(m_folder + "/Logs/Old/b.log"));
  EXPECT_TRUE(fs::is_symlink(m_folder + "/Evil"));
  EXPECT_FALSE(fs::exists(m_desktop + "/Game \"X\""));
  EXPECT_TRUE(fs::exists(m_desktop + "/Game "));
  EXPECT_TRUE(fs::exists(m_folder + "/Game.app"));
}

// A registry entry removes its key (and the keys below it) from the registry emulation, in the
// root its name starts with; a firewall entry has nothing to remove here and is done.
TEST_F(UninstallShortcutTest, RegistryKeysAreRemovedAndFirewallRulesAreDone) {
  ASSERT_TRUE(KRegSaveString("Game One", "InstallPath", kRegLocalMachine, "/Games/One"));
  ASSERT_TRUE(KRegSaveString("Game One\\Parts", "Level", kRegLocalMachine, "2"));
  ASSERT_TRUE(KRegSaveString("Game Two", "InstallPath", kRegLocalMachine, "/Games/Two"));
  ASSERT_TRUE(KRegSaveString("Game One", "Volume", 0, "7"));
  ASSERT_TRUE(KRegFlush());
  Published("abc", Record(m_folder,
                          "\"uninstall\":["
                          "{\"type\":\"remove_registry\",\"registry\":\"Local Machine\\\\Game One\"},"
                          "{\"type\":\"remove_firewall_rule\",\"firewall\":\"Game One\"}]"));

  Uninstall();
  char text[64];
  EXPECT_FALSE(KRegLoadString("Game One", "InstallPath", kRegLocalMachine, text, sizeof text));
  EXPECT_FALSE(KRegLoadString("Game One\\Parts", "Level", kRegLocalMachine, text, sizeof text));
  EXPECT_TRUE(KRegLoadString("Game Two", "InstallPath", kRegLocalMachine, text, sizeof text));
  EXPECT_TRUE(KRegLoadString("Game One", "Volume", 0, text, sizeof text)) << "another root";
  std::unique_ptr<Action> firewall = MakeAction("remove_firewall_rule", m_folder);
  json::Object entry = Object("{\"firewall\": \"Game One\"}");
  ASSERT_TRUE(firewall->Read(entry));
  EXPECT_TRUE(firewall->Execute());
}

TEST_F(UninstallShortcutTest, TheShortcutEntryHoldsThePathExactly) {
  for (const std::string path : {"/a/b \"c\"", "C:\\Games\\x", "/\u00e9/\n"}) {
    std::string text;
    MakeRemoveShortcutEntry(path, text);
    json::Object entry = Object(text);
    EXPECT_EQ(entry.Size(), 2u);
    EXPECT_EQ(entry["path"].ConstCast<json::String>().Value(), path);
  }
}

}  // namespace
}  // namespace Vedev::Testing
