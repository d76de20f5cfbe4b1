/*
 * Turns the disk, the registry and the product data into the conditions that steer the install,
 * and refuses a game whose version, level or language does not fit.
 * QorProductSpecific::SetupProduct looks for a previous and a target folder, takes the clean or
 * the existing-install path, and then adds the conditions common to both unless the second path
 * ends early. The condition set is shared state: CheckVersion reads "QorTooNew", which the set-up
 * leaves there. Some of the free functions at the end also serve the language pack rules.
 */
#include "agent/installer/rules/MainGameRules.h"

#include <cstdio>
#include <cstdlib>

#include "agent/installer/product/InstalledGame.h"
#include "agent/installer/rules/MainGameFiles.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "shared/Components/BundleVersion.h"
#include "shared/Components/ComponentRegistry.h"

namespace Installer {
namespace {

// Index 0 is the first expansion; SetExistingInstallConditions pairs each index with the matching
// archive test, so the order must hold.
constexpr const char* kLevelInstalled[] = {"Expansion1-Installed", "Expansion2-Installed",
                                           "Expansion3-Installed", "Expansion4-Installed"};
constexpr const char* kOlderButYouHave =
    "{%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d}";

void Set(const char* name) {
  ConditionSet::SetCondition(name, true);
}
void Clear(const char* name) {
  ConditionSet::SetCondition(name, false);
}
bool IsSet(const char* name) {
  return ConditionSet::IsSet(name);
}

// The bundle version at the path; every part -1 when it cannot be read.
Version::Quad BundleVersion(const std::string& path) {
  Version::Quad version;
  Version::ReadBundleVersion(path, version);
  return version;
}

// The game folder the product data's base install key names, cut before the bundle, with a
// trailing backslash ("" when the key or the folder is missing).
std::string RegisteredGameFolder() {
  if (!GetProductData().HasSymbol("BaseInstallRegistryKey")) return {};
  std::string folder = StripMainGameBundle(FindProductInstallPath(
      GetProductData().Expand("{BaseInstallRegistryKey}"), kRegistryMachine));
  // An empty folder has to stay empty, because callers test for that; a backslash alone would make
  // a missing game look like a path.
  if (!folder.empty()) EnsureTrailingChar(folder, '\\');
  return folder;
}

// The format must take one string and then eight integers, the expected parts before the found
// ones.
std::string VersionError(const std::string& title, const Version::Quad& expected,
                         const Version::Quad& found, const char* format) {
  return LocalizeFormat(format, title, expected.Part(0), expected.Part(1), expected.Part(2),
                        expected.Part(3), found.Part(0), found.Part(1), found.Part(2),
                        found.Part(3));
}

std::string WithSeparator(std::string folder) {
  EnsureTrailingChar(folder, '\\');
  return folder;
}

// Field 0 of the product data's locale list.
std::string PrimaryLocale() {
  // For a list such as "enUS/esMX" this gives "enUS".
  return GetField(GetProductData().Expand("{ProductLocaleCode}"), '/', 0);
}

void SetInstalledCinematics(const std::string& locale, const std::string& folder) {
  static constexpr std::pair<const char*, Cinematics> kTable[] = {
      {"Expansion3MoviesInstalled", Cinematics::kThirdPresent},
      {"Expansion2MoviesInstalled", Cinematics::kSecondPresent},
      {"LowResExpansion2MoviesInstalled", Cinematics::kSecond800},
      {"HighResExpansion2MoviesInstalled", Cinematics::kSecond1024},
      {"PatchedExpansion2MoviesInstalled", Cinematics::kSecondPatched},
      {"Expansion1MoviesInstalled", Cinematics::kFirstPresent},
      {"LowResExpansion1MoviesInstalled", Cinematics::kFirstLowRes},
      {"HighResExpansion1MoviesInstalled", Cinematics::kFirstHighRes},
      {"ClassicMoviesInstalled", Cinematics::kClassicPresent},
      {"LowResClassicMoviesInstalled", Cinematics::kClassicLowRes},
      {"HighResClassicMoviesInstalled", Cinematics::kClassicHighRes},
  };
  // A set that is missing leaves its condition as it stood.
  for (const auto& [condition, set] : kTable) {
    if (HasCinematics(set, locale, folder)) Set(condition);
  }
}

// The existing install's conditions; false when the set-up ends with them.
bool SetExistingInstallConditions(const std::string& previous, const std::string& target) {
  std::string folder = previous;
  // A target that came from the registry has not been tested for the bundle yet, so the test is
  // made here. Without it, a leftover registry entry could displace a previous folder that does
  // hold the game.
  if (target != previous && !target.empty() &&
      AnythingAt(WithSeparator(target) + kMainGameBundle)) {
    folder = target;
  }
  const Version::Quad version = BundleVersion(FormatString("%s%s", folder, kMainGameBundle));
  Set("Classic-Installed");
  ConditionSet::SetCondition(kLevelInstalled[0], HasFirstExpansionArchives(folder));
  ConditionSet::SetCondition(kLevelInstalled[1], HasSecondExpansionArchives(folder));
  ConditionSet::SetCondition(kLevelInstalled[2], HasThirdExpansionArchives(folder));
  ConditionSet::SetCondition(kLevelInstalled[3], HasFourthExpansionArchives(folder));
  ConditionSet::SetCondition("Alternate-Installed", HasAlternateArchive(folder));
  // This asks about the product being installed: with code "QX2" it is true when the second
  // expansion's archives are already there. The helper looks in {OriginalInstallPath}, not in the
  // folder chosen above.
  ConditionSet::SetCondition("HigherOrEqualBoxLevel-Installed",
                             QorInstalledByProductCode(GetScriptSymbols().Expand("{ProductCode}")));
  const int32_t major = version.Part(0);
  ConditionSet::SetCondition("5x-Installed", major == 5);
  // Ends the set-up before any box-level, locale or common condition is written. CheckVersion
  // turns "QorTooNew" into the error the user sees.
  if (major >= 6 && major <= 8) {
    Set("QorTooNew");
    return false;
  }
  if (major == 5) {
    // A 5.x game that already has this level leaves with none of the three install kinds set,
    // since SetupProduct cleared them at its start.
    if (IsSet("HigherOrEqualBoxLevel-Installed")) return false;
    Set("SlimInstall");
  } else {
    // Also reached when the bundle's version could not be read, because the major part is then -1.
    Set("UpgradeInstall");
  }
  // Must come after the installed-level conditions above, which TopLevelsNotInstalled reads to
  // decide what to drop.
  SetBoxLevelConditions(false);

  if (!previous.empty()) {
    const std::string locales = GetProductData().Expand("{ProductLocaleCode}");
    // Redefines the symbol for each field until one has its archive on disk. With "enGB/frFR" and
    // only French installed it ends as "frFR"; with no match it ends as the last field of the
    // list.
    for (size_t i = 0;; ++i) {
      const std::string field = GetField(locales, '/', i);
      if (field.empty()) break;
      GetScriptSymbols().Define("ProductLocaleCode", field);
      if (FileAt(FormatString("%1$sData\\%2$s\\locale-%2$s.KVX", folder, field))) break;
    }
  }
  for (const char* locale : kMainGameLocales) {
    // The archive test only picks candidates: SetLocaleConditions can still clear "has-<locale>"
    // when an installed expansion lacks its files for that language.
    if (HasLocaleArchive(locale, folder)) SetLocaleConditions(locale, folder, true);
  }
  SetInstalledCinematics(PrimaryLocale(), folder);
  return true;
}

void SetCleanInstallConditions() {
  if (!IsSet("InstallAgainButtonClicked")) Set("Find-Install");
  // Passing true clears the installed levels first, so TopLevelsNotInstalled then answers 0 and a
  // clean install that matches box levels drops nothing.
  SetBoxLevelConditions(true);
  Set("CleanInstall");
  // Conditions outlast a single set-up call, so whatever an earlier pass over an existing game set
  // has to be taken back here and in the loop below.
  for (const char* name :
       {"ClassicMoviesInstalled", "Expansion3MoviesInstalled", "Expansion2MoviesInstalled",
        "Expansion1MoviesInstalled", "CleanUpExistingInstall", "QorWrongLocale"}) {
    Clear(name);
  }
  for (const char* locale : kMainGameLocales) {
    ConditionSet::SetCondition(FormatString("has-%s", locale), false);
  }
}

void SetCommonConditions(BaseProductSpecific& rules) {
  InstallerState& state = GetInstallerState();
  for (const std::string& language : state.selectedLanguages) {
    ConditionSet::SetCondition(FormatString("Install-%s", language), true);
  }
  const std::string primary = PrimaryLocale();
  // The empty folder makes SetLocaleConditions fall back to {OriginalInstallPath}. After the clean
  // path "Classic-Installed" is false, so this call cannot bring "has-<locale>" back.
  SetLocaleConditions(primary, "", true);
  ConditionSet::SetCondition(FormatString("Primary-Install-%s", primary), true);
  const std::string code = GetScriptSymbols().Expand("{ProductCode}");
  // Both first-expansion codes end up setting "QX1"; the second code also sets its own name on the
  // next line.
  if (code == kFirstExpansionSecondCode) Set(kFirstExpansionCode);
  ConditionSet::SetCondition(code, true);
  if (Quillmar::Streaming::IsInitialized()) Set("Streaming");
  // The early return also leaves productFolderText in the installer state untouched.
  if (IsSet("InstallAgainButtonClicked")) {
    Clear("UpdateUninstall");
    return;
  }
  const std::string folder = rules.ProductText("");
  state.productFolderText = folder;
  ConditionSet::SetCondition("UpdateUninstall", AnythingAt(folder + "Uninstall.xml"));
}

}  // namespace

// The index counts from 0, so index 0 gives "Tales of Emberfal Disc 1".
std::string MainGameDiscName(int index) {
  return FormatString("Tales of Emberfal Disc %d", index + 1);
}

QorProductSpecific::QorProductSpecific() {
  SetAppBundleName(kMainGameBundle);
  for (const char* archive :
       {"{BootstrapEXE}", "{Bundle}standalone.KVX", "{BootstrapPath}Installer UI.kvx",
        "{BootstrapPath}Installer Tome.kvx", "{BootstrapPath}Installer Tome.kvxe"}) {
    AddBootstrapArchive(archive);
  }
  for (int n = 1; n <= 15; ++n) {
    AddBootstrapArchive(FormatString("{BootstrapPath}Installer Tome %d.kvx", n));
  }
  for (const char* archive : {"{BootstrapPath}Installer Tome 1.kvxe", "{CD0}Installer UI.kvx",
                              "{CD0}Installer Tome.kvx", "{CD0}Installer Tome 1.kvx"}) {
    AddBootstrapArchive(archive);
  }
  // Each disc is paired with the tome numbered one higher: disc 1 with Tome 2, up to disc 14 with
  // Tome 15. Tome 1 belongs to {CD0} in the list above.
  for (int disc = 1; disc <= 14; ++disc) {
    AddBootstrapArchive(FormatString("{CD%d}Installer Tome %d.kvx", disc, disc + 1));
  }
  for (int disc = 0; disc < kMainGameDiscs; ++disc) AddDiscName(MainGameDiscName(disc));
}

bool MainGameFamilyRules::IsDatasetSelected(const std::vector<std::string>& names) {
  return QorDatasetSelection(names);
}

bool MainGameFamilyRules::SaveInstallPath(const std::string& folder) {
  return SaveInstallAliases(kMainGameRegistryKey, folder, "Tales of Emberfal Launcher.app");
}

Version::ComponentRegistry* MainGameFamilyRules::ProductConfig() {
  return &Version::ComponentRegistry::Instance(1);
}

InstallerStatus QorProductSpecific::SetupProduct() {
  // Cleared first so that at most one of the three is set on return, even when the set-up runs a
  // second time.
  for (const char* name : {"SlimInstall", "UpgradeInstall", "CleanInstall"}) Clear(name);

  std::string previous;
  const Symbols& symbols = GetScriptSymbols();
  // The previous folder is kept only if the bundle is really in it; an empty string stands for "no
  // previous game" from here on.
  if (symbols.HasSymbol("OriginalInstallPath")) {
    const std::string original = WithSeparator(symbols.Expand("{OriginalInstallPath}"));
    if (AnythingAt(FormatString("%1$s%2$s", original, kMainGameBundle))) {
      previous = ToSlashPath(original);
    }
  }
  std::string target;
  // A target path that is already set takes precedence. If it lacks the bundle the target becomes
  // empty, and the registry is not asked instead.
  if (!GetTargetProductPath().empty()) {
    target = WithSeparator(StripMainGameBundle(GetTargetProductPath()));
    target = AnythingAt(target + kMainGameBundle) ? ToSlashPath(target) : std::string();
  } else {
    target = RegisteredGameFolder();
    if (!target.empty()) target = ToSlashPath(target);
  }

  // A value that has already been changed is kept; the shortcut is switched on by default only
  // when it has not.
  if (ConditionSet::HasChanged("CreateDesktopShortcut")) {
    ConditionSet::SetCondition("CreateDesktopShortcut", IsSet("CreateDesktopShortcut"));
  } else {
    Set("CreateDesktopShortcut");
  }

  // The button condition forces the clean path even when a game was found.
  if ((previous.empty() && target.empty()) || IsSet("InstallAgainButtonClicked")) {
    SetCleanInstallConditions();
  } else if (!SetExistingInstallConditions(previous, target)) {
    // SetCommonConditions is skipped here, so this pass sets no "Install-<language>",
    // "Primary-Install-<locale>" or product code condition.
    return {};
  }
  SetCommonConditions(*this);
  return {};
}

InstallerStatus QorProductSpecific::CheckVersion(uint64_t) {
  const SymbolTable& data = GetProductData();
  // The condition comes from SetExistingInstallConditions, so this branch can only report a
  // too-new game after SetupProduct has run.
  if (IsSet("QorTooNew") && data.HasSymbol("BaseInstallRegistryKey")) {
    const Version::Quad found = BundleVersion(RegisteredGameFolder() + AppBundleName());
    return ProductError(
        VersionError(AppBundleName(), Version::Quad(5, 0, 0, 0), found, kOlderButYouHave));
  }
  if (data.HasSymbol("TargetVersion")) {
    const std::string folder = RegisteredGameFolder();
    const Version::Quad target = ParseRequiredVersion(data.Expand("{TargetVersion}"));
    Version::Quad installed(0, 0, 0, 0);
    if (Version::ReadBundleVersionOk(folder + kMainGameBundle, &installed) &&
        (installed.Part(0) > target.Part(0) || installed.Part(3) >= target.Part(3))) {
      return ProductError(VersionError(kMainGameBundle, target, installed, kOlderButYouHave));
    }
    // Written both ways, so an earlier value does not linger: 3.3 gives true, 3.2 and 4.0 give
    // false.
    if (data.HasSymbol("3xxTo33xSoundMigration")) {
      ConditionSet::SetCondition("MigrateSoundData",
                                 installed.Part(0) == 3 && installed.Part(1) >= 3);
    }
  }
  return CheckMainGameRequirements();
}

Version::Quad ParseRequiredVersion(const std::string& text) {
  // Zero-filled because sscanf leaves the buffers after a failed match untouched; "4.2" therefore
  // gives 4.2.0.0. The width 31 leaves room for the terminating null in each 32-byte buffer.
  char parts[4][32] = {};
  sscanf(text.c_str(), "%31[^.].%31[^.].%31[^.].%31s", parts[0], parts[1], parts[2], parts[3]);
  // Base 0 lets strtoul read prefixes: "010" is 8 and "0x10" is 16. Text that is not a number
  // gives 0.
  const auto number = [&](int i) { return static_cast<int32_t>(strtoul(parts[i], nullptr, 0)); };
  return Version::Quad(number(0), number(1), number(2), number(3));
}

InstallerStatus CheckMainGameRequirements() {
  const SymbolTable& data = GetProductData();
  const Symbols& symbols = GetScriptSymbols();
  // Without this symbol there are no requirements at all, so the product code and language tests
  // further down are skipped as well.
  if (!data.HasSymbol("VersionGreaterThanOrEqual")) return {};
  const auto notInstalled = [] {
    return ProductError(GetPageLocalization().Expand("{TalesOfEmberfalNotInstalled}"));
  };
  if (!symbols.HasSymbol("OriginalInstallPath")) return notInstalled();
  const Version::Quad required = ParseRequiredVersion(data.Expand("{VersionGreaterThanOrEqual}"));
  const std::string game = symbols.Expand("{OriginalInstallPath}");
  Version::Quad installed;
  // There is no found version to show in this case, so the message names only the required one.
  if (!Version::ReadBundleVersionOk(game + kMainGameBundle, &installed)) {
    return ProductError(LocalizeFormat("{%sExpectedVersion%d.%d.%d.%dOrNewer}", kMainGameBundle,
                                       required.Part(0), required.Part(1), required.Part(2),
                                       required.Part(3)));
  }
  if (installed.Part(3) < required.Part(3)) {
    return ProductError(VersionError(kMainGameBundle, required, installed,
                                     "{%sExpectedVersion%d.%d.%d.%dOrNewerButYouHave%d.%d.%d.%d}"));
  }
  // A higher first part is too new even though the fourth part was high enough; a higher second or
  // third part is accepted.
  if (installed.Part(0) > required.Part(0)) {
    return ProductError(VersionError(kMainGameBundle, required, installed, kOlderButYouHave));
  }
  if (data.HasSymbol("RequiredProductCode")) {
    const std::string code = data.Expand("{RequiredProductCode}");
    if (!QorInstalledByProductCode(code)) {
      return ProductError(LocalizeFormat("{%sExpectedVersion%d.%d.%d.%d}", code, required.Part(0),
                                         required.Part(1), required.Part(2), required.Part(3)));
    }
  }
  // The language test needs all three: a list of codes, a product locale and "QorWrongLocale",
  // which the language pack's set-up sets when the installed language is not among those selected.
  if (!GetProductDefs().HasSymbol("LocCodeList") || !data.HasSymbol("ProductLocaleCode") ||
      !IsSet("QorWrongLocale")) {
    return {};
  }
  const std::string locale = InstalledLocaleOf(game);
  if (locale.empty()) {
    return ProductError(LocalizeFormat("{NoLanguagesInstalled} {ContactTechSupport}"));
  }
  const std::string codes = GetProductDefs().Expand("{LocCodeList}");
  std::string list;
  // Rebuilds the list from display values, with a slash only between entries. The first empty
  // field ends it.
  for (size_t i = 0;; ++i) {
    const std::string field = GetField(codes, '/', i);
    if (field.empty()) break;
    if (!list.empty()) list += "/";
    list += PrettyValue(field);
  }
  return ProductError(
      LocalizeFormat("{InstallationIsLocale%sButPatchIsForLocale%s}", PrettyValue(locale), list));
}

// With clean false, the installed-level conditions are taken as they stand, so the caller must
// have set them beforehand.
void SetBoxLevelConditions(bool clean) {
  if (clean) {
    for (const char* name : {"Classic-Installed", "Expansion1-Installed", "Expansion2-Installed",
                             "Expansion3-Installed", "Expansion4-Installed", "Alternate-Installed",
                             "HigherOrEqualBoxLevel-Installed", "5x-Installed"}) {
      Clear(name);
    }
  }
  for (const char* name : {"Install-Classic", "Install-Expansion1", "Install-Expansion2",
                           "Install-Expansion3", "Install-Expansion4"}) {
    Set(name);
  }
  // How many of the top levels (fourth, third, second expansion) not to install.
  int dropped = 0;
  // The number to drop comes either from the installed levels or from the product code. Code "QX2"
  // gives 2, which clears the fourth and third expansions and keeps the second; "QX4" and codes
  // not listed drop nothing.
  if (GetProductData().HasSymbol("MatchInstalledBoxLevelToUsersBoxLevel")) {
    dropped = TopLevelsNotInstalled();
    if (IsSet("Expansion1-Installed")) Set("Has-Expansion1-Sound");
    if (IsSet("Expansion2-Installed")) Set("Has-Expansion2-Sound");
  } else {
    const std::string code = GetScriptSymbols().Expand("{ProductCode}");
    if (code == kThirdExpansionCode) {
      dropped = 1;
    } else if (code == kSecondExpansionCode) {
      dropped = 2;
    } else if (code == kMainGameCode || code == kMainGameSecondCode ||
               code == kFirstExpansionCode || code == kFirstExpansionSecondCode) {
      dropped = 3;
    }
  }
  DropTopLevels(dropped);
}

void SetLocaleConditions(const std::string& locale, const std::string& folder, bool selectInstall) {
  std::string path = folder;
  // Without a folder the original install path is used. If that symbol is missing too, the path
  // stays empty and the language archive tests below answer false.
  if (path.empty() && GetScriptSymbols().HasSymbol("OriginalInstallPath")) {
    path = WithSeparator(GetScriptSymbols().Expand("{OriginalInstallPath}"));
  }
  const std::string has = FormatString("has-%s", locale);
  // The condition is to mean that the language is complete for all installed levels, so it is set
  // from the base archive first and then withdrawn if any installed expansion lacks its part. A
  // game with German base and first-expansion files, but a second expansion without German files,
  // ends with "has-deDE" false. Swapping the two steps would lose that.
  if (IsSet("Classic-Installed") && HasLocaleArchive(locale, path)) {
    ConditionSet::SetCondition(has, true);
  }
  if ((IsSet("Expansion1-Installed") && !HasFirstExpansionSpeech(locale, path)) ||
      (IsSet("Expansion2-Installed") && !HasSecondExpansionLocale(locale, path)) ||
      (IsSet("Expansion3-Installed") && !HasThirdExpansionSpeech(locale, path)) ||
      (IsSet("Expansion4-Installed") && !HasFourthExpansionSpeech(locale, path))) {
    ConditionSet::SetCondition(has, false);
  }
  // Only ever sets the condition; a language that is not selected keeps whatever value it had.
  if (selectInstall && GetInstallerState().IsLanguageSelected(locale)) {
    ConditionSet::SetCondition(FormatString("Install-%s", locale), true);
  }
}

// Asks from the top down, so the highest installed level decides and gaps below it do not count:
// the third expansion without the fourth gives 1. The final 0 is for no game at all, where nothing
// should be dropped.
int TopLevelsNotInstalled() {
  if (IsSet("Expansion4-Installed")) return 0;
  if (IsSet("Expansion3-Installed")) return 1;
  if (IsSet("Expansion2-Installed")) return 2;
  if (IsSet("Classic-Installed") || IsSet("Expansion1-Installed")) return 3;
  return 0;
}

// Clears from the fourth expansion downwards. A count of zero or less does nothing and one above 3
// acts as 3, so "Install-Expansion1" and "Install-Classic" can never be cleared here.
void DropTopLevels(int count) {
  static constexpr const char* kTop[] = {"Install-Expansion4", "Install-Expansion3",
                                         "Install-Expansion2"};
  for (int i = 0; i < count && i < 3; ++i) Clear(kTop[i]);
}

}  // namespace Installer
