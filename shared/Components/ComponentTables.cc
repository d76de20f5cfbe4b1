#include "shared/Components/ComponentTables.h"

#include <iterator>
#include <memory>
#include <string>

#include "shared/Components/ComponentLocator.h"
#include "shared/Components/ComponentRecords.h"
#include "shared/Components/ThirdGame.h"

namespace Version {

namespace {

constexpr const char* kInstallValue = "InstallPath";

ProgramCode Code(const char* text) {
  return ProgramCode::FromText(text);
}

// A locator below the product's folder: the user's value, else the machine-wide one.
std::unique_ptr<ComponentLocator> Below(const RegistryValueRef& value, const std::string& relative,
                                        int32_t kind) {
  return std::make_unique<RegistryPathLocator>(value, kRegistryRootMachine, relative, kind, 0);
}

// "Data/<L>/<pattern with L for both %s>".
std::string LocalePath(const char* name, const std::string& locale) {
  return "Data/" + locale + "/" + name + "-" + locale;
}

}  // namespace

RegistryValueRef MainGameRegistryValue() {
  return RegistryValueRef(kRegistryRootUser, "Tales of Emberfal", kInstallValue);
}
RegistryValueRef SecondGameRegistryValue() {
  return RegistryValueRef(kRegistryRootUser, "Grimor III", kInstallValue);
}
RegistryValueRef ClientRegistryValue() {
  return RegistryValueRef(kRegistryRootUser, "Corvane", kInstallValue);
}

const std::vector<ProgramCode>& GetThirdGameLocales() {
  static const std::vector<ProgramCode>* const locales = [] {
    auto* list = new std::vector<ProgramCode>();
    for (const char* code : {"enUS", "enGB", "esMX", "ptBR", "esES", "frFR", "deDE", "itIT", "jaJP",
                             "plPL", "ruRU", "koKR", "zhCN", "zhTW"})
      list->push_back(Code(code));
    return list;
  }();
  return *locales;
}

void BuildMainGameBlueprints(int32_t, ComponentBlueprints& list) {
  const RegistryValueRef game = MainGameRegistryValue();
  for (const ProgramCode& program : GetMainGameCodes()) {
    list.push_back(std::make_unique<ComponentBlueprint>(
        program, Code("Game"), Below(game, "Tales of Emberfal.app", kLocatorBundleFile),
        Below(game, "Tales of Emberfal.app", kLocatorBundleVersion)));
    for (const ProgramCode& locale : GetLocales()) {
      const std::string code = locale.ToString();
      list.push_back(std::make_unique<ComponentBlueprint>(
          program, locale, Below(game, LocalePath("patch", code) + "-2.KVX", kLocatorArchiveFile),
          Below(game, LocalePath("patch", code) + ".KVX", kLocatorArchiveFile),
          Below(game, LocalePath("locale", code) + ".KVX", kLocatorArchiveFile)));
    }
  }
  list.push_back(std::make_unique<ComponentBlueprint>(
      Code("Tool"), Code("Mac"), Below(game, "Data/tools.KVX", kLocatorArchiveFile),
      Below(game, "Tales of Emberfal Launcher.app", kLocatorBundleFile),
      Below(game, "Launcher.app", kLocatorBundleFile)));
  list.push_back(std::make_unique<ComponentBlueprint>(
      Code("Orvo"), Code("Mac"),
      Below(game, "Tales of Emberfal.app/Contents/Frameworks/Sorvendale.bundle",
            kLocatorServiceBundleFile)));
}

void BuildThirdGameBlueprints(int32_t productKind, ComponentBlueprints& list) {
  for (const ProgramCode& program : GetThirdGameCodes()) {
    list.push_back(
        std::make_unique<ComponentBlueprint>(BuildThirdGamePlayerBlueprint(productKind, program)));
    ComponentBlueprint bundle;
    if (FindThirdGameBundleBlueprint(productKind, program, bundle))
      list.push_back(std::make_unique<ComponentBlueprint>(bundle));
    AddThirdGameLocaleBlueprints(productKind, program, list);
  }
  list.push_back(
      std::make_unique<ComponentBlueprint>(BuildThirdGameServiceArchiveBlueprint(productKind)));
  list.push_back(
      std::make_unique<ComponentBlueprint>(BuildThirdGameServiceBundleBlueprint(productKind)));
  const RegistryValueRef game = GetThirdGameRegistryValue();
  list.push_back(std::make_unique<ComponentBlueprint>(
      Code("Tool"), Code("Mac"),
      std::make_unique<RegistryPathLocator>(game, "Support/tools.KVX", kLocatorArchiveFile, 0),
      std::make_unique<RegistryPathLocator>(game, "Ironspire II.app", kLocatorBundleFile, 0)));
}

void BuildSecondGameBlueprints(int32_t, ComponentBlueprints& list) {
  const RegistryValueRef game = SecondGameRegistryValue();
  for (const ProgramCode& program : GetSecondGameCodes())
    list.push_back(std::make_unique<ComponentBlueprint>(
        program, Code("Game"), Below(game, "Grimor III.app", kLocatorBundleFile)));
  list.push_back(std::make_unique<ComponentBlueprint>(
      Code("Tool"), Code("Mac"), Below(game, "Grimor III Launcher.app", kLocatorBundleFile),
      Below(game, "Launcher.app", kLocatorBundleFile)));
  list.push_back(std::make_unique<ComponentBlueprint>(
      Code("Orvo"), Code("Mac"),
      Below(game, "Grimor III.app/Contents/MacOS/sorvendale.bundle", kLocatorServiceBundleFile)));
}

void BuildClientBlueprints(int32_t, ComponentBlueprints& list) {
  const RegistryValueRef client = ClientRegistryValue();
  for (const ProgramCode& program : GetClientCodes())
    list.push_back(std::make_unique<ComponentBlueprint>(
        program, Code("Game"), Below(client, "SorvendaleClient.app", kLocatorBundleFile)));
}

void BuildProductBlueprints(int32_t productKind, ComponentBlueprints& list) {
  using Builder = void (*)(int32_t, ComponentBlueprints&);
  static constexpr Builder kBuilders[] = {
      nullptr,                   // none
      &BuildMainGameBlueprints,  // main game
      &BuildThirdGameBlueprints,
      &BuildThirdGameBlueprints,  // third game, its test install
      &BuildSecondGameBlueprints,
      &BuildClientBlueprints,
  };
  if (productKind < 0 || productKind >= static_cast<int32_t>(std::size(kBuilders))) return;
  if (const Builder builder = kBuilders[productKind]) builder(productKind, list);
}

}  // namespace Version
