#include "agent/installer/files/PermissionRepair.h"

#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

class NoPermissionRepair final : public IPermissionRepair {
 public:
  int32_t FixFilePermissions(const std::string& path) override { return 0; }
  int32_t FixParentFolderPermissions(const std::string& path) override { return 0; }
};

Quillmar::Platform::ServiceSlot<IPermissionRepair> g_repair;

}  // namespace

IPermissionRepair& GetPermissionRepair() {
  return g_repair.GetOrSystem<NoPermissionRepair>();
}

IPermissionRepair* SetPermissionRepair(IPermissionRepair* repair) {
  return g_repair.Install(repair);
}

}  // namespace Installer
