// The third game's install rules, for the game itself and for its language pack (installed into
// an existing game folder). Both remember the install folder under the machine-wide
// "Ironspire II Retail" key and set the conditions the install script tests: what is installed,
// which chapters and languages to install, clean or upgrade install; the pack also marks the
// locales found installed and refuses a game whose major version is not 1.
//
// No state of their own; installer threads, one run at a time.
#pragma once

#include "agent/installer/rules/BaseProductRules.h"

namespace Installer {

// Shared by both: the bundle member, the short code, the install path store and the registry.
class Kv2Rules : public BaseProductSpecific {
 public:
  // "InstallPath" as an alias of the folder, machine-wide; then the preference files written.
  bool SaveInstallPath(const std::string& folder) override;
  std::string ShortProductCode() override { return "K2"; }
  Version::ComponentRegistry* ProductConfig() override;

 protected:
  explicit Kv2Rules(bool withSecondTome);
};

class Kv2ProductSpecific final : public Kv2Rules {
 public:
  Kv2ProductSpecific() : Kv2Rules(true) {}
  std::string AppBundleName() override { return "Ironspire II.app"; }
  bool IsDatasetSelected(const std::vector<std::string>& names) override;
  InstallerStatus SetupProduct() override;
  // Inside a bundle or a "Support" folder (either ignoring case) the command's rule stands;
  // elsewhere a replace (2) overlays the folders (3).
  int32_t ConflictRuleForPath(int32_t rule, const std::string& path) override;
};

class Kv2LPProductSpecific final : public Kv2Rules {
 public:
  Kv2LPProductSpecific() : Kv2Rules(false) {}
  // Fails (code 3, default detail) with "{LanguagePackVersionError}" formatted with the game's
  // version when the installed game's application exists and its major version is not 1 (an
  // unreadable version is -1.-1.-1.-1); any missing piece on the way passes.
  InstallerStatus CheckVersion(uint64_t archive) override;
  InstallerStatus SetupProduct() override;
};

}  // namespace Installer
