#include "agent/installer/rules/ThirdGameRules.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "agent/installer/rules/ThirdGameFiles.h"
#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/Paths.h"
#include "shared/Components/BundleVersion.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Components/ThirdGame.h"

namespace Installer {
namespace {

constexpr int32_t kThirdGameKind = 2;
constexpr const char* kLocaleCodes[] = {"enUS", "enGB", "esMX", "ptBR", "esES", "frFR", "deDE",
                                        "itIT", "jaJP", "plPL", "ruRU", "koKR", "zhCN", "zhTW"};

void SetOn(const std::string& name) {
  ConditionSet::SetCondition(name, true);
}

bool ContainsIgnoringCase(std::string text, std::string part) {
  const auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  lower(text);
  lower(part);
  return text.find(part) != std::string::npos;
}

// The language pack's registry key: the product data's "{BaseInstallRegistryKey}" when defined.
std::string PackRegistryKey() {
  const SymbolTable& data = GetProductData();
  return data.HasSymbol("BaseInstallRegistryKey") ? data.Expand("{BaseInstallRegistryKey}")
                                                  : Version::kThirdGameRegistryKey;
}

void SetLocaleInstall() {
  SetOn(FormatString("Install-%s", GetProductData().Expand("{ProductLocaleCode}")));
}

}  // namespace

Kv2Rules::Kv2Rules(bool withSecondTome) {
  SetAppBundleName(Version::kThirdGameBundleName);
  for (const char* archive :
       {"{BootstrapEXE}", "{Bundle}Internal.kvx", "{BootstrapPath}Internal.kvx",
        "{BootstrapPath}Installer UI.kvx", "{BootstrapPath}Installer UI 1.kvx",
        "{BootstrapPath}Installer Tome.kvx"}) {
    AddBootstrapArchive(archive);
  }
  if (withSecondTome) AddBootstrapArchive("{BootstrapPath}Installer Tome 1.kvx");
}

bool Kv2Rules::SaveInstallPath(const std::string& folder) {
  return SaveInstallAliases(Version::kThirdGameRegistryKey, folder, nullptr);
}

Version::ComponentRegistry* Kv2Rules::ProductConfig() {
  return &Version::ComponentRegistry::Instance(kThirdGameKind);
}

bool Kv2ProductSpecific::IsDatasetSelected(const std::vector<std::string>& names) {
  return Kv2DatasetSelection(names);
}

int32_t Kv2ProductSpecific::ConflictRuleForPath(int32_t rule, const std::string& path) {
  if (ContainsIgnoringCase(path, ".app") || ContainsIgnoringCase(path, "Support")) return rule;
  return rule == 2 ? 3 : rule;
}

InstallerStatus Kv2ProductSpecific::SetupProduct() {
  std::string registryPath = "Ironspire II Retail/InstallPath";
  if (GetProductDefs().HasSymbol("OriginalInstallPathRegistryKey")) {
    registryPath = GetProductDefs().Expand("{OriginalInstallPathRegistryKey}");
  } else if (GetProductData().HasSymbol("OriginalInstallPathRegistryKey")) {
    registryPath = GetProductData().Expand("{OriginalInstallPathRegistryKey}");
  }
  std::string folder = FindProductInstallPath(registryPath, kRegistryMachine);
  if (folder.empty() && GetScriptSymbols().HasSymbol("OriginalInstallPath")) {
    folder = GetScriptSymbols().Expand("{OriginalInstallPath}");
  }
  ConditionSet::SetCondition("Installed",
                             Kv2InstalledByProductTypeCode(GetProductTypeCode(), folder));
  SetOn("Multi-Installed");
  SetOn("Install-Crest");
  ConditionSet::SetCondition("Install-Flock", !Kv2ChapterInstalled(Kv2Chapter::kFlock, folder));
  ConditionSet::SetCondition("Install-Gulf", !Kv2ChapterInstalled(Kv2Chapter::kGulf, folder));
  ConditionSet::SetCondition("SlimInstall", false);
  const bool upgrade = Kv2CoreDataPresent(folder);
  ConditionSet::SetCondition("UpgradeInstall", upgrade);
  ConditionSet::SetCondition("CleanInstall", !upgrade);
  SetLocaleInstall();
  for (const std::string& language : GetInstallerState().selectedLanguages) {
    SetOn(FormatString("Install-%s", language));
  }
  return {};
}

InstallerStatus Kv2LPProductSpecific::SetupProduct() {
  const std::string game = FindProductInstallPath(PackRegistryKey(), "GamePath", kRegistryMachine);
  ConditionSet::SetCondition("Installed", AnythingAt(game));
  SetOn("Install-Crest");
  SetLocaleInstall();
  Version::ComponentRegistry& registry = Version::ComponentRegistry::Instance(kThirdGameKind);
  registry.Rebuild();
  std::vector<Version::VersionRecord> found;
  registry.FindAll(found);
  for (const Version::VersionRecord& record : found) {
    for (const char* locale : kLocaleCodes) {
      if (record.component == Version::ProgramCode::FromText(locale)) {
        SetOn(FormatString("Has_%s", locale));
      }
    }
  }
  return {};
}

InstallerStatus Kv2LPProductSpecific::CheckVersion(uint64_t) {
  const std::string key = PackRegistryKey();
  const std::string folder = FindProductInstallPath(key, "InstallPath", kRegistryMachine);
  const std::string game = FindProductInstallPath(key, "GamePath", kRegistryMachine);
  if (!AnythingAt(game)) return {};
  SetTargetProductPath(folder);
  std::string application;
  if (!Version::FindLatestGameBundle(kThirdGameKind, application)) return {};
  char joined[1024] = {};
  Quillmar::File::PathJoin(joined, sizeof joined, ToSlashPath(folder).c_str(), application.c_str());
  if (!AnythingAt(joined)) return {};
  Version::Quad version;
  Version::ReadBundleVersion(joined, version);
  if (version.Part(0) == 1) return {};
  return ProductError(LocalizeFormat("{LanguagePackVersionError}", version.ToString()));
}

}  // namespace Installer
