/*
 * Runs a command that creates a repack target, owns it, and publishes a raw pointer to it in the
 * installer state for other commands to use. Validation looks a streamed archive up in the
 * manifest and remembers whether it was found; the later phases read that flag to decide whether
 * there is anything to cost, check or build. Each later phase first goes through InternalExecute,
 * which replaces the target, and Execute then hands the new one to a StreamedArchiveBuild.
 * Attribute setters must have run before validation, since the target is made from their values.
 */
#include "agent/installer/commands/RepackTargetCommand.h"

#include <algorithm>
#include <cstdlib>

#include "agent/installer/commands/RepackCommand.h"
#include "agent/installer/commands/StreamedArchiveBuild.h"
#include "agent/installer/jobs/StreamingKVXTarget.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/File/File.h"
#include "core/System/String/String.h"

namespace Installer {

namespace {

// The order is tied to RepackKind, because SetType casts index + 1 to it: "streamkvx" at index 3
// becomes the kind with value 4. A word inserted in the middle would shift every kind after it.
constexpr const char* kTypeWords[] = {"kvx", "file", "fork", "streamkvx", "migratekvx"};

}  // namespace

OpenRepackTarget::~OpenRepackTarget() {
  // The installer state holds only a raw pointer, which would dangle if the target went away
  // without being withdrawn first.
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
  // Parsing stops at the first character that isn't a digit, so "1048576?" gives 1048576 and the
  // trailing mark sets only the estimate flag. Text without digits gives 0, which counts as a
  // given size.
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

std::optional<Quillmar::Streaming::Manifests::FileItem> FindStreamedItem(const std::string& path) {
  // Without streaming there is no manifest to ask; and a look-up binds the spelling it is given
  // to a file id, so only the full path is asked.
  if (!Quillmar::Streaming::IsInitialized()) return std::nullopt;
  Quillmar::Jobs::RefPtr<Quillmar::Streaming::ManifestInfo> manifest =
      Quillmar::Streaming::GetManifestInfo();
  const std::string name = ToSlashPath(path);
  // Enabled entries are asked first; a disabled one still counts as found, so the archive can be
  // handled although its entry is switched off.
  if (auto item = manifest->FindFileItem(name.c_str())) return item;
  return manifest->FindDisabledFile(name.c_str());
}

InstallerStatus OpenRepackTarget::Validate() {
  if (m_kind == RepackKind::kUnspecified) {
    return InstallerStatus::Error(LocalizeFormat(
        "Repack type left unspecified. {ContactTechSupport} (OpenRepackTarget::Validate)"));
  }
  InstallerStatus status = CheckRelativePath(m_container, "OpenRepackTarget::Validate");
  if (status.IsFailure()) return status;
  if ((m_kind == RepackKind::kArchive || IsStreamed()) && m_container.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        "An archive target needs a container. {ContactTechSupport} (OpenRepackTarget::Validate)"));
  }
  if (IsStreamed()) {
    // This warning returns before the manifest look-up, so m_streamingInfoPresent keeps its
    // initial true. CalculateDiskSpace has a branch of its own for such an archive.
    if (m_size == kSizeNotGiven) {
      return InstallerStatus::Warning(FormatString(
          "No size was given for \"%s\". (OpenRepackTarget::Validate)", ToSlashPath(m_container)));
    }
    if (!Quillmar::Streaming::IsInitialized() && !m_streamingOptional) {
      return InstallerStatus::Error(FormatString(
          "Stream tag for \"%s\" encountered and Installer is not streaming ready. "
          "(OpenRepackTarget::Validate)",
          ToSlashPath(m_container)));
    }
    // Kept for the later phases. With streaming off and streamingoptional set, the look-up gives
    // nothing, the flag becomes false, and Execute makes the target but builds nothing.
    m_streamingInfoPresent = FindStreamedItem(ContainerPath()).has_value();
    if (!m_streamingInfoPresent && !m_streamingOptional) {
      return InstallerStatus::Error(LocalizeFormat(
          "{UnableToFindStreamingInfoFor%s} (OpenRepackTarget::Validate)",
          ToSlashPath(m_container)));
    }
  }
  return m_uninstall.ValidateForFile();
}

