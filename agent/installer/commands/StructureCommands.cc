#include "agent/installer/commands/StructureCommands.h"

#include <ctime>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {

namespace {

// The local time as ctime gives it, without its line feed.
std::string TimeText() {
  const std::time_t now = std::time(nullptr);
  char buffer[64] = {};
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, buffer) == nullptr) return {};
  std::string text(buffer);
  if (const size_t feed = text.rfind('\n'); feed != std::string::npos) text.resize(feed);
  return text;
}

// The kind of installer the run's conditions name; the first that is set wins.
const char* InstallerKind() {
  static const struct {
    const char* condition;
    const char* suffix;
  } kKinds[] = {{"MigrationInstallLK", " - 2.x.x Migration Installer"},
                {"24xMigrationInstallLK", " - 2.4.x Migration Installer"},
                {"FullInstallLK", " - Full Installer"}};
  for (const auto& kind : kKinds) {
    if (ConditionSet::IsSet(kind.condition)) return kind.suffix;
  }
  return "";
}

}  // namespace

InstallerStatus BeginInstall::Preflight() {
  const std::string name = GetProductData().Expand("{DisplayProductName}") + InstallerKind();
  const std::string folder = ToSlashPath(GetInstallerState().installPath);
  GetInstallLog().Append(LocalizeFormat("{Installing%sTo%sOn%s}", name, folder, TimeText()));
  return {};
}

InstallerStatus FinishInstall::ConflictCheck() {
  const std::string path = GetInstallLog().InstallLogPath();
  if (!path.empty()) {
    ConflictResolution replace;
    replace.rule = ConflictResolution::kReplace;
    // A log that cannot be declared never fails the install.
    (void)GetCommandConflicts().AddFile(GetInstallerState().pass, path, UninstallInfo(),
                                        replace, true);
  }
  return {};
}

InstallerStatus FinishInstall::Postflight() {
  return InstallerStatus::Information(LocalizeFormat("{InstallSuccessful}"));
}

InstallerStatus BeginNonfatal::Execute() {
  GetInstallerState().EnterNonfatal();
  return {};
}

InstallerStatus EndNonfatal::Execute() {
  GetInstallerState().LeaveNonfatal();
  return {};
}

InstallerStatus CloseArchive::Execute() {
  return GetInstallerState().PopArchive();
}

InstallerStatus CloseCD::Execute() {
  InstallerState& state = GetInstallerState();
  state.sourcePath.clear();
  state.PopDisc();
  return {};
}

InstallerStatus CloseBasePath::Execute() {
  GetInstallerState().basePath.clear();
  return {};
}

InstallerStatus CloseRepackTarget::CalculateDiskSpace() {
  SetWeight(0.0f);
  SetRequiredSpace(0);
  return Close();
}

InstallerStatus CloseRepackTarget::Close() {
  InstallerState& state = GetInstallerState();
  state.repackTargetFile.clear();
  return state.CloseRepackTarget();
}

void CloseSourcePath::ClearCurrentPath() {
  GetInstallerState().sourcePath.clear();
}

void CloseTargetPath::ClearCurrentPath() {
  GetInstallerState().targetPath.clear();
}

void RegisterStructureCommands() {
  RegisterCommand("BeginInstall", &CreateBareCommand<BeginInstall>);
  RegisterCommand("FinishInstall", &CreatePlainCommand<FinishInstall>);
  RegisterCommand("BeginNonfatal", &CreateBareCommand<BeginNonfatal>);
  RegisterCommand("EndNonfatal", &CreatePlainCommand<EndNonfatal>);
  RegisterCommand("CloseArchive", &CreatePlainCommand<CloseArchive>);
  RegisterCommand("CloseCD", &CreatePlainCommand<CloseCD>);
  RegisterCommand("CloseBasePath", &CreatePlainCommand<CloseBasePath>);
  RegisterCommand("CloseRepackTarget", &CreatePlainCommand<CloseRepackTarget>);
  RegisterCommand("CloseSourcePath", &CreatePlainCommand<CloseSourcePath>);
  RegisterCommand("CloseTargetPath", &CreatePlainCommand<CloseTargetPath>);
}

}  // namespace Installer
