// The seam to the Vedev's elevated instance: repairing the permissions of a file, or of the
// folder that holds it, so that the installer can create the file after all. The Vedev installs
// its implementation (which tries in the Vedev itself first and then asks the elevated instance,
// which may prompt the user); without one, nothing is repaired.
#pragma once

#include <cstdint>
#include <string>

namespace Installer {

// Answers of a repair; any other value means it failed.
inline constexpr int32_t kRepairDeclined = 1;     // the user declined or cancelled the prompt
inline constexpr int32_t kRepairUnavailable = 2;  // elevation is not available
inline constexpr int32_t kRepairDone = 3;

class IPermissionRepair {
 public:
  virtual ~IPermissionRepair() = default;
  // Both block the calling thread until the repair has been done or refused. `path` is in slash
  // form.
  virtual int32_t FixFilePermissions(const std::string& path) = 0;
  virtual int32_t FixParentFolderPermissions(const std::string& path) = 0;
};

// The installed repair, or one that repairs nothing (answers 0). Any installer thread.
IPermissionRepair& GetPermissionRepair();
// Installs `repair` (null: none) and answers the previous one; the caller keeps it alive while it
// is installed.
IPermissionRepair* SetPermissionRepair(IPermissionRepair* repair);

}  // namespace Installer
