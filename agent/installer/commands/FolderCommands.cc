/*
 * Turns the folder and delete elements of the script into declarations to the conflict manager.
 * Setters store the expanded attributes, Validate checks them together, and ConflictCheck joins
 * the path to the current target or source folder and declares the change for the current pass.
 * The answers depend on what earlier commands have declared, so the order of commands in the
 * script matters. Execute has nothing left to do in either class.
 */
#include "agent/installer/commands/FolderCommands.h"

#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {

namespace {

// Travels in the StatusDetail of the not-empty error raised by DeleteFile::ConflictCheck.
constexpr int32_t kDetailFolderNotEmpty = 103;

}  // namespace

// ---- create_folder ----

const AttributeParser<CreateFolder>& CreateFolder::Attributes() {
  static const AttributeParser<CreateFolder> table{
      {"path", &CreateFolder::SetPath},
      {"conflict", &CreateFolder::SetConflict},
      {"uninstall", &CreateFolder::SetUninstall},
      {"option_message", &CreateFolder::SetOptionMessage},
      {"grant_everyone", &CreateFolder::SetGrantEveryone},
      {"optional", &CreateFolder::SetOptional}};
  return table;
}

InstallerStatus CreateFolder::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}

InstallerStatus CreateFolder::SetConflict(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  return m_conflict.Parse(text);
}

InstallerStatus CreateFolder::SetUninstall(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  return m_uninstall.SetUninstallType(text);
}

// Writes straight into m_uninstall, beside the type that SetUninstall stores. The two attributes
// can come in either order, so whether they fit together is left to Validate.
InstallerStatus CreateFolder::SetOptionMessage(const char* value) {
  return ExpandText(value, &m_uninstall.message);
}

// The flag starts as true, so leaving the attribute out still grants access; a script has to turn
// it off explicitly.
InstallerStatus CreateFolder::SetGrantEveryone(const char* value) {
  return ExpandFlag(value, &m_grantEveryone);
}

InstallerStatus CreateFolder::SetOptional(const char* value) {
  return ExpandFlag(value, &m_optional);
}

InstallerStatus CreateFolder::Validate() {
  InstallerStatus status = m_uninstall.ValidateForFolder();
  if (status.IsFailure()) return status;
  return CheckRelativePath(m_path, "CreateFolder::Validate");
}

InstallerStatus CreateFolder::ConflictCheck() {
  const InstallerState& state = GetInstallerState();
  std::string full;
  InstallerStatus status =
      JoinToFolder(state.targetPath, m_path, "CreateFolder::ConflictCheck", &full);
  // Returns before OptionalStatus is applied, so `optional` does not hide a folder that is not
  // open.
  if (status.IsFailure()) return status;
  // The manager's own optional argument stays false even when m_optional is set. That argument
  // would only lower errors to warnings, while OptionalStatus below clears warnings as well.
  status = GetCommandConflicts().AddFolder(state.pass, full, m_uninstall, m_conflict, false,
                                           m_grantEveryone);
  return OptionalStatus(m_optional, std::move(status));
}

// ---- delete ----

const AttributeParser<DeleteFile>& DeleteFile::Attributes() {
  static const AttributeParser<DeleteFile> table{
      {"type", &DeleteFile::SetType},
      {"path", &DeleteFile::SetPath},
      {"warning", &DeleteFile::SetWarning},
      {"optional", &DeleteFile::SetOptional},
      {"__use_source_path__", &DeleteFile::SetUseSourcePath}};
  return table;
}

// Matches the word as written, without the symbol expansion that the other setters of this class
// do.
InstallerStatus DeleteFile::SetType(const char* value) {
  static const NameTable types{
      {"file", kFile}, {"folder", kFolder}, {"recursive_folder", kRecursiveFolder}};
  if (types.Lookup(value, &m_type)) return {};
  return InstallerStatus::Error(
      FormatString("Unrecognized delete type \"%s\". (DeleteFile::SetType)", value));
}

InstallerStatus DeleteFile::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}

