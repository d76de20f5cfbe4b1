#include "agent/installer/commands/RepackTargetCommand.h"

#include <cstdlib>

#include "agent/installer/commands/RepackCommand.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"

namespace Installer {

namespace {

constexpr const char* kTypeWords[] = {"kvx", "file", "fork", "streamkvx", "migratekvx"};

}  // namespace

OpenRepackTarget::~OpenRepackTarget() {
  DropTarget();
}

const AttributeParser<OpenRepackTarget>& OpenRepackTarget::Attributes() {
  static const AttributeParser<OpenRepackTarget> table{
      {"type", &OpenRepackTarget::SetType},
      {"container", &OpenRepackTarget::SetContainer},
      {"conflict", &OpenRepackTarget::SetConflict},
      {"uninstall", &OpenRepackTarget::SetUninstall},
      {"options", &OpenRepackTarget::SetOptions},
      {"kvxcopy", &OpenRepackTarget::SetKvxCopy},
      {"size", &OpenRepackTarget::SetSize},
      {"kvxversion", &OpenRepackTarget::SetKvxVersion},
      {"streamingoptional", &OpenRepackTarget::SetStreamingOptional}};
  return table;
}

InstallerStatus OpenRepackTarget::SetType(const char* value) {
  const std::string word = value;
  for (size_t i = 0; i < std::size(kTypeWords); ++i) {
    if (word == kTypeWords[i]) {
      m_kind = static_cast<RepackKind>(i + 1);
      return {};
    }
  }
  return InstallerStatus::Error(LocalizeFormat(
      "Unrecognized repack type \"%s\". {ContactTechSupport} (OpenRepackTarget::SetRepackType)",
      word));
}

InstallerStatus OpenRepackTarget::SetConflict(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  return m_conflict.Parse(text);
}

InstallerStatus OpenRepackTarget::SetUninstall(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  return m_uninstall.SetUninstallType(text);
}

InstallerStatus OpenRepackTarget::SetSize(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  m_size = std::strtoll(text.c_str(), nullptr, 10);
  m_sizeIsEstimate = !text.empty() && text.back() == '?';
  return status;
}

InstallerStatus OpenRepackTarget::SetKvxVersion(const char* value) {
  m_kvxVersion = std::atoi(value);
  return {};
}

InstallerStatus OpenRepackTarget::SetStreamingOptional(const char* value) {
  m_streamingOptional = std::atoi(value) != 0;
  return {};
}

std::string OpenRepackTarget::ContainerPath() const {
  return GetInstallerState().targetPath + m_container;
}

InstallerStatus OpenRepackTarget::Validate() {
  if (m_kind == RepackKind::kUnspecified) {
    return InstallerStatus::Error(LocalizeFormat(
        "Repack type left unspecified. {ContactTechSupport} (OpenRepackTarget::Validate)"));
  }
  if (m_kind == RepackKind::kStreamed || m_kind == RepackKind::kMigrated) {
    return InstallerStatus::Error(LocalizeFormat(
        "Streamed archive targets are not available in this installer (\"%s\"). "
        "{ContactTechSupport} (OpenRepackTarget::Validate)",
        ToSlashPath(m_container)));
  }
  InstallerStatus status = CheckRelativePath(m_container, "OpenRepackTarget::Validate");
  if (status.IsFailure()) return status;
  if (m_kind == RepackKind::kArchive && m_container.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        "An archive target needs a container. {ContactTechSupport} (OpenRepackTarget::Validate)"));
  }
  return m_uninstall.ValidateForFile();
}

InstallerStatus OpenRepackTarget::CalculateDiskSpace() {
  SetRequiredSpace(0);
  return InternalExecute();
}

InstallerStatus OpenRepackTarget::ConflictCheck() {
  InstallerStatus status = InternalExecute();
  if (status.IsFailure()) return status;
  status.Merge(ConflictCheckTarget(*m_target));
  return status;
}

void OpenRepackTarget::DropTarget() {
  InstallerState& state = GetInstallerState();
  if (m_target && state.GetRepackTarget() == m_target.get()) state.SetRepackTarget(nullptr);
  m_target.reset();
}

InstallerStatus OpenRepackTarget::InternalExecute() {
  DropTarget();
  RepackTargetSpec spec;
  spec.kind = m_kind;
  spec.archivePath = ContainerPath();
  spec.formatVersion = m_kvxVersion;
  spec.conflictRule = static_cast<int32_t>(m_conflict.rule);
  spec.conflictText = m_conflict.message;
  spec.uninstallType = static_cast<int32_t>(m_uninstall.type);
  spec.uninstallText = m_uninstall.message;
  m_target = MakeRepackTarget(spec);
  if (!m_target) {
    return InstallerStatus::Error(LocalizeFormat(
        "Unable to create a RepackTarget! {ContactTechSupport} "
        "(OpenRepackTarget::InternalExecute)"));
  }
  InstallerState& state = GetInstallerState();
  state.SetRepackTarget(m_target.get());
  state.repackTargetFile = spec.archivePath;
  return {};
}

void RegisterRepackCommands() {
  RegisterCommand("OpenRepackTarget", &CreateCommand<OpenRepackTarget>);
  RegisterCommand("Repack", &CreateCommand<Repack>);
}

}  // namespace Installer
