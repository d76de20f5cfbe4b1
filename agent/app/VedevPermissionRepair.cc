/*
 * Hands both permission repairs to the elevated instance's client and returns its answer codes
 * unchanged; no state is kept between calls.
 */
#include "agent/app/VedevPermissionRepair.h"

#include "agent/service/admin/ElevatedClient.h"

namespace Installer {

int32_t VedevPermissionRepair::FixFilePermissions(const std::string& path) {
  return Vedev::Admin::FixFilePermissions(path.c_str());
}

int32_t VedevPermissionRepair::FixParentFolderPermissions(const std::string& path) {
  return Vedev::Admin::FixParentFolderPermissions(path.c_str());
}

}  // namespace Installer
