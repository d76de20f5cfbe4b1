// The commands that leave something to start: `create_shortcut` (an alias file pointing at an
// installed file or folder) and `launch_on_shutdown` (the program to start when the run ends).
//
//   <create_shortcut path="Game.app" shortcut_name="Game" origin="user"/>
//   <launch_on_shutdown path="Game.app"/>
//
// A shortcut is declared to the conflict manager like any installed file (so it is in the plan
// and the uninstall data) and written after the install, once its target exists: on this
// platform an alias is a symbolic link to the target's absolute path. A shortcut into the
// user's Desktop folder is not written: its values go to installer parameter slots 39 to 42 for
// the Vedev, which decides. Writing a shortcut never fails the run (a warning at most).
//
// `launch_on_shutdown` records the program (target folder + path) in the installer state after
// the install; a later one replaces it, and any text in installer parameter slot 18 switches the
// element off. Nothing is started here, and never through a shell.
//
// Paths are relative (to the origin folder for a shortcut's target, to the target folder for
// the rest) and may not leave their folder. Worker-thread only.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class CreateShortcut final : public FileOperation {
 public:
  enum Origin : int32_t { kSource = 0, kUser = 1, kUninstall = 2 };

  CreateShortcut() : FileOperation("CreateShortcut") {}
  static const AttributeParser<CreateShortcut>& Attributes();

  // Path and shortcut name are required; a shortcut into the Desktop goes to the Vedev; the
  // uninstall type must suit a file.
  InstallerStatus Validate() override;
  // Weight 32768, 2048 bytes.
  InstallerStatus CalculateDiskSpace() override;
  // Declares the alias file when the plan has the target at the end of the pass (error
  // "{CouldntCreateShortcut%s} {File%sNotFound}" otherwise; ok with `optional`).
  InstallerStatus ConflictCheck() override;
  InstallerStatus Execute() override { return {}; }
  // Writes the alias unless a later pass owns its path.
  InstallerStatus Postflight() override;

 private:
  InstallerStatus SetOrigin(const char* value);
  InstallerStatus SetPath(const char* value);
  InstallerStatus SetShortcutName(const char* value);
  InstallerStatus SetTooltip(const char* value);
  InstallerStatus SetAppId(const char* value);
  InstallerStatus SetDesktopShortcut(const char* value);
  InstallerStatus SetConflict(const char* value);
  InstallerStatus SetUninstall(const char* value);
  InstallerStatus SetOptional(const char* value);
  // The origin folder + path, and the target folder + shortcut name; "" when the folder is not
  // open.
  std::string SourcePath() const;
  std::string ShortcutPath() const;

  int32_t m_origin = kSource;
  std::string m_path;
  std::string m_shortcutName;
  std::string m_tooltip;
  std::string m_appId;
  bool m_desktopShortcut = false;
  bool m_optional = false;
  bool m_handedToVedev = false;
  UninstallInfo m_uninstall;
  ConflictResolution m_conflict;
};

class LaunchOnShutdown final : public FileOperation {
 public:
  LaunchOnShutdown() : FileOperation("LaunchOnShutdown") {}
  static const AttributeParser<LaunchOnShutdown>& Attributes();

  // "Path not specified. {ContactTechSupport} (LaunchOnShutdown::Validate)"; reads slot 18.
  InstallerStatus Validate() override;
  InstallerStatus Execute() override { return {}; }
  // Records target folder + path (with its ".patch" twin).
  InstallerStatus Postflight() override;

 private:
  InstallerStatus SetPath(const char* value);
  std::string m_path;
  bool m_switchedOff = false;
};

void RegisterShortcutCommands();

}  // namespace Installer
