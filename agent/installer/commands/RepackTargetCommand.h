// The repack_into element: makes the repack target that the repack elements inside it write
// into, and makes it the run's current target; its end element releases it.
//
//   <repack_into type="kvx" container="Data\Patch.kvx" conflict="replace"> ... </repack_into>
//   <repack_into type="file"> ... </repack_into>
//
// Types: "kvx" (files inside one archive under the target path, created when missing), "file"
// (plain files under the target path), "fork" (data or resource forks), and the streamed archive
// of the current streaming manifest, "streamkvx" (a streamed install: the partial archive file is
// laid out and every file that a local source gives is built into it) and "migratekvx" (an archive
// the game has is turned into its new version in place, keeping the blocks that stay where they
// are). The streamed kinds do their work in the execute phase (StreamedArchiveBuild.h); their
// `size` is the archive's size (a trailing '?' marks an estimate), `streamingoptional` turns a
// missing manifest entry and the build's own errors into success, `kvxcopy="true"` costs a copy
// as the cheaper kind of work.
//
// Every phase from the disk-space phase on makes a fresh target (the previous one is dropped),
// so no target survives from one phase into the next. Runs on the installer's worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/jobs/RepackTargetFactory.h"
#include "agent/installer/product/Attributes.h"
#include "archive/Packages/Streaming/ManifestItems.h"

namespace Installer {

// The running streaming manifest's entry of a streamed archive at `path` (the target path joined
// with the container), enabled or not; none while streaming is off.
std::optional<Quillmar::Streaming::Manifests::FileItem> FindStreamedItem(const std::string& path);

class OpenRepackTarget final : public FileOperation {
 public:
  OpenRepackTarget() : FileOperation("OpenRepackTarget") {}
  ~OpenRepackTarget() override;
  static const AttributeParser<OpenRepackTarget>& Attributes();

  InstallerStatus Validate() override;
  // The repack elements count their own bytes and time; a streamed archive counts its size and
  // the time of building it.
  InstallerStatus CalculateDiskSpace() override;
  InstallerStatus ConflictCheck() override;
  InstallerStatus Preflight() override { return InternalExecute(); }
  InstallerStatus Preload() override { return InternalExecute(); }
  // The execute phase reports its own progress.
  void AfterStep() override {}
  // Makes the target; builds a streamed archive.
  InstallerStatus Execute() override;
  InstallerStatus Postflight() override { return InternalExecute(); }

  InstallerStatus SetType(const char* value);
  InstallerStatus SetContainer(const char* value) { return ExpandText(value, &m_container); }
  InstallerStatus SetConflict(const char* value);
  InstallerStatus SetUninstall(const char* value);
  InstallerStatus SetOptions(const char* value) { return ExpandText(value, &m_options); }
  InstallerStatus SetKvxCopy(const char* value) { return ExpandText(value, &m_kvxCopy); }
  InstallerStatus SetSize(const char* value);
  InstallerStatus SetKvxVersion(const char* value);
  InstallerStatus SetStreamingOptional(const char* value);

  RepackKind Kind() const { return m_kind; }
  int64_t Size() const { return m_size; }
  bool SizeIsEstimate() const { return m_sizeIsEstimate; }
  bool IsStreamed() const {
    return m_kind == RepackKind::kStreamed || m_kind == RepackKind::kMigrated;
  }
  // The run's target path joined with the container.
  std::string ContainerPath() const;

 private:
  // Makes the target of the type and makes it current.
  InstallerStatus InternalExecute();
  // `kvxcopy` is "true" (any case).
  bool KvxCopy() const;
  void DropTarget();

  RepackKind m_kind = RepackKind::kUnspecified;
  ConflictResolution m_conflict;
  UninstallInfo m_uninstall;
  std::string m_container;
  std::string m_options;
  std::string m_kvxCopy;
  static constexpr int64_t kSizeNotGiven = 0xFFFFFFFF;
  int64_t m_size = kSizeNotGiven;
  bool m_sizeIsEstimate = false;
  int32_t m_kvxVersion = 0;
  bool m_streamingOptional = false;
  bool m_streamingInfoPresent = true;
  std::unique_ptr<IRepackTarget> m_target;
};

}  // namespace Installer
