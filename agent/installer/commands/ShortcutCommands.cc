/*
 * Carries out two commands whose lasting effects come in the postflight phase, after earlier
 * phases have settled what to do. For a shortcut, validation decides whether its values are handed
 * over through installer parameters, in which case the later phases do nothing but return success.
 * Otherwise the conflict check enters the link in the current pass's plan, and postflight consults
 * that plan and the disk before creating it. The launch command reads its off switch during
 * validation and records the program's path in the installer state during postflight.
 */
#include "agent/installer/commands/ShortcutCommands.h"

#include <sys/stat.h>

#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/SystemChecks.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/String/String.h"

namespace Installer {

namespace {

// The last component of a path, trailing separators removed first.
std::string LastComponent(std::string path) {
  // For example, "Apps/Game.app/" gives "Game.app"; a name without a separator comes back whole.
  StripTrailingSlashes(path);
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What stands at the path itself (a link is not followed): 0 nothing, 1 other, 2 a folder.
int32_t KindOnDisk(const std::string& path) {
  struct stat info{};
  // Any failure of lstat counts as nothing there, including a folder that can't be searched. A
  // link whose target is missing still counts as a file, because the link itself is examined.
  if (lstat(path.c_str(), &info) != 0) return kObjectNothing;
  return S_ISDIR(info.st_mode) ? kObjectFolder : kObjectFile;
}

}  // namespace

// ---- create_shortcut ----

const AttributeParser<CreateShortcut>& CreateShortcut::Attributes() {
  using C = CreateShortcut;
  static const AttributeParser<C> table{{"origin", &C::SetOrigin},
                                        {"path", &C::SetPath},
                                        {"shortcut_name", &C::SetShortcutName},
                                        {"tooltip", &C::SetTooltip},
                                        {"app_id", &C::SetAppId},
                                        {"is_desktop_shortcut", &C::SetDesktopShortcut},
                                        {"conflict", &C::SetConflict},
                                        {"uninstall", &C::SetUninstall},
                                        {"optional", &C::SetOptional}};
  return table;
}

InstallerStatus CreateShortcut::SetOrigin(const char* value) {
  static const NameTable origins{{"source", kSource}, {"user", kUser}, {"uninstall", kUninstall}};
  if (origins.Lookup(value, &m_origin)) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "Unrecognized shortcut origin \"%s\". {ContactTechSupport} (CreateShortcut::SetOrigin)",
      value));
}

InstallerStatus CreateShortcut::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}
InstallerStatus CreateShortcut::SetShortcutName(const char* value) {
  return ExpandText(value, &m_shortcutName);
}
InstallerStatus CreateShortcut::SetTooltip(const char* value) {
  return ExpandText(value, &m_tooltip);
}
InstallerStatus CreateShortcut::SetAppId(const char* value) {
  return ExpandText(value, &m_appId);
}
InstallerStatus CreateShortcut::SetDesktopShortcut(const char* value) {
  return ExpandFlag(value, &m_desktopShortcut);
}
InstallerStatus CreateShortcut::SetOptional(const char* value) {
  return ExpandFlag(value, &m_optional);
}

InstallerStatus CreateShortcut::SetConflict(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  return m_conflict.Parse(text);
}

InstallerStatus CreateShortcut::SetUninstall(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  return m_uninstall.SetUninstallType(text);
}

std::string CreateShortcut::SourcePath() const {
  const InstallerState& state = GetInstallerState();
  // Origins other than user and uninstall fall through to the source folder, which is also the
  // default.
  const std::string& folder = m_origin == kUser        ? state.installPath
                              : m_origin == kUninstall ? state.uninstallFolder
                                                       : state.sourcePath;
  // Callers test for an empty result, so a folder that isn't open must not yield a bare relative
  // path.
  if (folder.empty()) return {};
  // Works on a copy, since adding the separator to the reference would change the folder kept in
  // the installer state.
  std::string joined = folder;
  EnsureTrailingSeparator(joined);
  return joined + m_path;
}

std::string CreateShortcut::ShortcutPath() const {
  const std::string& folder = GetInstallerState().targetPath;
  // No separator is added here, so the target path has to end with one already.
  return folder.empty() ? std::string() : folder + m_shortcutName;
}

InstallerStatus CreateShortcut::Validate() {
  // Each of these two messages names the other value, as the one that is missing can't identify
  // the shortcut.
  if (m_path.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        "Shortcut source path for \"%s\" not specified. {ContactTechSupport} "
        "(CreateShortcut::Validate)",
        ToSlashPath(m_shortcutName)));
  }
  if (m_shortcutName.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        "Shortcut path for \"%s\" not specified. {ContactTechSupport} "
        "(CreateShortcut::Validate)",
        ToSlashPath(m_path)));
  }
  InstallerStatus status = CheckRelativePath(m_path, "CreateShortcut::Validate");
  status.Merge(CheckRelativePath(m_shortcutName, "CreateShortcut::Validate"));
  if (status.IsFailure()) return status;
  const std::string desktop = ToSlashPath(GetDesktopFolder());
  const std::string& target = GetInstallerState().targetPath;
  // The whole path must match, ignoring case, so a folder below the Desktop is treated as an
  // ordinary target. The emptiness tests keep two unset folders from comparing as equal.
  if (!desktop.empty() && !target.empty() &&
      Quillmar::String::EqualsNoCase(ToSlashPath(target).c_str(), desktop.c_str())) {
    SetInstallerParameter(m_shortcutName, kParamShortcutName);
    SetInstallerParameter(SourcePath(), kParamShortcutTarget);
    SetInstallerParameter(m_tooltip, kParamShortcutDescription);
    SetInstallerParameter(m_appId, kParamShortcutAppId);
    // ConflictCheck and Postflight return early on this flag, so the shortcut is neither planned
    // nor written here. The uninstall type is still validated below.
    m_handedToVedev = true;
  }
  return m_uninstall.ValidateForFile();
}

