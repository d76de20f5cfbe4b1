/*
 * Decides whether a language can be added to the installed game and records what that game holds.
 * CheckVersion and SetupProduct each look the game folder up again, so neither relies on a path
 * left by the other. The order inside SetupProduct matters: the installed levels come first, then
 * the levels to install are cut to match, and then the locale found on disk picks the folder
 * searched for cinematics. The results leave as conditions and as the "ExistingLocaleCode" symbol.
 */
#include "agent/installer/rules/MainGameLanguagePack.h"

#include "agent/installer/rules/MainGameFiles.h"
#include "agent/installer/rules/MainGameRules.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

// The installed game's folder as the registry gives it (trailing backslash, nothing cut).
std::string GameFolder() {
  return FindProductInstallPath(GetProductData().Expand("{BaseInstallRegistryKey}"),
                                kRegistryMachine);
}

}  // namespace

QorLPProductSpecific::QorLPProductSpecific() {
  SetAppBundleName(kMainGameBundle);
  for (const char* archive :
       {"{BootstrapEXE}", "{Bundle}Internal.kvx", "{BootstrapPath}Internal.kvx",
        "{Bundle}standalone.KVX", "{BootstrapPath}standalone.KVX"}) {
    AddBootstrapArchive(archive);
  }
  for (int disc = 0; disc < kMainGameDiscs; ++disc) AddDiscName(MainGameDiscName(disc));
}

InstallerStatus QorLPProductSpecific::CheckVersion(uint64_t) {
  const std::string game = GameFolder();
  if (game.empty()) {
    return ProductError(GetPageLocalization().Expand("{TalesOfEmberfalNotInstalled}"));
  }
  // The pack's own locale archive is the sign that the language is already there: for "deDE" that
  // is Data\deDE\locale-deDE.KVX.
  if (FileAt(FormatString("%1$sData\\%2$s\\locale-%2$s.KVX", game,
                          GetProductData().Expand("{ProductLocaleCode}")))) {
    return ProductError(GetPageLocalization().Expand("{AlreadyInstalled}"));
  }
  return CheckMainGameRequirements();
}

InstallerStatus QorLPProductSpecific::SetupProduct() {
  const std::string game = GameFolder();
  // Set without a test of its own. TopLevelsNotInstalled reads it below and answers 3 when none of
  // the second to fourth expansions is found.
  ConditionSet::SetCondition("Classic-Installed", true);
  ConditionSet::SetCondition("Expansion1-Installed", HasFirstExpansionArchives(game));
  ConditionSet::SetCondition("Expansion2-Installed", HasSecondExpansionArchives(game));
  ConditionSet::SetCondition("Expansion3-Installed", HasThirdExpansionArchives(game));
  ConditionSet::SetCondition("Expansion4-Installed", HasFourthExpansionArchives(game));
  ConditionSet::SetCondition(
      FormatString("Install-%s", GetProductData().Expand("{ProductLocaleCode}")), true);
  // All five levels are switched on and then cut from the top. If the second expansion is the
  // highest one installed, the count is 2 and "Install-Expansion4" and "Install-Expansion3" are
  // cleared again.
  for (const char* level : {"Install-Expansion4", "Install-Expansion3", "Install-Expansion2",
                            "Install-Expansion1", "Install-Classic"}) {
    ConditionSet::SetCondition(level, true);
  }
  DropTopLevels(TopLevelsNotInstalled());

  Symbols& symbols = GetScriptSymbols();
  // The first match ends the search, so a game holding both "deDE" and "frFR" gets only "has-deDE"
  // from this loop.
  for (const char* locale : kLanguagePackLocales) {
    if (FileAt(FormatString("%s\\Data\\%s\\locale-%s.KVX", game, locale, locale))) {
      ConditionSet::SetCondition(FormatString("has-%s", locale), true);
      symbols.Define("ExistingLocaleCode", locale);
      break;
    }
  }
  const std::string existing = symbols.Expand("{ExistingLocaleCode}");
  // CheckMainGameRequirements reads this condition before it reports that the pack and the game
  // differ in language.
  if (!GetInstallerState().IsLanguageSelected(existing)) {
    ConditionSet::SetCondition("QorWrongLocale", true);
  }
  static constexpr std::pair<const char*, Cinematics> kTable[] = {
      {"VirodovevMoviesInstalled", Cinematics::kThirdPresent},
      {"ThornreachMoviesInstalled", Cinematics::kSecondPresent},
      {"LowResThornreachMoviesInstalled", Cinematics::kSecond800},
      {"HighResThornreachMoviesInstalled", Cinematics::kSecond1024},
      {"1280ResThornreachMoviesInstalled", Cinematics::kSecond1280},
      {"PatchedThornreachMoviesInstalled", Cinematics::kSecondPatched},
      {"ZerevuzidMoviesInstalled", Cinematics::kFirstPresent},
      {"LowResZerevuzidMoviesInstalled", Cinematics::kFirstLowRes},
      {"HighResZerevuzidMoviesInstalled", Cinematics::kFirstHighRes},
      {"ClassicMoviesInstalled", Cinematics::kClassicPresent},
      {"LowResClassicMoviesInstalled", Cinematics::kClassicLowRes},
      {"HighResClassicMoviesInstalled", Cinematics::kClassicHighRes},
  };
  // The sets overlap, so several conditions can come from the same files: with the first
  // expansion's intro at 800 and 1024, the low, high and combined conditions are all set.
  for (const auto& [condition, set] : kTable) {
    if (HasCinematics(set, existing, game)) ConditionSet::SetCondition(condition, true);
  }
  return {};
}

}  // namespace Installer
