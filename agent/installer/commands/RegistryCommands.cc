#include "agent/installer/commands/RegistryCommands.h"

#include <cstdlib>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/FileAlias.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {

namespace {

// The error of a required attribute that is missing.
InstallerStatus Missing(const char* what, const char* where) {
  return InstallerStatus::Error(LocalizeFormat(std::string(what) +
                                               " left unspecified. {ContactTechSupport} (" +
                                               where + "::Validate)"));
}

}  // namespace

// ---- registry_key ----

const AttributeParser<CreateRegistryKey>& CreateRegistryKey::Attributes() {
  static const AttributeParser<CreateRegistryKey> table{
      {"key_name", &CreateRegistryKey::SetKeyName},
      {"value_name", &CreateRegistryKey::SetValueName},
      {"where", &CreateRegistryKey::SetDestination},
      {"string", &CreateRegistryKey::SetString},
      {"dword", &CreateRegistryKey::SetNumber},
      {"target_path", &CreateRegistryKey::SetTargetPath},
      {"target_alias", &CreateRegistryKey::SetTargetAlias}};
  return table;
}

InstallerStatus CreateRegistryKey::SetKeyName(const char* value) {
  return ExpandText(value, &m_keyName);
}

InstallerStatus CreateRegistryKey::SetValueName(const char* value) {
  return ExpandText(value, &m_valueName);
}

InstallerStatus CreateRegistryKey::SetDestination(const char* value) {
  static const NameTable destinations{
      {"sorvendale", kRegSorvendale}, {"machine", kRegLocalMachine}, {"user", 1}};
  if (destinations.Lookup(value, &m_destination)) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "Unknown registry key destination \"%s\"! {ContactTechSupport} "
      "(CreateRegistryKey::SetRegistryDestination)",
      value));
}

InstallerStatus CreateRegistryKey::SetText(const char* value, int32_t type) {
  InstallerStatus status = ExpandText(value, &m_text);
  if (!status.IsFailure()) m_type = type;
  return status;
}

InstallerStatus CreateRegistryKey::SetString(const char* value) {
  return SetText(value, kString);
}

InstallerStatus CreateRegistryKey::SetTargetPath(const char* value) {
  return SetText(value, kTargetPath);
}

InstallerStatus CreateRegistryKey::SetTargetAlias(const char* value) {
  return SetText(value, kTargetAlias);
}

InstallerStatus CreateRegistryKey::SetNumber(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  m_number = std::atoi(text.c_str());
  m_type = kNumber;
  return status;
}

InstallerStatus CreateRegistryKey::Validate() {
  if (m_destination == 0) return Missing("Registry key flags", "CreateRegistryKey");
  if (m_type == kNone) return Missing("Registry key type", "CreateRegistryKey");
  if (m_keyName.empty()) return Missing("Registry key name", "CreateRegistryKey");
  if (m_valueName.empty()) return Missing("Registry value name", "CreateRegistryKey");
  GetInstallerState().uninstallLines.push_back(
      FormatString("<remove_registry_key key=\"%s\" value=\"%s\" flags=\"%u\" />",
                   Escaped(m_keyName), Escaped(m_valueName),
                   static_cast<uint32_t>(m_destination)));
  return {};
}

InstallerStatus CreateRegistryKey::CalculateDiskSpace() {
  SetWeight(1024.0f);
  SetRequiredSpace(256);
  return {};
}

InstallerStatus CreateRegistryKey::Warning(const char* where) const {
  return InstallerStatus::Warning(LocalizeFormat(
      std::string("{CouldntCreateRegistryKey%s%s} (") + where + ")", m_keyName, m_valueName));
}

