// The product's own rules as the set-up of a run asks them: which product a code names, where
// its install data lie, what the install folder is called, whether it streams, and the checks it
// makes of an existing installation. The product-specific installers implement them; the install
// data set loader makes the run's rules object from the product code through the installed
// factory and keeps it until the run's clean-up.
//
// The rules object is the run's: the thread that prepares the run and the engine's worker thread
// use it one after the other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/state/Conditions.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// One candidate install data archive: a path template expanded with the tome table ("{CD1}..."
// for a disc, "{BootstrapPath}..." beside the bootstrap file) and the archive library's open
// flags.
struct DataArchiveEntry {
  std::string pathTemplate;
  uint32_t openFlags = 0;
};

class IProductRules : public IProductSetup {
 public:
  // The product's display name (default the product data's "{DisplayProductName}").
  virtual std::string DisplayName();
  // The product's application bundle name ("" by default: none is looked for).
  virtual std::string AppBundleName() { return {}; }
  // The product folder text for an install folder (default "").
  virtual std::string ProductText(const std::string& installFolder) { return {}; }
  // Hands an existing install's folder to the rules (default nothing).
  virtual void FindInstallPath(const std::string& folder) {}
  // The patch rules skip the system requirements check (default false).
  virtual bool SkipsSystemCheck() { return false; }
  // The rules read "ProductDefs.xml" (default true).
  virtual bool LoadsProductDefinitions() { return true; }
  // A streaming patch comes as an update archive in the bootstrap folder (default false).
  virtual bool UsesStreamingPatchArchive() { return false; }
  // The product installs from streamed data (default false).
  virtual bool UsesInstallerStreaming() { return false; }
  // Finds the installed product: its folder into `folder` (default ok, nothing found).
  virtual InstallerStatus FindInstalledProduct(std::string* folder, std::string* other,
                                               bool flag) {
    return {};
  }
  // The install data archives to try, in order (default none).
  virtual std::vector<DataArchiveEntry> DataArchives() { return {}; }
  // The volume name of disc `number` (default "").
  virtual std::string DiscVolumeName(int number) { return {}; }
  // The version check against the open install data archive (default ok).
  virtual InstallerStatus CheckVersion(uint64_t archive) { return {}; }
  // The product's conditions (IProductSetup; default ok).
  InstallerStatus SetupProduct() override { return {}; }
  // Whether the commands inside the open `dataset` elements (their names, outermost first) are
  // installed (default true).
  virtual bool IsDatasetSelected(const std::vector<std::string>& names) { return true; }
  // The product's short code ("" by default).
  virtual std::string ShortProductCode() { return {}; }
  // The installed product's uninstall folder, once FindInstalledProduct found it (default "").
  virtual std::string UninstallFolder() { return {}; }
  // The conflict rule for a folder that is already there (0 warn, 1 already installed,
  // 2 replace, 3 overlay folders); default the command's rule.
  virtual int32_t ConflictRuleForPath(int32_t rule, const std::string& path) { return rule; }
};

// Makes the rules object for a product code; null for a code it does not know.
using ProductRulesFactory = std::function<std::unique_ptr<IProductRules>(const std::string&)>;
// Installs the factory (empty: none, every code unknown) and answers the previous one.
ProductRulesFactory SetProductRulesFactory(ProductRulesFactory factory);
// The factory's rules for the code; null without a factory or for an unknown code.
std::unique_ptr<IProductRules> CreateProductSpecific(const std::string& code);

// The run's rules: the object the loader made, or defaults between runs.
IProductRules& GetProductRules();
// Makes `rules` the run's (null: none) and answers the previous owner.
std::unique_ptr<IProductRules> SetProductRules(std::unique_ptr<IProductRules> rules);

}  // namespace Installer
