// The registration commands that remove or only record: `remove_registry_key` removes a value
// from the registry emulation (shared/Registry) after the install; `register_games_explorer`
// records the game's registration identifier for the game-browser task commands; and
// `register_file_association` and `update_add_remove_programs_version` read their attributes
// and have no effect on this platform.
//
//   <remove_registry_key key="Game Retail" value="Patching" flags="4" optional="1"/>
//   <register_games_explorer guid="{...}" executable="Game.app"/>
//
// A value that cannot be removed is a warning "{ErrorRemovingRegistryKey%s%s}", nothing with
// `optional`. The removal reaches the value's preference file when the registry emulation is
// flushed. Attribute values are expanded with the script's symbols. The installer's threads,
// one command at a time.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class RemoveRegistryKey final : public FileOperation {
 public:
  RemoveRegistryKey() : FileOperation("RemoveRegistryKey") {}
  static const AttributeParser<RemoveRegistryKey>& Attributes();

  // Flags, then the key, then the value name are required (the first missing is the error).
  InstallerStatus Validate() override;
  InstallerStatus Execute() override { return {}; }
  // Removes the value under the key from the root the flags choose.
  InstallerStatus Postflight() override;

 private:
  InstallerStatus SetKey(const char* value);
  InstallerStatus SetValue(const char* value);
  InstallerStatus SetFlags(const char* value);
  InstallerStatus SetOptional(const char* value);

  std::string m_key;
  std::string m_value;
  int32_t m_flags = 0;
  bool m_optional = false;
};

// Takes `guid` into the installer state's games-explorer identifier while the script is read.
class RegisterInGamesExplorer final : public FileOperation {
 public:
  RegisterInGamesExplorer() : FileOperation("RegisterInGamesExplorer") {}
  static const AttributeParser<RegisterInGamesExplorer>& Attributes();
  InstallerStatus Execute() override { return {}; }

 private:
  InstallerStatus SetGuid(const char* value);
  InstallerStatus SetExecutable(const char* value);
  std::string m_executable;
};

class RegisterFileAssociation final : public FileOperation {
 public:
  RegisterFileAssociation() : FileOperation("RegisterFileAssociation") {}
  static const AttributeParser<RegisterFileAssociation>& Attributes();
  InstallerStatus Execute() override { return {}; }

 private:
  InstallerStatus SetExtension(const char* value);
  InstallerStatus SetFileType(const char* value);
  InstallerStatus SetExecutable(const char* value);
  InstallerStatus SetIconIndex(const char* value);
  std::string m_extension, m_fileType, m_executable, m_iconIndex;
};

class UpdateAddRemoveProgramsVersion final : public FileOperation {
 public:
  UpdateAddRemoveProgramsVersion() : FileOperation("UpdateAddRemoveProgramsVersion") {}
  static const AttributeParser<UpdateAddRemoveProgramsVersion>& Attributes();
  InstallerStatus Execute() override { return {}; }

 private:
  InstallerStatus SetVersion(const char* value);
  InstallerStatus SetProduct(const char* value);
  std::string m_version, m_product;
};

void RegisterRegistrationEntries();

}  // namespace Installer