InstallerStatus CreateRegistryKey::Postflight() {
  const uint32_t flags = static_cast<uint32_t>(m_destination);
  if (m_type == kTargetPath || m_type == kTargetAlias) {
    m_text = ToSlashPath(GetInstallerState().targetPath + m_text);
  }
  switch (m_type) {
    case kNumber:
      if (!KRegSaveValue(m_keyName.c_str(), m_valueName.c_str(), flags, m_number)) {
        return Warning("CreateRegistryKey::Postflight");
      }
      return {};
    case kString:
    case kTargetPath:
      if (!KRegSaveString(m_keyName.c_str(), m_valueName.c_str(), flags, m_text.c_str())) {
        return Warning("CreateRegistryKey::Postflight");
      }
      return {};
    case kTargetAlias: {
      std::string alias;
      if (!Quillmar::Platform::MakeFileAlias(m_text, &alias)) {
        return Warning("CreateRegistryKey::Postflight/aliasWithPath");
      }
      if (alias.empty()) return Warning("CreateRegistryKey::Postflight/alias data");
      if (!KRegSaveData(m_keyName.c_str(), m_valueName.c_str(), flags, alias.data(),
                        static_cast<uint32_t>(alias.size()))) {
        return Warning("CreateRegistryKey::Postflight/KRegSaveData");
      }
      return {};
    }
    default:
      return {};
  }
}

// ---- add_remove_programs ----

const AttributeParser<CreateAddRemoveProgramsEntry>& CreateAddRemoveProgramsEntry::Attributes() {
  using C = CreateAddRemoveProgramsEntry;
  static const AttributeParser<C> table{{"product", &C::SetProduct},
                                        {"icon_path", &C::SetIconPath},
                                        {"uninstaller_path", &C::SetUninstallerPath},
                                        {"comment", &C::SetComment},
                                        {"contact", &C::SetContact},
                                        {"helplink", &C::SetHelpLink},
                                        {"support", &C::SetSupport}};
  return table;
}

InstallerStatus CreateAddRemoveProgramsEntry::SetProduct(const char* value) {
  return ExpandText(value, &m_product, GetProductData());
}
InstallerStatus CreateAddRemoveProgramsEntry::SetIconPath(const char* value) {
  return ExpandText(value, &m_iconPath);
}
InstallerStatus CreateAddRemoveProgramsEntry::SetUninstallerPath(const char* value) {
  return ExpandText(value, &m_uninstallerPath);
}
InstallerStatus CreateAddRemoveProgramsEntry::SetComment(const char* value) {
  return ExpandText(value, &m_comment, GetProductData());
}
InstallerStatus CreateAddRemoveProgramsEntry::SetContact(const char* value) {
  return ExpandText(value, &m_contact, GetProductData());
}
InstallerStatus CreateAddRemoveProgramsEntry::SetHelpLink(const char* value) {
  return ExpandText(value, &m_helpLink, GetProductData());
}
InstallerStatus CreateAddRemoveProgramsEntry::SetSupport(const char* value) {
  return ExpandText(value, &m_support, GetProductData());
}

InstallerStatus CreateAddRemoveProgramsEntry::Validate() {
  constexpr const char* kWhere = "CreateAddRemoveProgramsEntry";
  if (m_product.empty()) return Missing("Product name", kWhere);
  if (m_iconPath.empty()) return Missing("Path to icon file", kWhere);
  if (m_uninstallerPath.empty()) return Missing("Path to uninstaller", kWhere);
  GetInstallerState().uninstallLines.push_back(FormatString(
      "<uninstall_add_remove_programs product=\"%s\" />", Escaped(m_product)));
  return {};
}

InstallerStatus CreateAddRemoveProgramsEntry::CalculateDiskSpace() {
  SetWeight(32768.0f);
  SetRequiredSpace(1024);
  return {};
}

// ---- rename_add_remove_programs_entry ----

const AttributeParser<RenameAddRemoveProgramsEntry>& RenameAddRemoveProgramsEntry::Attributes() {
  using C = RenameAddRemoveProgramsEntry;
  static const AttributeParser<C> table{{"bad_product", &C::SetOldProduct},
                                        {"product", &C::SetProduct}};
  return table;
}

