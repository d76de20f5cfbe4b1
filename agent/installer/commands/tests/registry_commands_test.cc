// The registration commands: registry values written into the registry emulation under a test
// settings folder, the uninstall lines they queue, and the commands that only check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/RegistryCommands.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/FileAlias.h"
#include "shared/Registry/KRegCompat.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

// Covers the commands that register an installed game: registry values, the entry for added
// programs, game tasks and the firewall. Values go into the registry emulation, which SetUp points
// at a temporary settings folder, and are read back through the KReg functions. Lines for a later
// uninstall collect in the global InstallerState. Which symbol table expands an attribute depends
// on the command, so the tests fill the script, product and page tables separately.
class RegistryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    // Set before the reset, so that the emulation starts over with its settings inside the
    // temporary folder.
    setenv("XDG_CONFIG_HOME", (m_temp.Path() + "/config").c_str(), 1);
    KRegResetForTesting();
    m_target = m_temp.Path() + "/Game/";
    // An alias needs something to point at. Game.app exists for the passing case, while
    // Missing.app is never created.
    std::filesystem::create_directories(m_target + "Game.app");
    GetInstallerState().targetPath = m_target;
  }
  void TearDown() override {
    // Resets while the variable still names the test folder, the reverse of the order in SetUp.
    KRegResetForTesting();
    unsetenv("XDG_CONFIG_HOME");
  }

  static std::string LoadString(const char* name, uint32_t flags) {
    char buffer[1024] = {};
    // The marker keeps a value that could not be loaded apart from one stored as an empty string.
    if (!KRegLoadString("Game Retail", name, flags, buffer, sizeof buffer)) return "<none>";
    return buffer;
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-registry-commands"};
  std::string m_target;
};

TEST_F(RegistryCommandsTest, RegistryKeysWriteTheirValueAfterTheInstall) {
  // The first key's "{Version}" is expanded from the script's symbols, so "1.2" is what must be
  // stored.
  GetScriptSymbols().Define("Version", "1.2");
  std::vector<std::unique_ptr<FileOperation>> keys;
  keys.push_back(Testing::MakeCommand("CreateRegistryKey", {"where", "sorvendale", "key_name", "Game Retail",
                                            "value_name", "Version", "string", "{Version}"}));
  // Of string and dword, the later attribute decides.
  keys.push_back(Testing::MakeCommand("CreateRegistryKey", {"where", "user", "key_name", "Game Retail",
                                            "value_name", "Count", "string", "x", "dword", "42"}));
  // target_path stores the target folder as a string, so no path has to be written into the
  // script.
  keys.push_back(Testing::MakeCommand("CreateRegistryKey", {"where", "machine", "key_name", "Game Retail",
                                            "value_name", "InstallPath", "target_path", ""}));
  // target_alias stores an alias rather than a string, which is why it is read back with
  // KRegLoadAlias below.
  keys.push_back(Testing::MakeCommand("CreateRegistryKey", {"where", "machine", "key_name", "Game Retail",
                                            "value_name", "App", "target_alias", "Game.app"}));
  for (auto& key : keys) {
    EXPECT_TRUE(key->Validate().IsOk());
    // Validating must not write: Count has to be absent after every one of the four calls,
    // including the one for its own key.
    EXPECT_TRUE(KRegLoadValue("Game Retail", "Count", 1, nullptr) == false);  // not before
  }
  // Values are written in this phase, and the uninstall lines are expected in the same order as
  // the keys.
  for (auto& key : keys) EXPECT_TRUE(key->Postflight().IsOk());

  EXPECT_EQ(LoadString("Version", kRegSorvendale), "1.2");
  int32_t count = 0;
  EXPECT_TRUE(KRegLoadValue("Game Retail", "Count", 1, &count));
  // Had the string attribute won, "x" would have been stored and no number 42 could be loaded.
  EXPECT_EQ(count, 42);
  EXPECT_EQ(LoadString("InstallPath", kRegLocalMachine), m_target);
  char app[1024] = {};
  ASSERT_TRUE(KRegLoadAlias("Game Retail", "App", kRegLocalMachine, app, sizeof app));
  // Compared as paths and not as text, so a doubled separator would make no difference.
  EXPECT_EQ(std::filesystem::path(app), std::filesystem::path(m_target + "Game.app"));

  // The flags follow the destination: user gives 1, sorvendale 2 and machine 4. An uninstall needs
  // them to find the value in the place it was written to.
  EXPECT_EQ(GetInstallerState().uninstallLines,
            (std::vector<std::string>{
                "<remove_registry_key key=\"Game Retail\" value=\"Version\" flags=\"2\" />",
                "<remove_registry_key key=\"Game Retail\" value=\"Count\" flags=\"1\" />",
                "<remove_registry_key key=\"Game Retail\" value=\"InstallPath\" flags=\"4\" />",
                "<remove_registry_key key=\"Game Retail\" value=\"App\" flags=\"4\" />"}));
}

