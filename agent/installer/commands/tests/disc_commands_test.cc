// The disc, install size, progress and registration-entry commands, made through the command
// registry as the script parser makes them: their checks, where a disc's data are found (on fake
// mounted volumes), the wait for a disc, and a registry value removed from its preference file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/setup/InstallerData.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/MountedVolumes.h"
#include "shared/Registry/KRegCompat.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

using Testing::MakeCommand;

// The engine's cancel request, as the run's set-up hooks report it.
class EngineCancelHooks : public DefaultSetupHooks {
 public:
  // Asks the engine anew at each call, so a RequestCancel made during a pause is seen by the wait
  // that is going on.
  bool IsCancelRequested() override { return GetInstallerEngine().IsCancelRequested(); }
};
using ScopedSetupHooks = Quillmar::Platform::ScopedServiceForTesting<ISetupHooks, &SetSetupHooks>;

// What the disc-wait polls do: each pause runs the test's step.
void (*g_onPause)() = nullptr;
int g_pauses = 0;
// A plain function pointer cannot carry a capture, so the step finds the disc's folder here.
std::string g_discRoot;
void CountedPause() {
  // Counted before the step runs, so a step that compares with 3 acts during the third pause.
  ++g_pauses;
  if (g_onPause != nullptr) g_onPause();
}

// Sets up a disc folder and an installer data folder on disk, but mounts nothing: the fake volume
// list stays empty until a test fills it. The disc commands pass their results on through the
// shared InstallerState, which is why it is reset before each test.
class DiscCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    InstallerProgress::Reset();
    m_disc = m_temp.Path() + "/media/GAME 1/";
    m_data = m_temp.Path() + "/installer/";
    std::filesystem::create_directories(m_disc + "Data");
    std::filesystem::create_directories(m_data);
    std::ofstream(m_disc + "Data/Tome.kvx") << "tome";
    // Handed over in backslash form, the form in which the tests also expect sourcePath.
    SetInstallerDataPath(ToBackslashPath(m_data));
    g_pauses = 0;
    g_onPause = nullptr;
    // Replaces the real pause, so that waiting for a disc takes no time and can be counted.
    SetDiscWaitForTesting(&CountedPause);
  }
  void TearDown() override {
    // The pause function is global and would otherwise stay in place after this fixture.
    SetDiscWaitForTesting(nullptr);
    InstallerProgress::Reset();
  }

  // The disc of the fixture, mounted.
  void Mount() { m_volumes.volumes = {{1, "GAME 1", m_disc}}; }

  // The title is in lower case while the volume is called "GAME 1", so each test that finds the
  // disc also checks that letter case does not matter.
  std::unique_ptr<FileOperation> Disc() {
    return MakeCommand("RequestCD",
                       {"name", "Disc 1", "with_title", "game 1", "with_file", "Data\\Tome.kvx"});
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-disc-commands"};
  std::string m_disc;
  std::string m_data;
  Quillmar::Platform::FakeMountedVolumes m_volumes;
  // Follows m_volumes, so the fake list is taken out of use before it is destroyed. The hooks
  // below keep the same order.
  Quillmar::Platform::ScopedMountedVolumesForTesting m_scopedVolumes{&m_volumes};
  EngineCancelHooks m_hooks;
  ScopedSetupHooks m_scopedHooks{&m_hooks};
};

