#include "agent/installer/commands/UninstallData.h"

#include <cstring>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Writes `line` unless an earlier write failed; keeps the worse status.
void Put(TextFileWriter& writer, InstallerStatus& status, const std::string& line) {
  if (!status.IsFailure()) status.Merge(writer.WriteLine(line));
}

// The writer seen as a line writer that stops once a write failed.
class GuardedLines final : public LineWriter {
 public:
  GuardedLines(TextFileWriter& writer, InstallerStatus& status)
      : m_writer(writer), m_status(status) {}
  InstallerStatus WriteLine(std::string_view text) override {
    Put(m_writer, m_status, std::string(text));
    return m_status;
  }

 private:
  TextFileWriter& m_writer;
  InstallerStatus& m_status;
};

// The object lines of a change list, skipped objects left out.
void PutObjects(TextFileWriter& writer, InstallerStatus& status, const UninstallChangeMap& objects,
                bool files) {
  for (const auto& [path, uninstall] : objects) {
    if (uninstall.type == UninstallInfo::kSkip) continue;
    Put(writer, status,
        files ? UninstallFileLine(path, uninstall) : UninstallFolderLine(path, uninstall));
  }
}

}  // namespace

std::string UninstallFileLine(const std::string& path, const UninstallInfo& uninstall) {
  const std::string attributes = uninstall.AttributeText();
  const std::string shown = Escaped(ToSlashPath(path));
  if (path.find(".lnk") != std::string::npos &&
      attributes.find("optional=") == std::string::npos) {
    return FormatString("<uninstall_file path=\"%s\" %s optional=\"1\" />", shown, attributes);
  }
  return FormatString("<uninstall_file path=\"%s\" %s />", shown, attributes);
}

std::string UninstallFolderLine(const std::string& path, const UninstallInfo& uninstall) {
  return FormatString("<uninstall_folder path=\"%s\" %s />", Escaped(ToSlashPath(path)),
                      uninstall.AttributeText());
}

// ---- The shared part ----

const AttributeParser<UninstallDataCommand>& UninstallDataCommand::Attributes() {
  static const AttributeParser<UninstallDataCommand> table{
      {"path", &UninstallDataCommand::SetPath}};
  return table;
}

InstallerStatus UninstallDataCommand::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}

InstallerStatus UninstallDataCommand::Validate() {
  const std::string where = ClassName() + "::Validate";
  if (m_path.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("Path not specified. {ContactTechSupport} (" + where + ")"));
  }
  return CheckRelativePath(m_path, where.c_str());
}

InstallerStatus UninstallDataCommand::CalculateDiskSpace() {
  SetWeight(262144.0f);
  SetRequiredSpace(65536);
  return {};
}

InstallerStatus UninstallDataCommand::Postflight() {
  InstallerProgress::SetUninstallPath(GetInstallerState().targetPath);
  return {};
}

std::string UninstallDataCommand::FullPath() const {
  const std::string& folder = GetInstallerState().targetPath;
  return folder.empty() ? std::string() : folder + m_path;
}

InstallerStatus UninstallDataCommand::Declare() const {
  const std::string full = FullPath();
  if (full.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        "No folder is open for \"%s\". {ContactTechSupport} (" + ClassName() +
            "::ConflictCheck)",
        ToSlashPath(m_path)));
  }
  UninstallInfo defer;
  defer.type = UninstallInfo::kDefer;
  ConflictResolution replace;
  replace.rule = ConflictResolution::kReplace;
  return GetCommandConflicts().AddFile(GetInstallerState().pass, full, defer, replace, false);
}

// ---- create_uninstall_data ----

InstallerStatus CreateUninstallData::ConflictCheck() {
  return Declare();
}

InstallerStatus CreateUninstallData::Execute() {
  ICommandConflicts& conflicts = GetCommandConflicts();
  const InstallerState& state = GetInstallerState();
  TextFileWriter writer;
  InstallerStatus status = writer.Create(conflicts.GetWorkingPath(state.pass, FullPath()));
  if (status.IsFailure()) return status;

  Put(writer, status, kDeclaration);
  Put(writer, status,
      FormatString("<uninstall product=\"%s\">",
                   Escaped(GetProductData().Expand("{AddRemoveProgramsKey}"))));
  Put(writer, status, "<localization>");
  if (!status.IsFailure()) {
    GuardedLines lines(writer, status);
    GetLocalizationTable().WriteTable(lines);
  }
  Put(writer, status, "</localization>");

  RunChanges changes = conflicts.CollectChanges();
  changes.addedFiles.merge(changes.replacedFiles);
  changes.addedFolders.merge(changes.replacedFolders);
  PutObjects(writer, status, changes.addedFiles, true);
  PutObjects(writer, status, changes.addedFolders, false);
  for (const std::string& line : state.uninstallLines) Put(writer, status, line);
  Put(writer, status, "</uninstall>");
  status.Merge(writer.Close());
  return status;
}

