// Makes the repack target of a repack_into element from plain values, so that the command that
// reads the element needs none of the targets' own headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/installer/state/InstallerState.h"

namespace Installer {

enum class RepackKind : int32_t {
  kUnspecified = 0,
  kArchive = 1,   // "kvx"
  kFile = 2,      // "file"
  kFork = 3,      // "fork"
  kStreamed = 4,  // "streamkvx"
  kMigrated = 5,  // "migratekvx"
};

struct RepackTargetSpec {
  RepackKind kind = RepackKind::kUnspecified;
  std::string archivePath;  // the run's target path joined with the container
  int32_t formatVersion = 0;
  int32_t conflictRule = 0;  // warn 0, already_installed 1, replace 2, overlay_folders 3
  std::string conflictText;
  int32_t uninstallType = 0;  // normal 0, skip 1, defer 2, recursive 3, force_recursive 4
  std::string uninstallText;
};

// The target, which owns copies of the records; null for an unspecified kind.
std::unique_ptr<IRepackTarget> MakeRepackTarget(const RepackTargetSpec& spec);

}  // namespace Installer

namespace Installer {

// The target's plan of itself with the conflict manager (the archive targets' archive file; the
// file targets plan each file instead). `target` is one this factory made.
InstallerStatus ConflictCheckTarget(IRepackTarget& target);

}  // namespace Installer
