// `create_folder` and `delete`: commands that declare a folder of the install or the removal of
// a file or folder to the run's conflict manager (CommandConflicts.h) in the conflict-check
// phase. They never touch the disk themselves; the conflict manager creates, commits or undoes
// what they declared.
//
//   <create_folder path="Data" uninstall="recursive" option_message="{KeepSaves}"/>
//   <delete type="recursive_folder" path="Old" optional="1"/>
//
// Paths are relative: to the current target folder (the source folder for `delete` with
// __use_source_path__="1"). A path that is absolute or has a ".." component is refused when the
// script is validated, so a command never reaches outside its folder; a command whose folder is
// not open declares nothing and fails ("No folder is open for \"%s\".").
#pragma once

#include <string>

#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class CreateFolder final : public FileOperation {
 public:
  CreateFolder() : FileOperation("CreateFolder") {}
  static const AttributeParser<CreateFolder>& Attributes();

  // The option message needs a recursive uninstall type; the path must stay in its folder.
  InstallerStatus Validate() override;
  // Declares target folder + path. With `optional`, a warning or error of the declaration
  // becomes ok.
  InstallerStatus ConflictCheck() override;
  InstallerStatus Execute() override { return {}; }

 private:
  InstallerStatus SetPath(const char* value);
  InstallerStatus SetConflict(const char* value);
  InstallerStatus SetUninstall(const char* value);
  InstallerStatus SetOptionMessage(const char* value);
  InstallerStatus SetGrantEveryone(const char* value);
  InstallerStatus SetOptional(const char* value);

  std::string m_path;
  ConflictResolution m_conflict;
  UninstallInfo m_uninstall;
  bool m_grantEveryone = true;
  bool m_optional = false;
};

class DeleteFile final : public FileOperation {
 public:
  enum Type : int32_t { kFile = 0, kFolder = 1, kRecursiveFolder = 2 };

  DeleteFile() : FileOperation("DeleteFile") {}
  static const AttributeParser<DeleteFile>& Attributes();

  // A file needs a path ("Path not specified. {ContactTechSupport} (DeleteFile::Validate)"); a
  // folder without one is the folder itself. The path must stay in its folder.
  InstallerStatus Validate() override;
  // Weight 1024, no disk space.
  InstallerStatus CalculateDiskSpace() override;
  // Declares the removal. `type="folder"` removes only a folder that the plan leaves empty
  // ("{ErrorDeletingFolder%s} ... (DeleteFile::ConflictCheck/not empty)" otherwise); with
  // `optional` a missing object (or a folder that is not empty) is skipped silently. The
  // `warning` text is reported when the removal itself yields nothing worse.
  InstallerStatus ConflictCheck() override;
  InstallerStatus Execute() override { return {}; }

 private:
  InstallerStatus SetType(const char* value);
  InstallerStatus SetPath(const char* value);
  InstallerStatus SetWarning(const char* value);
  InstallerStatus SetOptional(const char* value);
  InstallerStatus SetUseSourcePath(const char* value);
  InstallerStatus RemoveFolder(const std::string& full, InstallerStatus status);

  std::string m_path;
  InstallerStatus m_warning;
  bool m_optional = false;
  bool m_useSourcePath = false;
  int32_t m_type = kFile;
};

void RegisterFolderCommands();

}  // namespace Installer