InstallerStatus RenameAddRemoveProgramsEntry::SetProduct(const char* value) {
  return ExpandText(value, &m_product);
}
InstallerStatus RenameAddRemoveProgramsEntry::SetOldProduct(const char* value) {
  return ExpandText(value, &m_oldProduct);
}

// ---- play_task, support_task ----

namespace {

// The script's symbols; when they change nothing, the product data; when those give nothing,
// the page texts.
InstallerStatus ExpandTaskText(const char* value, std::string* out) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  if (text == (value != nullptr ? value : "")) {
    status = ExpandText(value, &text, GetProductData());
    if (status.IsFailure()) return status;
    if (text.empty()) {
      status = ExpandText(value, &text, GetPageLocalization());
      if (status.IsFailure()) return status;
    }
  }
  *out = std::move(text);
  return status;
}

}  // namespace

InstallerStatus GamesExplorerTask::SetName(const char* value) {
  return ExpandTaskText(value, &m_name);
}
InstallerStatus GamesExplorerTask::SetFile(const char* value) {
  return ExpandTaskText(value, &m_file);
}
InstallerStatus GamesExplorerTask::SetAllUsers(const char* value) {
  return ExpandFlag(value, &m_allUsers);
}

const AttributeParser<GamesExplorerPlayTask>& GamesExplorerPlayTask::Attributes() {
  using C = GamesExplorerPlayTask;
  static const AttributeParser<C> table{{"name", &C::SetName},
                                        {"file", &C::SetFile},
                                        {"args", &C::SetArguments},
                                        {"working_dir", &C::SetWorkingFolder},
                                        {"all_users", &C::SetAllUsers}};
  return table;
}

InstallerStatus GamesExplorerPlayTask::SetArguments(const char* value) {
  return ExpandText(value, &m_arguments);
}
InstallerStatus GamesExplorerPlayTask::SetWorkingFolder(const char* value) {
  return ExpandText(value, &m_workingFolder);
}

const AttributeParser<GamesExplorerSupportTask>& GamesExplorerSupportTask::Attributes() {
  using C = GamesExplorerSupportTask;
  static const AttributeParser<C> table{
      {"name", &C::SetName}, {"file", &C::SetFile}, {"all_users", &C::SetAllUsers}};
  return table;
}

// ---- windows_firewall_add_app ----

const AttributeParser<WindowsFirewallAddApp>& WindowsFirewallAddApp::Attributes() {
  using C = WindowsFirewallAddApp;
  static const AttributeParser<C> table{{"display_name", &C::SetDisplayName},
                                        {"executable", &C::SetExecutable}};
  return table;
}

InstallerStatus WindowsFirewallAddApp::SetDisplayName(const char* value) {
  return ExpandText(value, &m_displayName);
}
InstallerStatus WindowsFirewallAddApp::SetExecutable(const char* value) {
  return ExpandText(value, &m_executable);
}

InstallerStatus WindowsFirewallAddApp::Validate() {
  if (m_executable.empty()) return Missing("Executable", "WindowsFirewallAddApp");
  if (m_displayName.empty()) return Missing("Display name", "WindowsFirewallAddApp");
  return {};
}

void RegisterRegistryCommands() {
  RegisterCommand("CreateRegistryKey", &CreateCommand<CreateRegistryKey>);
  RegisterCommand("CreateAddRemoveProgramsEntry", &CreateCommand<CreateAddRemoveProgramsEntry>);
  RegisterCommand("RenameAddRemoveProgramsEntry", &CreateCommand<RenameAddRemoveProgramsEntry>);
  RegisterCommand("GamesExplorerPlayTask", &CreateCommand<GamesExplorerPlayTask>);
  RegisterCommand("GamesExplorerSupportTask", &CreateCommand<GamesExplorerSupportTask>);
  RegisterCommand("WindowsFirewallAddApp", &CreateCommand<WindowsFirewallAddApp>);
}

}  // namespace Installer
