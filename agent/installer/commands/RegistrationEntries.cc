/*
 * Reads the attributes of the commands that deal with registry values, the games explorer, file
 * associations and the add/remove programs entry, and carries out the registry removal. Each table
 * links attribute names to setters, which expand the script's text into members; the games
 * explorer id goes to the shared InstallerState instead. Removal is checked in Validate and done
 * in Postflight.
 */
#include "agent/installer/commands/RegistrationEntries.h"

#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/DiscCommands.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {

namespace {

// The subject becomes part of the format string before it is localized, so it must hold no percent
// sign or brace. "Registry key name" gives "Registry key name left unspecified." followed by the
// support text.
InstallerStatus Unspecified(const char* what) {
  return InstallerStatus::Error(LocalizeFormat(
      std::string(what) + " left unspecified. {ContactTechSupport} (RemoveRegistryKey::Validate)"));
}

}  // namespace

// ---- remove_registry_key ----

const AttributeParser<RemoveRegistryKey>& RemoveRegistryKey::Attributes() {
  static const AttributeParser<RemoveRegistryKey> table{
      {"key", &RemoveRegistryKey::SetKey},
      {"value", &RemoveRegistryKey::SetValue},
      {"flags", &RemoveRegistryKey::SetFlags},
      {"optional", &RemoveRegistryKey::SetOptional}};
  return table;
}

InstallerStatus RemoveRegistryKey::SetKey(const char* value) {
  return ExpandText(value, &m_key);
}

InstallerStatus RemoveRegistryKey::SetValue(const char* value) {
  return ExpandText(value, &m_value);
}

InstallerStatus RemoveRegistryKey::SetFlags(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  // The number is not checked here: a text that yields 0 is refused later by Validate, just as if
  // the attribute were absent.
  m_flags = static_cast<int32_t>(LeadingNumber(text));
  return {};
}

InstallerStatus RemoveRegistryKey::SetOptional(const char* value) {
  return ExpandFlag(value, &m_optional);
}

// Reports the first gap only, in the order flags, key, value. Zero flags mean "not given", so
// flags="0" is refused too. "optional" plays no part here: it excuses a failed removal, not an
// incomplete element.
InstallerStatus RemoveRegistryKey::Validate() {
  if (m_flags == 0) return Unspecified("Registry key flags");
  if (m_key.empty()) return Unspecified("Registry key name");
  if (m_value.empty()) return Unspecified("Registry value name");
  return {};
}

InstallerStatus RemoveRegistryKey::Postflight() {
  const uint32_t flags = static_cast<uint32_t>(m_flags);
  // A removal changes only the cache, and a file not read since the last flush keeps its
  // values: asking for the value first reads its file, so the flush writes it without the value.
  uint32_t size = 0;
  // With no buffer and a size of 0 the call is made for its effect on the cache alone. Its result
  // is ignored, because a value that cannot be read is dealt with by the removal below.
  KRegLoadData(m_key.c_str(), m_value.c_str(), flags, nullptr, 0, &size);
  // The removal must stay the first operand. It is then tried for optional values as well, and
  // m_optional merely silences the warning; the other way round, optional values would never be
  // removed.
  if (!KRegDeleteValue(m_key.c_str(), m_value.c_str(), flags) && !m_optional) {
    return InstallerStatus::Warning(
        LocalizeFormat("{ErrorRemovingRegistryKey%s%s}", m_key, m_value));
  }
  return {};
}

// ---- register_games_explorer ----

const AttributeParser<RegisterInGamesExplorer>& RegisterInGamesExplorer::Attributes() {
  static const AttributeParser<RegisterInGamesExplorer> table{
      {"guid", &RegisterInGamesExplorer::SetGuid},
      {"executable", &RegisterInGamesExplorer::SetExecutable}};
  return table;
}

InstallerStatus RegisterInGamesExplorer::SetGuid(const char* value) {
  // Written to the shared state as soon as the element is read, not in a later phase, so a second
  // element with a guid replaces the first one's.
  return ExpandText(value, &GetInstallerState().gamesExplorerId);
}

InstallerStatus RegisterInGamesExplorer::SetExecutable(const char* value) {
  return ExpandText(value, &m_executable);
}

// ---- register_file_association ----

const AttributeParser<RegisterFileAssociation>& RegisterFileAssociation::Attributes() {
  static const AttributeParser<RegisterFileAssociation> table{
      {"extension", &RegisterFileAssociation::SetExtension},
      {"file_type", &RegisterFileAssociation::SetFileType},
      {"executable", &RegisterFileAssociation::SetExecutable},
      {"icon_index", &RegisterFileAssociation::SetIconIndex}};
  return table;
}

InstallerStatus RegisterFileAssociation::SetExtension(const char* value) {
  return ExpandText(value, &m_extension);
}

InstallerStatus RegisterFileAssociation::SetFileType(const char* value) {
  return ExpandText(value, &m_fileType);
}

InstallerStatus RegisterFileAssociation::SetExecutable(const char* value) {
  return ExpandText(value, &m_executable);
}

InstallerStatus RegisterFileAssociation::SetIconIndex(const char* value) {
  // Kept as text and not turned into a number, so a wrong index is not noticed at this point.
  return ExpandText(value, &m_iconIndex);
}

// ---- update_add_remove_programs_version ----

using ArpVersion = UpdateAddRemoveProgramsVersion;

// The alias names the same class, so this defines UpdateAddRemoveProgramsVersion::Attributes; the
// setters below use the full name.
const AttributeParser<ArpVersion>& ArpVersion::Attributes() {
  static const AttributeParser<ArpVersion> table{{"version", &ArpVersion::SetVersion},
                                                 {"product", &ArpVersion::SetProduct}};
  return table;
}

InstallerStatus UpdateAddRemoveProgramsVersion::SetVersion(const char* value) {
  return ExpandText(value, &m_version);
}

InstallerStatus UpdateAddRemoveProgramsVersion::SetProduct(const char* value) {
  return ExpandText(value, &m_product);
}

// Reached through RegisterInstallerCommands. CreateCommand is instantiated per class, so a new
// command here needs its own line.
void RegisterRegistrationEntries() {
  RegisterCommand("RemoveRegistryKey", &CreateCommand<RemoveRegistryKey>);
  RegisterCommand("RegisterInGamesExplorer", &CreateCommand<RegisterInGamesExplorer>);
  RegisterCommand("RegisterFileAssociation", &CreateCommand<RegisterFileAssociation>);
  RegisterCommand("UpdateAddRemoveProgramsVersion",
                  &CreateCommand<UpdateAddRemoveProgramsVersion>);
}

}  // namespace Installer
