// The structure and message commands, phase by phase, as the engine calls them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/run/testing/RunFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

class ClosingTarget : public IRepackTarget {
 public:
  InstallerStatus Close() override {
    ++closes;
    return answer;
  }
  int closes = 0;
  InstallerStatus answer;
};

class StructureCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    ClearConditions();
    ResetInstallerStateForTesting();
  }
  void TearDown() override {
    ClearConditions();
    GetInstallerState().SetRepackTarget(nullptr);
  }

  std::unique_ptr<FileOperation> Make(const char* className,
                                      std::vector<const char*> attributes = {}) {
    attributes.push_back(nullptr);
    std::unique_ptr<FileOperation> command;
    EXPECT_TRUE(GetCommandRegistry().Create(className, attributes.data(), &command).IsOk());
    EXPECT_NE(command, nullptr);
    return command;
  }

  Testing::RecordingLog m_log;
  Testing::ScopedLog m_scopedLog{&m_log};
  Testing::PlanConflicts m_conflicts;
  Testing::ScopedCommandConflicts m_scoped{&m_conflicts};
};

TEST_F(StructureCommandsTest, MessagesReportTheirTextWhenValidated) {
  GetScriptSymbols().Define("Name", "Quillmar");
  const struct {
    const char* className;
    int32_t code;
    int32_t detail;
  } cases[] = {{"Flunk", kStatusError, kDetailScriptOrArchive},
               {"Warn", kStatusWarning, kDetailNone},
               {"Installer::Log", kStatusInformation, kDetailNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    auto command = Make(c.className, {"message", "{Name} needs {Missing}"});
    const InstallerStatus status = command->Validate();
    EXPECT_EQ(status.Code(), c.code);
    EXPECT_EQ(status.Message(), "Quillmar needs {Missing}");  // unknown keys stay in braces
    EXPECT_EQ(status.DetailCode(), c.detail);
    // Later phases report nothing.
    EXPECT_TRUE(command->ConflictCheck().IsOk());
    EXPECT_TRUE(command->Execute().IsOk());
    EXPECT_TRUE(command->Postflight().IsOk());
    // Without a message there is nothing to report.
    EXPECT_TRUE(Make(c.className)->Validate().IsOk());
  }
}

TEST_F(StructureCommandsTest, TheHeadingNamesProductKindFolderAndTime) {
  GetInstallerState().installPath = "\\Applications\\Game\\";
  GetProductData().Define("DisplayProductName", "The Game");
  SetRunCondition("FullInstallLK", true);
  SetRunCondition("MigrationInstallLK", true);  // the first of the kinds wins
  GetLocalizationTable().Define("Installing%sTo%sOn%s", "Installing %s to %s on %s.");
  ASSERT_TRUE(Make("BeginInstall")->Preflight().IsOk());
  ASSERT_EQ(m_log.messages.size(), 1u);
  const std::string& line = m_log.messages[0];
  const std::string start =
      "Installing The Game - 2.x.x Migration Installer to /Applications/Game/ on ";
  EXPECT_EQ(line.substr(0, start.size()), start) << line;
  EXPECT_EQ(line.back(), '.');  // the time without its line feed
  EXPECT_EQ(line.find('\n'), std::string::npos);

  ClearConditions();
  GetProductData().Clear();
  ASSERT_TRUE(Make("BeginInstall")->Preflight().IsOk());
  EXPECT_EQ(m_log.messages[1].substr(0, 22), "Installing Installer t");
}

TEST_F(StructureCommandsTest, TheFinishDeclaresTheInstallLogAndReportsSuccess) {
  auto finish = Make("FinishInstall");
  EXPECT_TRUE(finish->ConflictCheck().IsOk());
  EXPECT_TRUE(m_conflicts.declared.empty());  // no log for this product

  m_log.logPath = "/game/Install.html";
  GetInstallerState().pass = 2;
  m_conflicts.addStatus = InstallerStatus::Error("log is read-only");
  EXPECT_TRUE(finish->ConflictCheck().IsOk());  // never fails the run
  ASSERT_EQ(m_conflicts.declared.size(), 1u);
  const auto& log = m_conflicts.declared[0];
  EXPECT_EQ(log.call, "AddFile");
  EXPECT_EQ(log.pass, 2);
  EXPECT_EQ(log.path, "/game/Install.html");
  EXPECT_EQ(log.rule.rule, ConflictResolution::kReplace);
  EXPECT_EQ(log.uninstall.type, UninstallInfo::kNormal);
  EXPECT_TRUE(log.optional);

  const InstallerStatus done = finish->Postflight();
  EXPECT_EQ(done.Code(), kStatusInformation);
  EXPECT_EQ(done.Message(), "<InstallSuccessful>");
}

TEST_F(StructureCommandsTest, NonfatalBlocksNestAndChangeOnlyWhenExecuted) {
  auto outer = Make("BeginNonfatal");
  auto inner = Make("BeginNonfatal");
  auto innerEnd = Make("EndNonfatal");
  auto outerEnd = Make("EndNonfatal");
  InstallerState& state = GetInstallerState();
  for (FileOperation* command : {outer.get(), inner.get(), innerEnd.get(), outerEnd.get()}) {
    EXPECT_TRUE(command->Validate().IsOk());
    EXPECT_TRUE(command->ConflictCheck().IsOk());
    EXPECT_TRUE(command->Preflight().IsOk());
  }
  EXPECT_FALSE(state.InNonfatal());
  outer->Execute();
  inner->Execute();
  innerEnd->Execute();
  EXPECT_TRUE(state.InNonfatal());  // the outer block still holds
  outerEnd->Execute();
  EXPECT_FALSE(state.InNonfatal());
}

TEST_F(StructureCommandsTest, ClosingElementsForgetWhatTheirScopeOpened) {
  InstallerState& state = GetInstallerState();
  auto set = [&state] {
    state.sourcePath = "/s/";
    state.targetPath = "/t/";
    state.basePath = "/b/";
    state.PushDisc("Disc 1", "check.txt", "Game Disc");
  };
  // Source and target folders close in every phase but the disk-space phase.
  set();
  auto target = Make("CloseTargetPath");
  EXPECT_TRUE(target->CalculateDiskSpace().IsOk());
  EXPECT_EQ(state.targetPath, "/t/");
  for (auto phase : {&FileOperation::Validate, &FileOperation::ConflictCheck,
                     &FileOperation::Preflight, &FileOperation::Execute,
                     &FileOperation::Postflight}) {
    set();
    EXPECT_TRUE(((*target).*phase)().IsOk());
    EXPECT_EQ(state.targetPath, "");
    EXPECT_EQ(state.sourcePath, "/s/");
    EXPECT_TRUE(((*Make("CloseSourcePath")).*phase)().IsOk());
    EXPECT_EQ(state.sourcePath, "");
  }

  // The disc and the base folder close when executed.
  set();
  auto disc = Make("CloseCD");
  EXPECT_TRUE(disc->ConflictCheck().IsOk());
  EXPECT_EQ(state.Disc()[0], "Disc 1");
  EXPECT_TRUE(disc->Execute().IsOk());
  EXPECT_EQ(state.sourcePath, "");
  EXPECT_EQ(state.Disc()[0], "");
  EXPECT_EQ(state.basePath, "/b/");
  EXPECT_TRUE(Make("CloseBasePath")->Execute().IsOk());
  EXPECT_EQ(state.basePath, "");

  // An archive closed when none is open is the script's fault.
  EXPECT_EQ(Make("CloseArchive")->Execute().Message(),
            "Archive stack is unbalanced. (InstallerState::PopArchive)");
}

TEST_F(StructureCommandsTest, TheRepackTargetClosesWithItsStatus) {
  ClosingTarget target;
  target.answer = InstallerStatus::Error("flush failed");
  InstallerState& state = GetInstallerState();
  auto close = Make("CloseRepackTarget");
  close->SetWeight(5.0f);
  close->SetRequiredSpace(100);

  state.SetRepackTarget(&target);
  state.repackTargetFile = "/game/Data.kvx";
  EXPECT_EQ(close->CalculateDiskSpace().Message(), "flush failed");
  EXPECT_EQ(close->Weight(), 0.0f);
  EXPECT_EQ(close->RequiredSpace(), 0u);
  EXPECT_EQ(state.GetRepackTarget(), nullptr);
  EXPECT_EQ(state.repackTargetFile, "");
  for (auto phase : {&FileOperation::ConflictCheck, &FileOperation::Preflight,
                     &FileOperation::Execute, &FileOperation::Postflight}) {
    state.SetRepackTarget(&target);
    EXPECT_EQ(((*close).*phase)().Code(), kStatusError);
  }
  EXPECT_EQ(target.closes, 5);
  // Validation opens no target and closes none; without one, closing is ok.
  state.SetRepackTarget(&target);
  EXPECT_TRUE(close->Validate().IsOk());
  EXPECT_EQ(target.closes, 5);
  state.SetRepackTarget(nullptr);
  EXPECT_TRUE(close->Execute().IsOk());
}

}  // namespace
}  // namespace Installer
