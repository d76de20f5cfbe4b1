// The commands that register the product with the system: `registry_key` writes a value into
// the registry emulation (shared/Registry) after the install and queues the line that removes
// it on uninstall; `add_remove_programs` checks its attributes and queues its uninstall line
// (the system list of installed programs itself does not exist on this platform). The rest
// read their attributes and have no further effect here: `rename_add_remove_programs_entry`,
// `play_task`, `support_task` and `windows_firewall_add_app`.
//
//   <registry_key where="sorvendale" key_name="Game Retail" value_name="InstallPath"
//                 target_path=""/>        stores the target folder (slash form)
//
// Registry writes never stop a run: a failure is a warning "{CouldntCreateRegistryKey%s%s}".
// The values reach their preference files when the registry emulation is flushed. Worker-thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class CreateRegistryKey final : public FileOperation {
 public:
  enum ValueType : int32_t { kNone = 0, kString = 1, kNumber = 2, kTargetPath = 3,
                             kTargetAlias = 4 };

  CreateRegistryKey() : FileOperation("CreateRegistryKey") {}
  static const AttributeParser<CreateRegistryKey>& Attributes();

  // Destination, type, key and value names are required (the first missing is the error);
  // then queues "<remove_registry_key key=... value=... flags=... />".
  InstallerStatus Validate() override;
  // Weight 1024, 256 bytes.
  InstallerStatus CalculateDiskSpace() override;
  // Writes the value (a target path or alias is the target folder + the text, slash form).
  InstallerStatus Postflight() override;

 private:
  InstallerStatus SetKeyName(const char* value);
  InstallerStatus SetValueName(const char* value);
  InstallerStatus SetDestination(const char* value);
  InstallerStatus SetString(const char* value);
  InstallerStatus SetNumber(const char* value);
  InstallerStatus SetTargetPath(const char* value);
  InstallerStatus SetTargetAlias(const char* value);
  InstallerStatus SetText(const char* value, int32_t type);
  InstallerStatus Warning(const char* where) const;

  std::string m_keyName;
  std::string m_valueName;
  int32_t m_destination = 0;
  std::string m_text;
  int32_t m_number = 0;
  int32_t m_type = kNone;
};

class CreateAddRemoveProgramsEntry final : public FileOperation {
 public:
  CreateAddRemoveProgramsEntry() : FileOperation("CreateAddRemoveProgramsEntry") {}
  static const AttributeParser<CreateAddRemoveProgramsEntry>& Attributes();

  // Product, icon and uninstaller are required; then queues
  // "<uninstall_add_remove_programs product=... />".
  InstallerStatus Validate() override;
  // Weight 32768, 1024 bytes.
  InstallerStatus CalculateDiskSpace() override;

 private:
  InstallerStatus SetProduct(const char* value);
  InstallerStatus SetIconPath(const char* value);
  InstallerStatus SetUninstallerPath(const char* value);
  InstallerStatus SetComment(const char* value);
  InstallerStatus SetContact(const char* value);
  InstallerStatus SetHelpLink(const char* value);
  InstallerStatus SetSupport(const char* value);

  std::string m_product, m_iconPath, m_uninstallerPath, m_comment, m_contact, m_helpLink,
      m_support;
};

class RenameAddRemoveProgramsEntry final : public FileOperation {
 public:
  RenameAddRemoveProgramsEntry() : FileOperation("RenameAddRemoveProgramsEntry") {}
  static const AttributeParser<RenameAddRemoveProgramsEntry>& Attributes();

 private:
  InstallerStatus SetProduct(const char* value);
  InstallerStatus SetOldProduct(const char* value);
  std::string m_product, m_oldProduct;
};

// A game-browser task: its name and file are expanded with the script's symbols, else (when
// that changed nothing) with the product data, else (when that gave nothing) with the page
// texts.
class GamesExplorerTask : public FileOperation {
 public:
  using FileOperation::FileOperation;
  const std::string& Name() const { return m_name; }
  const std::string& File() const { return m_file; }

 protected:
  InstallerStatus SetName(const char* value);
  InstallerStatus SetFile(const char* value);
  InstallerStatus SetAllUsers(const char* value);

 private:
  std::string m_name, m_file;
  bool m_allUsers = true;
};

class GamesExplorerPlayTask final : public GamesExplorerTask {
 public:
  GamesExplorerPlayTask() : GamesExplorerTask("GamesExplorerPlayTask") {}
  static const AttributeParser<GamesExplorerPlayTask>& Attributes();

 private:
  InstallerStatus SetArguments(const char* value);
  InstallerStatus SetWorkingFolder(const char* value);
  std::string m_arguments, m_workingFolder;
};

class GamesExplorerSupportTask final : public GamesExplorerTask {
 public:
  GamesExplorerSupportTask() : GamesExplorerTask("GamesExplorerSupportTask") {}
  static const AttributeParser<GamesExplorerSupportTask>& Attributes();
};

class WindowsFirewallAddApp final : public FileOperation {
 public:
  WindowsFirewallAddApp() : FileOperation("WindowsFirewallAddApp") {}
  static const AttributeParser<WindowsFirewallAddApp>& Attributes();
  // The executable, then the display name, are required.
  InstallerStatus Validate() override;

 private:
  InstallerStatus SetDisplayName(const char* value);
  InstallerStatus SetExecutable(const char* value);
  std::string m_displayName, m_executable;
};

void RegisterRegistryCommands();

}  // namespace Installer