InstallerStatus CreateShortcut::CalculateDiskSpace() {
  // A flat estimate, the same for a shortcut that was handed over.
  SetWeight(32768.0f);
  SetRequiredSpace(2048);
  return {};
}

InstallerStatus CreateShortcut::ConflictCheck() {
  if (m_handedToVedev) return {};
  const int32_t pass = GetInstallerState().pass;
  const std::string source = SourcePath();
  const std::string shortcut = ShortcutPath();
  ICommandConflicts& conflicts = GetCommandConflicts();
  InstallerStatus status;
  // The target is looked up in the plan rather than on disk, because this run may be about to
  // install it.
  if (!source.empty() && !shortcut.empty() &&
      conflicts.GetObjectKind(pass, source) != kObjectNothing) {
    (void)conflicts.DeleteFile(pass, shortcut);
    // The entry follows a delete at the same path, so the shortcut replaces whatever the plan had
    // there. The delete's result is dropped, since having nothing to remove is no obstacle.
    status = conflicts.AddFile(pass, shortcut, m_uninstall, m_conflict, m_optional);
  } else {
    status = InstallerStatus::Error(
        LocalizeFormat("{CouldntCreateShortcut%s}", ToSlashPath(shortcut)) +
        LocalizeFormat(" {File%sNotFound}", LastComponent(source.empty() ? m_path : source)));
  }
  // For an optional shortcut, warnings are swallowed along with errors; the run goes on without
  // it.
  if (m_optional && status.Code() >= kStatusWarning) return {};
  return status;
}

InstallerStatus CreateShortcut::Postflight() {
  if (m_handedToVedev) return {};
  const int32_t pass = GetInstallerState().pass;
  const std::string source = SourcePath();
  const std::string shortcut = ShortcutPath();
  ICommandConflicts& conflicts = GetCommandConflicts();
  if (source.empty() || shortcut.empty()) return {};
  // ConflictCheck may have quietly given up an optional shortcut. Asking the plan here avoids
  // trying to write one that was never added, and the warning that could follow.
  if (m_optional && !conflicts.IsFileCreated(pass, shortcut)) return {};
  if (conflicts.IsChangedInLaterPass(pass, shortcut)) return {};
  // By now the files are installed, so the disk is asked instead of the plan. Without this test a
  // symbolic link could be made to a target that doesn't exist.
  if (KindOnDisk(ToSlashPath(source)) == kObjectNothing) {
    return InstallerStatus::Warning(
        LocalizeFormat("{CouldntCreateShortcut%s} ", ToSlashPath(m_shortcutName)) +
        LocalizeFormat("{File%sNotFound} {ContactTechSupport} (CreateShortcut::Postflight)",
                       ToSlashPath(source)));
  }
  InstallerStatus status = InstallerCreateShortcut(source, shortcut);
  // Only the message is carried over, so the failure is reported as a warning and doesn't stop the
  // run.
  if (status.IsFailure()) return InstallerStatus::Warning(status.Message());
  return status;
}

// ---- launch_on_shutdown ----

const AttributeParser<LaunchOnShutdown>& LaunchOnShutdown::Attributes() {
  static const AttributeParser<LaunchOnShutdown> table{{"path", &LaunchOnShutdown::SetPath}};
  return table;
}

InstallerStatus LaunchOnShutdown::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}

InstallerStatus LaunchOnShutdown::Validate() {
  if (m_path.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("Path not specified. {ContactTechSupport} (LaunchOnShutdown::Validate)"));
  }
  // Read once here and remembered, so a change to the parameter after validation has no effect on
  // this command.
  m_switchedOff = !GetInstallerParameter(kParamLaunchOnShutdown).empty();
  return CheckRelativePath(m_path, "LaunchOnShutdown::Validate");
}

InstallerStatus LaunchOnShutdown::Postflight() {
  InstallerState& state = GetInstallerState();
  // When switched off or without a target folder, nothing is written, and a program recorded by an
  // earlier command stays in the state.
  if (!m_switchedOff && !state.targetPath.empty()) {
    state.SetLaunchOnShutdown((state.targetPath + m_path).c_str());
  }
  return {};
}

void RegisterShortcutCommands() {
  RegisterCommand("CreateShortcut", &CreateCommand<CreateShortcut>);
  RegisterCommand("LaunchOnShutdown", &CreateCommand<LaunchOnShutdown>);
}

}  // namespace Installer