TEST_F(DiscCommandsTest, ChecksOfTheElements) {
  const struct {
    const char* className;
    std::vector<const char*> attributes;
    std::string error;  // "" for none
  } cases[] = {
      {"RequestCD", {"with_title", "GAME 1"}, "CD name left unspecified."},
      {"RequestCD", {"name", "Disc 1"}, "CD title and check file left unspecified."},
      {"RequestCD", {"name", "Disc 1", "with_file", "x"}, ""},
      {"PadInstallSize", {}, "Amount of padding is unspecified or too large."},
      {"PadInstallSize", {"megabytes", "4001"}, "Amount of padding is unspecified or too large."},
      {"PadInstallSize", {"megabytes", "99999999999999"}, "Amount of padding is unspecified"},
      {"PadInstallSize", {"megabytes", "4000"}, ""},
      {"RemoveRegistryKey", {}, "Registry key flags left unspecified."},
      {"RemoveRegistryKey", {"flags", "abc", "key", "K", "value", "V"},
       "Registry key flags left unspecified."},
      {"RemoveRegistryKey", {"flags", "4", "value", "V"}, "Registry key name left unspecified."},
      {"RemoveRegistryKey", {"flags", "4", "key", "K"}, "Registry value name left unspecified."},
      {"RemoveRegistryKey", {"flags", "4", "key", "K", "value", "V"}, ""},
      {"ProgressMessage", {}, ""},
      {"RegisterFileAssociation",
       {"extension", ".sav", "file_type", "Save", "executable", "Game.app", "icon_index", "1"}, ""},
      {"UpdateAddRemoveProgramsVersion", {"version", "1.2", "product", "Game"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.className) + " " + c.error);
    // No status is passed, so MakeCommand itself expects success: a missing or bad value is
    // accepted when the command is made and reported by Validate. For example, 4000 megabytes pass
    // and 4001 do not, and flags of "abc" count as not given.
    auto command = MakeCommand(c.className, c.attributes);
    ASSERT_NE(command, nullptr);
    const InstallerStatus status = command->Validate();
    if (c.error.empty()) {
      EXPECT_TRUE(status.IsOk()) << status.Message();
      for (auto phase : {&FileOperation::ConflictCheck, &FileOperation::Preflight,
                         &FileOperation::Postflight}) {
        // RemoveRegistryKey is left out because its Postflight works on the registry, which this
        // fixture does not move to a temporary folder.
        if (std::string(c.className) != "RemoveRegistryKey") {
          // The call through the member pointer is still virtual, so it reaches the command's own
          // version of the phase.
          EXPECT_TRUE(((*command).*phase)().IsOk());
        }
      }
    } else {
      EXPECT_EQ(status.Code(), kStatusError);
      EXPECT_EQ(status.DetailCode(), kDetailScriptOrArchive);
      // A prefix match: the support tag and the place of the error follow the text.
      EXPECT_EQ(status.Message().rfind(c.error, 0), 0u) << status.Message();
      EXPECT_NE(status.Message().find(" <ContactTechSupport> ("), std::string::npos);
    }
  }
  // Attribute names outside a table are still refused.
  InstallerStatus created;
  // Takes the status, as a failure is expected here and MakeCommand would otherwise report it as a
  // test failure.
  auto command = MakeCommand("RegisterFileAssociation", {"Extension", ".sav"}, &created);
  EXPECT_NE(command, nullptr);
  EXPECT_EQ(created.Message(), "Unrecognized attribute \"Extension\". (AttributeParser::Parse)");
}

TEST_F(DiscCommandsTest, APadAddsItsMegabytesToTheSpaceTheInstallNeeds) {
  GetScriptSymbols().Define("Pad", "4000");
  auto pad = MakeCommand("PadInstallSize", {"megabytes", "{Pad}"});
  ASSERT_TRUE(pad->Validate().IsOk());
  ASSERT_TRUE(pad->CalculateDiskSpace().IsOk());
  // 4194304000 bytes, more than a signed 32-bit number holds, hence the ull.
  EXPECT_EQ(pad->RequiredSpace(), 4000ull * 1048576);
  EXPECT_EQ(pad->Weight(), 0.0f);
  // A refused pad (as inside a nonfatal block) asks for nothing.
  auto refused = MakeCommand("PadInstallSize", {});
  // Called without Validate, since a nonfatal block goes on after the failed check. The missing
  // amount must then count as zero.
  ASSERT_TRUE(refused->CalculateDiskSpace().IsOk());
  EXPECT_EQ(refused->RequiredSpace(), 0u);
}