// ---- update_uninstall_data ----

InstallerStatus UpdateUninstallData::ConflictCheck() {
  const std::string full = FullPath();
  m_nothingToUpdate =
      full.empty() ||
      GetCommandConflicts().GetObjectKindBefore(GetInstallerState().pass, full) != kObjectFile;
  if (m_nothingToUpdate) return {};
  return Declare();
}

InstallerStatus UpdateUninstallData::Execute() {
  if (m_nothingToUpdate) return {};
  ICommandConflicts& conflicts = GetCommandConflicts();
  const int32_t pass = GetInstallerState().pass;
  const std::string full = FullPath();
  UninstallXMLUpdater updater(conflicts.CollectChanges());
  InstallerStatus status = updater.LoadFromFile(conflicts.GetWorkingPathBefore(pass, full));
  if (!status.IsFailure()) {
    status.Merge(updater.Create(conflicts.GetWorkingPath(pass, full)));
    if (!status.IsFailure()) status.Merge(updater.Close());
  }
  if (status.IsFailure()) return InstallerStatus::Warning(status.Message());
  return status;
}

InstallerStatus UpdateUninstallData::Postflight() {
  if (m_nothingToUpdate) return {};
  return UninstallDataCommand::Postflight();
}

// ---- The updater ----

InstallerStatus UninstallXMLUpdater::StartDocument() {
  return WriteLine(kDeclaration);
}

InstallerStatus UninstallXMLUpdater::ClosePendingTag() {
  if (!m_pendingTag) return {};
  m_pendingTag = false;
  return Write(">");
}

InstallerStatus UninstallXMLUpdater::StartElement(const char* name, const char** attributes) {
  InstallerStatus status = ClosePendingTag();
  const bool isFile = std::strcmp(name, "uninstall_file") == 0;
  const bool isFolder = std::strcmp(name, "uninstall_folder") == 0;
  const bool isRoot = std::strcmp(name, "uninstall") == 0;
  if (isFile || isFolder) {
    for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
      if (std::strcmp(a[0], "path") != 0) continue;
      const std::string path = ToBackslashPath(a[1]);
      const RemovedPathSet& removed = isFile ? m_changes.removedFiles : m_changes.removedFolders;
      if (!m_skipDepth.has_value() && removed.count(path) != 0) m_skipDepth = m_depth;
      (isFile ? m_changes.addedFiles : m_changes.addedFolders).erase(path);
      break;
    }
  }
  if (Skipping()) {
    ++m_depth;
    return status;
  }
  std::string tag = FormatString("<%s", name);
  const std::string product = GetProductData().Expand("{ProductName}");
  for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
    tag += FormatString(" %s=\"%s\"", a[0], Escaped(isRoot ? product : std::string(a[1])));
  }
  status.Merge(Write(tag));
  m_pendingTag = true;
  ++m_depth;
  return status;
}

InstallerStatus UninstallXMLUpdater::CharacterData(const char* bytes, int length) {
  if (Skipping()) return {};
  InstallerStatus status = ClosePendingTag();
  status.Merge(Write(Escaped(std::string(bytes, static_cast<size_t>(length)))));
  return status;
}

InstallerStatus UninstallXMLUpdater::EndElement(const char* name) {
  --m_depth;
  InstallerStatus status;
  if (Skipping()) {
    if (m_depth == *m_skipDepth) m_skipDepth.reset();
    return status;
  }
  if (m_depth == 0) {
    if (m_pendingTag) {
      m_pendingTag = false;
      status.Merge(Write(">\r\n"));
    }
    for (const auto& [path, uninstall] : m_changes.addedFiles) {
      if (uninstall.type != UninstallInfo::kSkip) {
        status.Merge(WriteLine(UninstallFileLine(path, uninstall)));
      }
    }
    for (const auto& [path, uninstall] : m_changes.addedFolders) {
      if (uninstall.type != UninstallInfo::kSkip) {
        status.Merge(WriteLine(UninstallFolderLine(path, uninstall)));
      }
    }
    status.Merge(Write(FormatString("</%s>", name)));
  } else if (m_pendingTag) {
    m_pendingTag = false;
    status.Merge(Write(" />"));
  } else {
    status.Merge(Write(FormatString("</%s>", name)));
  }
  return status;
}

void RegisterUninstallCommands() {
  RegisterCommand("CreateUninstallData", &CreateCommand<CreateUninstallData>);
  RegisterCommand("UpdateUninstallData", &CreateCommand<UpdateUninstallData>);
}

}  // namespace Installer
