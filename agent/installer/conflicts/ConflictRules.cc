#include "agent/installer/conflicts/ConflictRules.h"

#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {

InstallerStatus ConflictResolution::Check(const std::string& path, bool readOnly) const {
  const std::string shown = ToSlashPath(path);
  if (rule == kConflictAlreadyInstalled) {
    return InstallerStatus(
        kStatusError,
        !text.empty() ? text : LocalizeFormat("{%sAlreadyInstalled}", DisplayProductName()));
  }
  if (readOnly) {
    return InstallerStatus(kStatusError,
                           LocalizeFormat("{File%sIsReadOnly} (ConflictResolution::Check)", shown));
  }
  if (rule == kConflictWarn) {
    return InstallerStatus::Warning(
        !text.empty() ? text : LocalizeFormat("{File%sWillBeOverwritten}", shown));
  }
  return InstallerStatus();
}

const UninstallInfo& NormalUninstall() {
  static const UninstallInfo info{kUninstallNormal, {}};
  return info;
}
const UninstallInfo& DeferUninstall() {
  static const UninstallInfo info{kUninstallDefer, {}};
  return info;
}
const UninstallInfo& RecursiveUninstall() {
  static const UninstallInfo info{kUninstallRecursive, {}};
  return info;
}
const UninstallInfo& ForceRecursiveUninstall() {
  static const UninstallInfo info{kUninstallForceRecursive, {}};
  return info;
}
const ConflictResolution& ReplaceResolution() {
  static const ConflictResolution resolution{kConflictReplace, {}};
  return resolution;
}
const ConflictResolution& WarnResolution() {
  static const ConflictResolution resolution{kConflictWarn, {}};
  return resolution;
}

std::string DisplayProductName() {
  return GetScriptSymbols().Expand("{DisplayProductName}");
}

}  // namespace Installer
