/*
 * Holds the setup rules shared by client products: construction registers the bundle name and
 * bootstrap archives, and the stored product kind later selects the component registry.
 */
#include "agent/installer/products/ClientProducts.h"

#include "agent/installer/state/Conditions.h"
#include "shared/Components/ComponentRegistry.h"

namespace Installer {

ClientProductRules::ClientProductRules(const char* bundleName, const char* shortCode,
                                       int32_t productKind)
    : m_shortCode(shortCode), m_productKind(productKind) {
  SetAppBundleName(bundleName);
  // The names in braces are handed over as plain text; nothing is resolved here.
  for (const char* archive :
       {"{BootstrapEXE}", "{Bundle}Internal.kvx", "{BootstrapPath}Internal.kvx",
        "{BootstrapPath}Installer UI.kvx", "{BootstrapPath}Installer UI 1.kvx",
        "{BootstrapPath}Installer Tome.kvx", "{BootstrapPath}Installer Tome.kvxe",
        "{BootstrapPath}Installer Tome 1.kvx", "{BootstrapPath}Installer Tome 1.kvxe"}) {
    AddBootstrapArchive(archive);
  }
}

InstallerStatus ClientProductRules::SetupProduct() {
  ConditionSet::SetCondition("CleanInstall", true);
  return {};
}

Version::ComponentRegistry* ClientProductRules::ProductConfig() {
  // The registry is a shared instance, so the caller must not delete it.
  return &Version::ComponentRegistry::Instance(m_productKind);
}

}  // namespace Installer