TEST_F(RegistryCommandsTest, RegistryKeyFailures) {
  // Each row leaves out one required part and supplies the others, so the error has to name
  // exactly that part.
  const struct {
    std::vector<const char*> attributes;
    const char* error;
  } missing[] = {
      {{"key_name", "K", "value_name", "V", "string", "s"}, "Registry key flags"},
      {{"where", "user", "key_name", "K", "value_name", "V"}, "Registry key type"},
      {{"where", "user", "value_name", "V", "dword", "1"}, "Registry key name"},
      {{"where", "user", "key_name", "K", "dword", "1"}, "Registry value name"},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Testing::MakeCommand("CreateRegistryKey", c.attributes)->Validate().Message(),
              std::string(c.error) +
                  " left unspecified. <ContactTechSupport> (CreateRegistryKey::Validate)");
  }
  // None of the four rejected keys may have queued a line for the uninstall.
  EXPECT_TRUE(GetInstallerState().uninstallLines.empty());

  // Destinations match exactly as written.
  InstallerStatus created;
  Testing::MakeCommand("CreateRegistryKey", {"where", "Machine"}, &created);
  EXPECT_EQ(created.Message(),
            "Unknown registry key destination \"Machine\"! <ContactTechSupport> "
            "(CreateRegistryKey::SetRegistryDestination)");

  // A value the registry refuses, or an alias of nothing, is a warning.
  auto refused = Testing::MakeCommand("CreateRegistryKey", {"where", "user", "key_name", "../elsewhere/K",
                                            "value_name", "V", "string", "s"});
  // Postflight is called without Validate, so the refusal comes from the write itself. The message
  // joins key and value with no separator: "../elsewhere/K" and "V" give "../elsewhere/KV".
  const InstallerStatus write = refused->Postflight();
  EXPECT_EQ(write.Code(), kStatusWarning);
  EXPECT_EQ(write.Message(), "<CouldntCreateRegistryKey../elsewhere/KV> (CreateRegistryKey::Postflight)");
  auto alias = Testing::MakeCommand("CreateRegistryKey", {"where", "user", "key_name", "K", "value_name", "V",
                                          "target_alias", "Missing.app"});
  // The alias branch has its own ending in the message, which tells it apart from a value that
  // could not be written.
  EXPECT_EQ(alias->Postflight().Message(),
            "<CouldntCreateRegistryKeyKV> (CreateRegistryKey::Postflight/aliasWithPath)");
}

