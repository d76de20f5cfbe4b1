// The uninstall data ("Uninstall.xml"): the list of every file and folder an install made, how
// each is removed and the texts an uninstaller shows.
//
//   <create_uninstall_data path="Uninstall.xml"/>   writes the file from scratch
//   <update_uninstall_data path="Uninstall.xml"/>   merges this run's changes into it
//
// Both take their lists from the conflict manager's change lists (CommandConflicts.h) and write
// under the file's working name, so the new file replaces the old one only when the install
// commits. The file, every line ending in CR LF:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <uninstall product="{AddRemoveProgramsKey}">
//   <localization>
//   Key                                               Text                (one line per entry)
//   </localization>
//   <uninstall_file path="/Game/Data/a.dat"  />                          (normal: two blanks)
//   <uninstall_folder path="/Game/Data" type="recursive" />
//   ...the lines the run's commands queued (uninstallLines)...
//   </uninstall>
//
// Values are XML-escaped (the product key and option messages too, so any text the script gives
// them reads back as it was). A shortcut file (".lnk" in its path) is optional unless its text
// says otherwise. Worker-thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/files/TextFileWriter.h"
#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/xml/XMLParser.h"

namespace Installer {

// The shared part of the two commands: the path attribute, its check and the phases alike.
class UninstallDataCommand : public FileOperation {
 public:
  explicit UninstallDataCommand(const char* className) : FileOperation(className) {}
  static const AttributeParser<UninstallDataCommand>& Attributes();

  // "Path not specified. {ContactTechSupport} (<Class>::Validate)"; the path must stay in the
  // target folder.
  InstallerStatus Validate() override;
  // Weight 262144, 65536 bytes.
  InstallerStatus CalculateDiskSpace() override;
  // Sets the run's "uninstall_path" to the target folder's "Uninstall.exe".
  InstallerStatus Postflight() override;

 protected:
  // The target folder + path; "" when no target folder is open.
  std::string FullPath() const;
  // Declares the file (type defer, rule replace).
  InstallerStatus Declare() const;
  std::string m_path;

 private:
  InstallerStatus SetPath(const char* value);
};

class CreateUninstallData final : public UninstallDataCommand {
 public:
  CreateUninstallData() : UninstallDataCommand("CreateUninstallData") {}
  InstallerStatus ConflictCheck() override;
  InstallerStatus Execute() override;
};

class UpdateUninstallData final : public UninstallDataCommand {
 public:
  UpdateUninstallData() : UninstallDataCommand("UpdateUninstallData") {}
  // With no target folder or no file there yet, the command does nothing in any later phase.
  InstallerStatus ConflictCheck() override;
  // A failure to read or write ends as a warning: the old file stays.
  InstallerStatus Execute() override;
  InstallerStatus Postflight() override;

 private:
  bool m_nothingToUpdate = false;
};

// Copies an uninstall data file while it reads it: drops the entries of objects the run
// removes, keeps those it lists already, appends the run's new objects before the root's end
// and names the product of this run in the root. The new text gathers in the writer's buffer
// until the caller creates the file.
class UninstallXMLUpdater final : public XMLParser, public TextFileWriter {
 public:
  explicit UninstallXMLUpdater(RunChanges changes) : m_changes(std::move(changes)) {}

  InstallerStatus StartDocument() override;
  InstallerStatus StartElement(const char* name, const char** attributes) override;
  InstallerStatus CharacterData(const char* bytes, int length) override;
  InstallerStatus EndElement(const char* name) override;
  InstallerStatus EndDocument() override { return {}; }

 private:
  bool Skipping() const { return m_skipDepth.has_value() && m_depth >= *m_skipDepth; }
  InstallerStatus ClosePendingTag();

  RunChanges m_changes;
  bool m_pendingTag = false;
  std::optional<int32_t> m_skipDepth;
  int32_t m_depth = 0;
};

// The lines of one object ("<uninstall_file path=... />"); for writers of the uninstall data.
std::string UninstallFileLine(const std::string& path, const UninstallInfo& uninstall);
std::string UninstallFolderLine(const std::string& path, const UninstallInfo& uninstall);

void RegisterUninstallCommands();

}  // namespace Installer
