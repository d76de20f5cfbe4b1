/*
 * The constructor gives the base class the bundle name before adding the bundle's data archives,
 * and it keeps the short code as a bare pointer, so callers must pass a string that outlives the
 * object.
 */
#include "agent/installer/rules/ClientProducts.h"

#include "agent/installer/state/Conditions.h"
#include "shared/Components/ComponentRegistry.h"

namespace Installer {

ClientProductRules::ClientProductRules(const char* bundleName, const char* shortCode,
                                       int32_t productKind)
    : m_shortCode(shortCode), m_productKind(productKind) {
  SetAppBundleName(bundleName);
  AddBundleDataArchives();
}

InstallerStatus ClientProductRules::SetupProduct() {
  ConditionSet::SetCondition("CleanInstall", true);
  return {};
}

Version::ComponentRegistry* ClientProductRules::ProductConfig() {
  return &Version::ComponentRegistry::Instance(m_productKind);
}

}  // namespace Installer