TEST_F(RegistryCommandsTest, AddRemoveProgramsChecksAndQueuesItsLine) {
  const std::vector<const char*> complete{"product", "{Title}", "icon_path", "Game.icns",
                                          "uninstaller_path", "Uninstall.exe"};
  // The product is expanded with the product data, where an unknown key is empty.
  GetScriptSymbols().Define("Title", "From the script");
  // Title is defined, but only among the script's symbols. The product data does not know it, so
  // "{Title}" expands to nothing and counts as unspecified.
  EXPECT_EQ(Testing::MakeCommand("CreateAddRemoveProgramsEntry", complete)->Validate().Message(),
            "Product name left unspecified. <ContactTechSupport> "
            "(CreateAddRemoveProgramsEntry::Validate)");
  // The angle brackets are there to show that the name is escaped when it is put into the
  // uninstall line.
  GetProductData().Define("Title", "Game <Gold>");
  EXPECT_TRUE(Testing::MakeCommand("CreateAddRemoveProgramsEntry", complete)->Validate().IsOk());
  // Validate ran twice but only one line is queued, so the failed run added none. The line is
  // queued by Validate already, with no later phase needed.
  EXPECT_EQ(GetInstallerState().uninstallLines,
            (std::vector<std::string>{
                "<uninstall_add_remove_programs product=\"Game &lt;Gold&gt;\" />"}));
  // Title is now defined in the product data, so this check gets past the product name and reaches
  // the missing icon.
  EXPECT_EQ(Testing::MakeCommand("CreateAddRemoveProgramsEntry", {"product", "{Title}", "uninstaller_path", "u"})
                ->Validate()
                .Message(),
            "Path to icon file left unspecified. <ContactTechSupport> "
            "(CreateAddRemoveProgramsEntry::Validate)");
  EXPECT_EQ(Testing::MakeCommand("CreateAddRemoveProgramsEntry", {"product", "{Title}", "icon_path", "i"})
                ->Validate()
                .Message(),
            "Path to uninstaller left unspecified. <ContactTechSupport> "
            "(CreateAddRemoveProgramsEntry::Validate)");
}

TEST_F(RegistryCommandsTest, TasksAndFirewallOnlyReadTheirAttributes) {
  // Each table gets a name the others lack, so a text expanded from the wrong table would not
  // match.
  GetScriptSymbols().Define("Play", "Play the game");
  GetProductData().Define("Exe", "Game.app");
  GetPageLocalization().Define("Support", "Get help");
  auto play = Testing::MakeCommand("GamesExplorerPlayTask", {"name", "{Play}", "file", "{Exe}", "args", "-x",
                                             "working_dir", "w", "all_users", "0"});
  // The cast reaches Name and File and also shows which type the registry created.
  auto* task = dynamic_cast<GamesExplorerTask*>(play.get());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->Name(), "Play the game");  // the script's symbols
  EXPECT_EQ(task->File(), "Game.app");       // the product data
  auto support = Testing::MakeCommand("GamesExplorerSupportTask", {"name", "{Support}"});
  EXPECT_EQ(dynamic_cast<GamesExplorerTask*>(support.get())->Name(), "Get help");  // the pages
  InstallerStatus created;
  // A support task refuses args, which the play task above accepts.
  Testing::MakeCommand("GamesExplorerSupportTask", {"args", "-x"}, &created);
  EXPECT_EQ(created.Code(), kStatusError);

  EXPECT_EQ(Testing::MakeCommand("WindowsFirewallAddApp", {"display_name", "Game"})->Validate().Message(),
            "Executable left unspecified. <ContactTechSupport> (WindowsFirewallAddApp::Validate)");
  EXPECT_EQ(Testing::MakeCommand("WindowsFirewallAddApp", {"executable", "Game.app"})->Validate().Message(),
            "Display name left unspecified. <ContactTechSupport> "
            "(WindowsFirewallAddApp::Validate)");
  auto firewall = Testing::MakeCommand("WindowsFirewallAddApp", {"executable", "Game.app", "display_name", "Game"});
  auto rename = Testing::MakeCommand("RenameAddRemoveProgramsEntry", {"bad_product", "Old", "product", "New"});
  // Plain pointers suffice, since the unique pointers above keep the commands alive through the
  // loop.
  for (FileOperation* command : {firewall.get(), rename.get(), play.get()}) {
    // For these three commands all six phases succeed and the weight stays 0; the task and
    // firewall attributes are read and checked but lead to no installation work.
    for (auto phase : {&FileOperation::Validate, &FileOperation::CalculateDiskSpace,
                       &FileOperation::ConflictCheck, &FileOperation::Preflight,
                       &FileOperation::Execute, &FileOperation::Postflight}) {
      EXPECT_TRUE((command->*phase)().IsOk());
    }
    EXPECT_EQ(command->Weight(), 0.0f);
  }
  // Unlike CreateAddRemoveProgramsEntry, these commands queue nothing for the uninstall, even
  // after all phases have run.
  EXPECT_TRUE(GetInstallerState().uninstallLines.empty());
}

}  // namespace
}  // namespace Installer