TEST_F(DiscCommandsTest, ProgressSetsTheExpandedTextAsIs) {
  GetScriptSymbols().Define("Name", "Quillmar");
  // Name is defined and replaced. Movies is not, and keeps its braces in the shown text.
  auto progress = MakeCommand("ProgressMessage", {"message", "Copying {Name} {Movies}"});
  ASSERT_TRUE(progress->Execute().IsOk());
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kProgressMessage),
            "Copying Quillmar {Movies}");
}

TEST_F(DiscCommandsTest, AMountedDiscBecomesTheSourceFolder) {
  // Another volume first, and the disc by its title in other letter case.
  std::filesystem::create_directories(m_temp.Path() + "/media/OTHER/Data");
  std::ofstream(m_temp.Path() + "/media/OTHER/Data/Tome.kvx") << "tome";
  // Both volumes hold the check file and OTHER comes first, so picking the right one depends on
  // the title.
  m_volumes.volumes = {{1, "OTHER", m_temp.Path() + "/media/OTHER/"}, {2, "GAME 1", m_disc}};
  auto disc = Disc();
  ASSERT_TRUE(disc->Validate().IsOk());
  ASSERT_TRUE(disc->Execute().IsOk());
  InstallerState& state = GetInstallerState();
  EXPECT_EQ(state.sourcePath, ToBackslashPath(m_disc));
  // The order is title, check file, name. The title is kept as the script wrote it, not as the
  // volume spells it.
  EXPECT_EQ(state.Disc(), (std::array<std::string, 3>{"game 1", "Data\\Tome.kvx", "Disc 1"}));
  // The disc was found at the first look, before any pause.
  EXPECT_EQ(g_pauses, 0);

  // Its end element forgets it.
  auto close = MakeCommand("CloseCD", {});
  ASSERT_TRUE(close->Execute().IsOk());
  EXPECT_EQ(state.sourcePath, "");
  EXPECT_EQ(state.Disc()[0], "");
}

TEST_F(DiscCommandsTest, ACopiedDiscInTheInstallerDataFolderIsUsedWithoutADisc) {
  std::filesystem::create_directories(m_data + "Data");
  std::ofstream(m_data + "Data/Tome.kvx") << "copy";
  auto disc = Disc();
  ASSERT_TRUE(disc->Execute().IsOk());
  EXPECT_EQ(GetInstallerState().sourcePath, ToBackslashPath(m_data));
  // The files came from the data folder, so no disc is recorded as open even though sourcePath is
  // set.
  EXPECT_EQ(GetInstallerState().Disc()[0], "");
  EXPECT_EQ(g_pauses, 0);
}

TEST_F(DiscCommandsTest, TheRunWaitsUntilTheDiscIsInserted) {
  // The disc appears at the third poll.
  g_discRoot = m_disc;
  g_onPause = [] {
    if (g_pauses == 3) {
      // The cast holds because m_scopedVolumes has put the fixture's own fake behind
      // GetMountedVolumes.
      static_cast<Quillmar::Platform::FakeMountedVolumes&>(Quillmar::Platform::GetMountedVolumes())
          .volumes = {{1, "GAME 1", g_discRoot}};
    }
  };
  const InstallerStatus status = Disc()->Execute();
  EXPECT_TRUE(status.IsOk()) << status.Message();
  // The volumes are looked at again after each pause, so the wait ends with the very pause that
  // brought the disc.
  EXPECT_EQ(g_pauses, 3);
  EXPECT_EQ(GetInstallerState().sourcePath, ToBackslashPath(m_disc));
  EXPECT_EQ(GetInstallerState().Disc()[2], "Disc 1");
}

TEST_F(DiscCommandsTest, ACancelDuringTheWaitEndsTheCommandAsCancelled) {
  g_onPause = [] {
    if (g_pauses == 2) GetInstallerEngine().RequestCancel();
  };
  const InstallerStatus status = Disc()->Execute();
  EXPECT_EQ(status.Code(), kStatusCancelled);
  EXPECT_EQ(status.Message(), "<InstallCanceled>");
  EXPECT_EQ(status.DetailCode(), kDetailNone);
  // The cancel came during the second pause and no third one followed, so the request is checked
  // between pauses.
  EXPECT_EQ(g_pauses, 2);
  EXPECT_EQ(GetInstallerState().sourcePath, "");
}

