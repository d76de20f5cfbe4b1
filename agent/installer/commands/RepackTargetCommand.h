// The repack_into element: makes the repack target that the repack elements inside it write
// into, and makes it the run's current target; its end element releases it.
//
//   <repack_into type="kvx" container="Data\Patch.kvx" conflict="replace"> ... </repack_into>
//   <repack_into type="file"> ... </repack_into>
//
// Types: "kvx" (files inside one archive under the target path, created when missing), "file"
// (plain files under the target path), "fork" (data or resource forks). The streamed kinds
// "streamkvx" and "migratekvx" are read but refused when the script is validated: this installer
// has no streamed archive target.
//
// Every phase from the disk-space phase on makes a fresh target (the previous one is dropped),
// so no target survives from one phase into the next. Runs on the installer's worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/jobs/RepackTargetFactory.h"
#include "agent/installer/product/Attributes.h"

namespace Installer {

class OpenRepackTarget final : public FileOperation {
 public:
  OpenRepackTarget() : FileOperation("OpenRepackTarget") {}
  ~OpenRepackTarget() override;
  static const AttributeParser<OpenRepackTarget>& Attributes();

  InstallerStatus Validate() override;
  // Counts nothing: the repack elements count their own bytes and time.
  InstallerStatus CalculateDiskSpace() override;
  InstallerStatus ConflictCheck() override;
  InstallerStatus Preflight() override { return InternalExecute(); }
  InstallerStatus Preload() override { return InternalExecute(); }
  void AfterStep() override {}
  InstallerStatus Execute() override { return InternalExecute(); }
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
  // The run's target path joined with the container.
  std::string ContainerPath() const;

 private:
  // Makes the target of the type and makes it current.
  InstallerStatus InternalExecute();
  void DropTarget();

  RepackKind m_kind = RepackKind::kUnspecified;
  ConflictResolution m_conflict;
  UninstallInfo m_uninstall;
  std::string m_container;
  std::string m_options;
  std::string m_kvxCopy;
  int64_t m_size = 0xFFFFFFFF;
  bool m_sizeIsEstimate = false;
  int32_t m_kvxVersion = 0;
  bool m_streamingOptional = false;
  std::unique_ptr<IRepackTarget> m_target;
};

}  // namespace Installer
