// The rules of a main game language pack: install data that adds one language (the product
// data's "ProductLocaleCode") to the game found through the machine-wide
// "{BaseInstallRegistryKey}". The check refuses a missing game or one that already has the
// language, then runs the main game's shared requirements; the set-up turns the installed
// levels, language and cinematics into conditions and only ever sets them (apart from the
// level conditions), so a second call clears nothing the first set.
#pragma once

#include "agent/installer/rules/MainGameRules.h"

namespace Installer {

// The codes the pack looks for an installed language among, in order.
inline constexpr const char* kLanguagePackLocales[] = {"deDE", "enGB", "enUS",
                                                       "esES", "esMX", "frFR"};

class QorLPProductSpecific final : public MainGameFamilyRules {
 public:
  QorLPProductSpecific();
  InstallerStatus CheckVersion(uint64_t archive) override;
  InstallerStatus SetupProduct() override;
};

}  // namespace Installer