TEST_F(DiscCommandsTest, AWebInstallWithoutItsDataCancelsTheRunAtOnce) {
  GetScriptSymbols().Define("Web_Install", "1");
  const InstallerStatus status = Disc()->Execute();
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.Message(), "<InstallNetworkDownloadFailed>");
  EXPECT_EQ(status.DetailCode(), kDetailNone);
  // A web install has no disc to wait for, so it fails without a single pause.
  EXPECT_EQ(g_pauses, 0);
  // The command also asks the engine to cancel, although its own status is an error and not
  // kStatusCancelled.
  EXPECT_TRUE(GetInstallerEngine().IsCancelRequested());
  // With the disc mounted a web install uses it.
  Mount();
  EXPECT_TRUE(Disc()->Execute().IsOk());
}

TEST_F(DiscCommandsTest, GamesExplorerRegistrationKeepsItsIdentifierForTheRun) {
  GetScriptSymbols().Define("Guid", "{0A1B}");
  auto command = MakeCommand("RegisterInGamesExplorer", {"guid", "{Guid}", "executable", "Game"});
  // Already set here, before any phase has run: the identifier is stored while the attributes are
  // read. The braces in the value of Guid belong to it and stay.
  EXPECT_EQ(GetInstallerState().gamesExplorerId, "{0A1B}");
  for (auto phase : {&FileOperation::Validate, &FileOperation::ConflictCheck,
                     &FileOperation::Preflight, &FileOperation::Execute,
                     &FileOperation::Postflight}) {
    EXPECT_TRUE(((*command).*phase)().IsOk());
  }
  GetInstallerState().Reset();
  EXPECT_EQ(GetInstallerState().gamesExplorerId, "");
}

class RemoveRegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    // The variable must be set before the reset, so that the registry next reads and writes under
    // the temporary folder and not in the user's own settings.
    setenv("XDG_CONFIG_HOME", (m_temp.Path() + "/config").c_str(), 1);
    KRegResetForTesting();
  }
  void TearDown() override {
    // Drops the cached values of the temporary folder, so that they are not carried over to later
    // tests.
    KRegResetForTesting();
    unsetenv("XDG_CONFIG_HOME");
  }
  static bool Has(const char* name) {
    char buffer[64] = {};
    // True if the value can be loaded. The answer may come from the cache, so a test that asks
    // about the file must reset first.
    return KRegLoadString("Game Retail", name, kRegLocalMachine, buffer, sizeof buffer);
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-remove-registry-key"};
};

TEST_F(RemoveRegistryKeyTest, TheValueLeavesItsPreferenceFileAfterTheInstall) {
  ASSERT_TRUE(KRegSaveString("Game Retail", "Patching", kRegLocalMachine, "1"));
  ASSERT_TRUE(KRegSaveString("Game Retail", "InstallPath", kRegLocalMachine, "/Games"));
  // Writes both values to the file. Without this the reset below would lose them and there would
  // be nothing to remove.
  ASSERT_TRUE(KRegFlush());
  // A later process, whose cache has not read the file yet.
  KRegResetForTesting();
  auto command = MakeCommand("RemoveRegistryKey",
                             {"key", "Game Retail", "value", "Patching", "flags", "4"});
  ASSERT_TRUE(command->Validate().IsOk());
  ASSERT_TRUE(command->Execute().IsOk());
  ASSERT_TRUE(command->Postflight().IsOk());
  // The removal has to be flushed and the cache dropped again, so that the checks below read the
  // file itself.
  ASSERT_TRUE(KRegFlush());
  KRegResetForTesting();
  EXPECT_FALSE(Has("Patching"));
  // Just the named value goes. Its neighbour under the same key stays.
  EXPECT_TRUE(Has("InstallPath"));

  // A value that is not there is no failure.
  EXPECT_TRUE(command->Postflight().IsOk());
}

}  // namespace
}  // namespace Installer
