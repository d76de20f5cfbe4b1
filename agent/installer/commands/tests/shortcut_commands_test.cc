// create_shortcut and launch_on_shutdown, phase by phase, over a small install folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/KnownFolders.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

// Runs the commands against a real temporary folder with a fake conflict manager. What a command
// declares is read from m_conflicts, what it writes is read from disk, and what it passes on is
// read from the installer's state and parameters.
class ShortcutCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests make their commands by name, so the commands have to be registered before the
    // first MakeCommand.
    RegisterInstallerCommands();
    // Tables, state and parameters are shared by the whole process, so each test starts by
    // emptying them.
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    ClearInstallerParameters();
    // Ends in a slash because the tests, like the messages they expect, put names straight after
    // it.
    m_root = m_temp.Path() + "/Game/";
    m_desktop = m_temp.Path() + "/Desktop";
    // The program is an empty folder, in the way of an app bundle. That is enough for a target
    // that only has to exist.
    fs::create_directories(m_root + "Game.app");
    fs::create_directories(m_desktop);
    // Points the desktop at the temporary folder, so the user's real desktop is not touched.
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kDesktop, m_desktop);
    InstallerState& state = GetInstallerState();
    state.installPath = m_root;
    state.targetPath = m_root;
    state.pass = 1;
  }
  void TearDown() override {
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kDesktop, "");
    ClearInstallerParameters();
  }

  // The statuses of validation, conflict check and postflight.
  std::vector<InstallerStatus> Phases(FileOperation& command) {
    // The items of a braced list are evaluated from left to right, so the phases run in this
    // order. Each one runs even if the one before it failed.
    return {command.Validate(), command.ConflictCheck(), command.Postflight()};
  }
  std::string LinkAt(const std::string& path) const {
    std::error_code error;
    // The overload with an error code gives an empty path when there is no link, where the other
    // one would throw.
    return fs::read_symlink(path, error).string();
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-shortcut-commands"};
  std::string m_root;
  std::string m_desktop;
  Testing::PlanConflicts m_conflicts;
  // Takes the address of m_conflicts, so it has to be declared after it.
  Testing::ScopedCommandConflicts m_scoped{&m_conflicts};
};

TEST_F(ShortcutCommandsTest, AShortcutIsDeclaredThenWrittenAfterTheInstall) {
  std::ofstream(m_root + "Link") << "an old file in the way";
  auto shortcut = Testing::MakeCommand("CreateShortcut", {"origin", "user", "path", "Game.app", "shortcut_name",
                                          "Link", "uninstall", "skip", "conflict", "replace"});
  const auto statuses = Phases(*shortcut);
  EXPECT_TRUE(statuses[0].IsOk());
  EXPECT_TRUE(statuses[1].IsOk());
  EXPECT_EQ(statuses[2].Code(), kStatusInformation);
  EXPECT_EQ(statuses[2].Message(), "<CreatedShortcut" + m_root + "Link>");
  // The file in the way is declared as deleted before the link is added at the same path.
  EXPECT_EQ(m_conflicts.Calls(), (std::vector<std::string>{"DeleteFile " + m_root + "Link",
                                                           "AddFile " + m_root + "Link"}));
  EXPECT_EQ(m_conflicts.declared.back().uninstall.type, UninstallInfo::kSkip);
  EXPECT_EQ(m_conflicts.declared.back().rule.rule, ConflictResolution::kReplace);
  // Compared as paths rather than as strings, so that the way separators are written doesn't
  // matter.
  EXPECT_EQ(fs::path(LinkAt(m_root + "Link")), fs::path(m_root + "Game.app"));

  // A later pass that owns the path keeps this one from writing it.
  fs::remove(m_root + "Link");
  m_conflicts.laterPasses.insert(m_root + "Link");
  EXPECT_TRUE(shortcut->Postflight().IsOk());
  // symlink_status looks at the link itself. Plain exists would follow it and miss a link whose
  // target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_root + "Link")));
}

TEST_F(ShortcutCommandsTest, AMissingTargetIsAnErrorUnlessOptional) {
  // The closing slash and the folder in front are both dropped for the message, which names just
  // "Game.app".
  auto missing = Testing::MakeCommand("CreateShortcut", {"origin", "user", "path", "Data/Game.app/",
                                         "shortcut_name", "Link"});
  // Validate looks only at the attributes; whether the target exists is first checked by
  // ConflictCheck.
  EXPECT_TRUE(missing->Validate().IsOk());
  EXPECT_EQ(missing->ConflictCheck().Message(),
            "<CouldntCreateShortcut" + m_root + "Link> <FileGame.appNotFound>");

  auto optional = Testing::MakeCommand("CreateShortcut", {"origin", "user", "path", "Data/Game.app",
                                          "shortcut_name", "Link", "optional", "1"});
  for (const InstallerStatus& status : Phases(*optional)) EXPECT_TRUE(status.IsOk());
  // An optional shortcut without its target declares nothing, so the plan holds no link that would
  // never be written.
  EXPECT_TRUE(m_conflicts.declared.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_root + "Link")));

  // A target that is gone by the postflight, and a folder in the shortcut's place: warnings.
  auto gone = Testing::MakeCommand("CreateShortcut", {"origin", "user", "path", "Game.app", "shortcut_name",
                                      "Link"});
  // The target still exists here, so the check passes, and its removal on the next line is noticed
  // only by Postflight.
  EXPECT_TRUE(gone->ConflictCheck().IsOk());
  fs::remove(m_root + "Game.app");
  const InstallerStatus vanished = gone->Postflight();
  EXPECT_EQ(vanished.Code(), kStatusWarning);
  // The two phases word this differently: ConflictCheck gives the link's full path and the
  // target's bare name, Postflight the bare link name and the target's full path.
  EXPECT_EQ(vanished.Message(), "<CouldntCreateShortcutLink> <File" + m_root +
                                    "Game.appNotFound> <ContactTechSupport> "
                                    "(CreateShortcut::Postflight)");
  // The target is put back so that the folder in the link's place is the only thing wrong.
  fs::create_directories(m_root + "Game.app");
  fs::create_directories(m_root + "Link");
  const InstallerStatus folder = gone->Postflight();
  EXPECT_EQ(folder.Code(), kStatusWarning);
  EXPECT_NE(folder.Message().find("<Folder" + m_root + "LinkAlreadyExists>"), std::string::npos)
      << folder.Message();
}

