#include "agent/installer/rules/BaseProductRules.h"

#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {

BaseProductSpecific::~BaseProductSpecific() {
  Version::ComponentRegistry::Destroy();
}

std::string BaseProductSpecific::DiscVolumeName(int number) {
  if (number < 0 || static_cast<size_t>(number) >= m_discNames.size()) return {};
  return m_discNames[static_cast<size_t>(number)];
}

InstallerStatus BaseProductSpecific::FindInstalledProduct(std::string* folder,
                                                          std::string* uninstall, bool required) {
  const bool streaming = UsesInstallerStreaming();
  const std::string& installed = GetInstallerParameter(kParamInstalledProductFolder);
  if (!installed.empty()) {
    *folder = installed;
  } else if (!streaming && !AnythingAt(FormatString("%s%s", *folder, m_appBundleName))) {
    *folder = GetInstallerDataPath();
  }
  if (!folder->empty()) {
    *folder = ToBackslashPath(*folder);
    EnsureTrailingChar(*folder, '\\');
    if (required) {
      *uninstall = GetInstallerParameter(kParamUninstallPath);
      if (!uninstall->empty()) *uninstall = ParentFolderOf(*uninstall);
    }
    return {};
  }
  if (required) {
    return ProductError(LocalizeFormat("{File%sNotFound} {ContactTechSupport}", m_appBundleName));
  }
  return ProductError("Unable to find installed product.");
}

void BaseProductSpecific::AddBundleDataArchives() {
  for (const char* archive :
       {"{BootstrapEXE}", "{Bundle}Internal.kvx", "{BootstrapPath}Internal.kvx",
        "{BootstrapPath}Installer UI.kvx", "{BootstrapPath}Installer UI 1.kvx",
        "{BootstrapPath}Installer Tome.kvx", "{BootstrapPath}Installer Tome.kvxe",
        "{BootstrapPath}Installer Tome 1.kvx", "{BootstrapPath}Installer Tome 1.kvxe"}) {
    AddBootstrapArchive(archive);
  }
}

bool FileAt(const std::string& path) {
  return Quillmar::File::IsFile(ToSlashPath(path).c_str());
}

bool AnythingAt(const std::string& path) {
  return PathExists(ToSlashPath(path));
}

InstallerStatus ProductError(std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {kDetailNone, {}});
}

bool SaveInstallAliases(const char* key, const std::string& folder, const char* gameApp) {
  if (!KRegSaveAlias(key, "InstallPath", kRegistryMachine, ToSlashPath(folder).c_str())) {
    return false;
  }
  if (gameApp != nullptr && gameApp[0] != '\0') {
    KRegSaveAlias(key, "GamePath", kRegistryMachine, ToSlashPath(folder + gameApp).c_str());
  }
  KRegFlush();
  return true;
}

}  // namespace Installer
