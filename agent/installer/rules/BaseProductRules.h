// The base of every product's rules: the install data archives the loader tries, the disc
// volume names, the application bundle's name, and the search for an installed product that
// settles the folder a run installs into or patches.
//
//   class MyGame final : public BaseProductSpecific {
//    public:
//     MyGame() { SetAppBundleName("My Game.app"); AddBootstrapArchive("{BootstrapEXE}"); }
//   };
//
// One object per run, made by the product factory (ProductFactory.h) and owned by the set-up;
// the thread that prepares the run and the engine's worker use it one after the other. Destroying
// any rules object also destroys the process-wide component registry, so the next run's rules
// build it afresh for their own product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/setup/ProductRules.h"

namespace Version {
class ComponentRegistry;
}

namespace Installer {

class BaseProductSpecific : public IProductRules {
 public:
  BaseProductSpecific() = default;
  ~BaseProductSpecific() override;
  BaseProductSpecific(const BaseProductSpecific&) = delete;
  BaseProductSpecific& operator=(const BaseProductSpecific&) = delete;

  std::string AppBundleName() override { return m_appBundleName; }
  std::vector<DataArchiveEntry> DataArchives() override { return m_bootstrapArchives; }
  // The name at the disc's index, "" past the list.
  std::string DiscVolumeName(int number) override;

  // Settles the install folder. The installed product folder the Vedev gave the run wins;
  // without one, and when the run does not stream, `folder` is kept when the bundle exists at
  // `folder` directly followed by the bundle name, else the installer data folder is taken.
  // A found folder comes back in backslash form with a trailing backslash; with `required`,
  // `uninstall` becomes the folder of the uninstall path parameter. Nothing found: with
  // `required` "{File%sNotFound} {ContactTechSupport}" with the bundle name, else "Unable to
  // find installed product." (code 3, default detail).
  InstallerStatus FindInstalledProduct(std::string* folder, std::string* uninstall,
                                       bool required) override;

  // Stores the folder the user chose; true when it was stored (default: nothing, true).
  virtual bool SaveInstallPath(const std::string& folder) { return true; }
  void FindInstallPath(const std::string& folder) final { SaveInstallPath(folder); }

  // The process-wide component registry of this product, or none (default none).
  virtual Version::ComponentRegistry* ProductConfig() { return nullptr; }

  const std::vector<DataArchiveEntry>& BootstrapArchives() const { return m_bootstrapArchives; }
  const std::vector<std::string>& DiscNames() const { return m_discNames; }

 protected:
  void SetAppBundleName(std::string name) { m_appBundleName = std::move(name); }
  void AddBootstrapArchive(std::string pathTemplate) {
    m_bootstrapArchives.push_back({std::move(pathTemplate), 0});
  }
  void AddDiscName(std::string name) { m_discNames.push_back(std::move(name)); }
  // The install data archives of a product that installs from its own bundle and the data
  // folder beside it: the bootstrap file, "Internal.kvx" in both, then the installer UI and
  // tome archives (and their numbered and ".kvxe" forms) in the data folder.
  void AddBundleDataArchives();

 private:
  std::vector<DataArchiveEntry> m_bootstrapArchives;
  std::vector<std::string> m_discNames;
  std::string m_appBundleName;
};

// A file, or anything, at an installer path (either separator).
bool FileAt(const std::string& path);
bool AnythingAt(const std::string& path);

// The default-detail error (code 3, detail 100) that the product rules report.
InstallerStatus ProductError(std::string message);

// Stores `folder` as a file alias under the machine-wide key's "InstallPath" and, when
// `gameApp` is not empty, the folder followed by it under "GamePath" (that store's result is not
// looked at); then writes the preference files. False, with nothing more stored, when the
// first alias cannot be stored.
bool SaveInstallAliases(const char* key, const std::string& folder, const char* gameApp);

}  // namespace Installer
