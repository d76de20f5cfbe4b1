// The installer's permission repair done by the Vedev: the file or its folder is repaired in the
// Vedev itself first and, when that does not suffice, by the elevated instance (which may prompt
// the user). Install it at start-up with SetPermissionRepair (PermissionRepair.h); the answers
// are the elevated instance client's (1 declined, 3 repaired, others failed).
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/files/PermissionRepair.h"

namespace Installer {

class VedevPermissionRepair final : public IPermissionRepair {
 public:
  int32_t FixFilePermissions(const std::string& path) override;
  int32_t FixParentFolderPermissions(const std::string& path) override;
};

}  // namespace Installer