InstallerStatus DeleteFile::SetWarning(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  // Kept as a finished warning status so that ConflictCheck can start from it and merge the
  // results of the removal into it. Without the attribute the status stays as default-constructed.
  m_warning = InstallerStatus::Warning(std::move(text));
  return {};
}

InstallerStatus DeleteFile::SetOptional(const char* value) {
  return ExpandFlag(value, &m_optional);
}

InstallerStatus DeleteFile::SetUseSourcePath(const char* value) {
  return ExpandFlag(value, &m_useSourcePath);
}

InstallerStatus DeleteFile::Validate() {
  // Checked here and not in SetPath, because the type attribute may be read after the path.
  if (m_path.empty() && m_type == kFile) {
    return InstallerStatus::Error(
        LocalizeFormat("Path not specified. {ContactTechSupport} (DeleteFile::Validate)"));
  }
  return CheckRelativePath(m_path, "DeleteFile::Validate");
}

InstallerStatus DeleteFile::CalculateDiskSpace() {
  SetWeight(1024.0f);
  SetRequiredSpace(0);
  return {};
}

InstallerStatus DeleteFile::ConflictCheck() {
  const InstallerState& state = GetInstallerState();
  std::string full;
  InstallerStatus status =
      JoinToFolder(m_useSourcePath ? state.sourcePath : state.targetPath, m_path,
                   "DeleteFile::ConflictCheck", &full);
  if (status.IsFailure()) return status;
  status = m_warning;
  ICommandConflicts& conflicts = GetCommandConflicts();
  switch (m_type) {
    case kFile:
      // Asks the plan, not the disk: a file that an earlier command already declared deleted
      // counts as gone. A folder at this path is skipped too, and the skip also drops the warning
      // text.
      if (m_optional && conflicts.GetObjectKind(state.pass, full) != kObjectFile) return {};
      status.Merge(conflicts.DeleteFile(state.pass, full));
      return status;
    case kRecursiveFolder:
      return RemoveFolder(full, std::move(status));
    // Handles kFolder. If the folder holds one file, the query leaves `empty` false and the
    // command fails, or is skipped when optional. If an earlier command in the script has declared
    // that file deleted, the folder counts as empty and is removed.
    default: {
      bool empty = false;
      status.Merge(conflicts.IsFolderEmpty(state.pass, full, &empty));
      if (status.IsFailure() || !empty) {
        if (m_optional) return {};
        // Separates a failed query from a folder with contents. A query that failed but reported
        // empty, as happens without a conflict manager, returns its own status; otherwise the
        // not-empty error below names the folder.
        if (empty) return status;
        return InstallerStatus::ErrorWithDetail(
            LocalizeFormat("{ErrorDeletingFolder%s} {ContactTechSupport} "
                           "(DeleteFile::ConflictCheck/not empty)",
                           ToSlashPath(full)),
            {kDetailFolderNotEmpty, {}});
      }
      return RemoveFolder(full, std::move(status));
    }
  }
}

// Last step of both folder types. `status` arrives with the warning text and any earlier result
// already in it, and the outcome of the declaration is merged on top. An optional removal first
// checks that the plan has a folder at the path; if there is nothing or a file there, it returns
// ok and the warning is not reported.
InstallerStatus DeleteFile::RemoveFolder(const std::string& full, InstallerStatus status) {
  ICommandConflicts& conflicts = GetCommandConflicts();
  const int32_t pass = GetInstallerState().pass;
  if (m_optional && conflicts.GetObjectKind(pass, full) != kObjectFolder) return {};
  status.Merge(conflicts.DeleteFolder(pass, full));
  return status;
}

// As in RegisterDiscCommands, the keys repeat the names given to FileOperation, not the element
// words create_folder and delete.
void RegisterFolderCommands() {
  RegisterCommand("CreateFolder", &CreateCommand<CreateFolder>);
  RegisterCommand("DeleteFile", &CreateCommand<DeleteFile>);
}

}  // namespace Installer