InstallerStatus OpenRepackTarget::CalculateDiskSpace() {
  SetRequiredSpace(0);
  InstallerStatus status = InternalExecute();
  if (status.IsFailure() || !IsStreamed() || !m_streamingInfoPresent) return status;
  // With no size to count, a token byte and a weight of 1 stand in for the real cost.
  if (m_size == kSizeNotGiven) {
    SetRequiredSpace(1);
    SetWeight(1.0f);
    return status;
  }
  const auto item = FindStreamedItem(ContainerPath());
  const double manifestSize = item ? static_cast<double>(item->size) : 0.0;
  // The archive's size is charged for an upgrade or clean install, or when the file type at its
  // path is 0; otherwise the space stays 0 while the weight is still set.
  const bool counts = ConditionSet::IsSet("UpgradeInstall") || ConditionSet::IsSet("CleanInstall") ||
                      Quillmar::File::GetFileType(ToSlashPath(ContainerPath()).c_str()) == 0;
  // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number.
  SetRequiredSpace(counts ? static_cast<uint64_t>(std::max<int64_t>(m_size, 0)) : 0);
  // Time follows the manifest's size, not the size attribute. For 1000 bytes the weight is 0.2 *
  // 1000 * 6 = 1200 with kvxcopy and 1.5 * 1000 * 6 = 9000 without; with no manifest entry it is
  // 0.
  SetWeight(static_cast<float>((KvxCopy() ? 0.2 : 1.5) * manifestSize * 6.0));
  return status;
}

InstallerStatus OpenRepackTarget::ConflictCheck() {
  InstallerStatus status = InternalExecute();
  if (status.IsFailure()) return status;
  // A migrated archive skips the target's conflict check whether or not the manifest lists it; a
  // streamed one skips it only when the entry is missing.
  if (m_kind == RepackKind::kMigrated ||
      (m_kind == RepackKind::kStreamed && !m_streamingInfoPresent)) {
    return status;
  }
  status.Merge(ConflictCheckTarget(*m_target));
  return status;
}

InstallerStatus OpenRepackTarget::Execute() {
  InstallerStatus status = InternalExecute();
  if (status.IsFailure() || !IsStreamed() || !m_streamingInfoPresent) return status;
  StreamedArchiveBuild::Settings settings;
  settings.container = m_container;
  settings.path = ContainerPath();
  settings.size = m_size;
  settings.kvxCopy = KvxCopy();
  settings.streamingOptional = m_streamingOptional;
  settings.webInstall =
      !GetInstallerState().HasReuseArchives() && GetScriptSymbols().HasSymbol("Web_Install");
  settings.timeWeight = Weight();
  ProgressScope range(ProgressStack::CurrentFraction(), Weight());
  // The cast is unchecked: it relies on MakeRepackTarget giving a StreamingKVXTarget for both
  // streamed kinds. The build borrows the target by reference, so m_target must not be replaced
  // while it runs.
  StreamedArchiveBuild build(settings, static_cast<StreamingKVXTarget&>(*m_target));
  const InstallerStatus built = m_kind == RepackKind::kMigrated ? build.Migrate() : build.Build();
  status.Merge(built);
  range.End(status.Code() < kStatusError);
  // The build's own result decides this, not the merged status. Postflight makes its target again
  // through InternalExecute, which passes this version on as the format version.
  if (built.Code() < kStatusError) m_kvxVersion = build.Version();
  return status;
}

bool OpenRepackTarget::KvxCopy() const {
  return Quillmar::String::EqualsNoCase(m_kvxCopy.c_str(), "true");
}

void OpenRepackTarget::DropTarget() {
  InstallerState& state = GetInstallerState();
  // The pointer is withdrawn only if it is still this command's target, so a target that another
  // command has since made current stays in place. The comparison has to come before the reset.
  if (m_target && state.GetRepackTarget() == m_target.get()) state.SetRepackTarget(nullptr);
  m_target.reset();
}

InstallerStatus OpenRepackTarget::InternalExecute() {
  // The old target goes first, so if the factory fails below, the state isn't left pointing at a
  // target from an earlier phase.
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
  // Set for every kind; with an empty container it is just the target path.
  state.repackTargetFile = spec.archivePath;
  return {};
}

void RegisterRepackCommands() {
  RegisterCommand("OpenRepackTarget", &CreateCommand<OpenRepackTarget>);
  RegisterCommand("Repack", &CreateCommand<Repack>);
}

}  // namespace Installer