TEST_F(ShortcutCommandsTest, ADesktopShortcutGoesToTheVedev) {
  // What sends the shortcut to the desktop is the target path together with is_desktop_shortcut;
  // the install path still points at the game.
  GetInstallerState().targetPath = m_desktop + "/";
  auto shortcut = Testing::MakeCommand("CreateShortcut",
                       {"origin", "user", "path", "Game.app", "shortcut_name", "The Game",
                        "tooltip", "Play", "app_id", "com.game", "is_desktop_shortcut", "1"});
  for (const InstallerStatus& status : Phases(*shortcut)) EXPECT_TRUE(status.IsOk());
  // No link is declared or written. The command only leaves the shortcut's details in the
  // installer's parameters.
  EXPECT_TRUE(m_conflicts.declared.empty());
  EXPECT_TRUE(fs::is_empty(m_desktop));
  EXPECT_EQ(GetInstallerParameter(kParamShortcutName), "The Game");
  EXPECT_EQ(GetInstallerParameter(kParamShortcutDescription), "Play");
  // The program's path is built from the install path, not from the target path, which is the
  // desktop here.
  EXPECT_EQ(GetInstallerParameter(kParamShortcutTarget), m_root + "Game.app");
  EXPECT_EQ(GetInstallerParameter(kParamShortcutAppId), "com.game");
}

TEST_F(ShortcutCommandsTest, ShortcutAttributeFailures) {
  InstallerStatus created;
  // Origin words are matched with their case: "user" is accepted in the tests above, "User" is
  // not. The error comes from parsing, before any phase runs.
  Testing::MakeCommand("CreateShortcut", {"origin", "User"}, &created);
  EXPECT_EQ(created.Message(), "Unrecognized shortcut origin \"User\". <ContactTechSupport> "
                               "(CreateShortcut::SetOrigin)");
  // Messages are compared whole, so each row must report exactly this one failure. In the first
  // row the backslash of "A\B" is shown as a slash.
  const struct {
    std::vector<const char*> attributes;
    std::string error;
  } cases[] = {
      {{"shortcut_name", "A\\B"},
       "Shortcut source path for \"A/B\" not specified. <ContactTechSupport> "
       "(CreateShortcut::Validate)"},
      {{"path", "Game.app"},
       "Shortcut path for \"Game.app\" not specified. <ContactTechSupport> "
       "(CreateShortcut::Validate)"},
      {{"path", "Game.app", "shortcut_name", "L", "uninstall", "recursive"},
       "You can only use recursive uninstallation on folders. <ContactTechSupport> "
       "(UninstallInfo::ValidateForFile)"},
      {{"path", "Game.app", "shortcut_name", "../../L"},
       "The path \"../../L\" leaves its folder. <ContactTechSupport> "
       "(CreateShortcut::Validate)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Testing::MakeCommand("CreateShortcut", c.attributes)->Validate().Message(), c.error);
  }
}

TEST_F(ShortcutCommandsTest, LaunchOnShutdownRecordsTheLastProgram) {
  InstallerState& state = GetInstallerState();
  // Other.app doesn't exist in the install folder, and its phases still pass: the path has to be
  // given, but the program need not be there.
  auto first = Testing::MakeCommand("LaunchOnShutdown", {"path", "Other.app"});
  auto second = Testing::MakeCommand("LaunchOnShutdown", {"path", "Game.app"});
  for (auto* command : {first.get(), second.get()}) {
    EXPECT_TRUE(command->Validate().IsOk());
    EXPECT_TRUE(command->Execute().IsOk());
    EXPECT_EQ(state.launchOnShutdownPath, "");  // recorded only after the install
  }
  first->Postflight();
  second->Postflight();
  // Each Postflight overwrites what was recorded before, so with two elements the later one is
  // launched.
  EXPECT_EQ(state.launchOnShutdownPath, m_root + "Game.app");
  // The twin is the same path with ".patch" put in before the extension.
  EXPECT_EQ(state.launchOnShutdownTwin, m_root + "Game.patch.app");

  // Any text in slot 18 switches the element off; its path is still checked.
  state.SetLaunchOnShutdown(nullptr);
  SetInstallerParameter(" ", kParamLaunchOnShutdown);
  auto off = Testing::MakeCommand("LaunchOnShutdown", {"path", "Game.app"});
  EXPECT_TRUE(off->Validate().IsOk());
  // Switched off, the command still reports ok and leaves the path as it is. The path was cleared
  // above, so an empty one shows that nothing was recorded.
  EXPECT_TRUE(off->Postflight().IsOk());
  EXPECT_EQ(state.launchOnShutdownPath, "");
  EXPECT_EQ(Testing::MakeCommand("LaunchOnShutdown", {})->Validate().Message(),
            "Path not specified. <ContactTechSupport> (LaunchOnShutdown::Validate)");
}

}  // namespace
}  // namespace Installer
