/*
 * Finds the third game's files by combining one process-wide install folder value with a scan of
 * numbered version folders, and turns the results into blueprints. The builders first ask
 * FindLatestVersionFolder for the highest build that passes a test, such as holding a patch
 * archive, then add locators with paths relative to the install folder. Places in a version folder
 * or the test installation are added before the ordinary ones. The value and the override key
 * share one mutex; a key name must be set before the value is first asked for to affect that first
 * answer.
 */
#include "shared/Components/ThirdGame.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/System/File/File.h"
#include "shared/Components/ComponentRecords.h"
#include "shared/Components/ComponentTables.h"
#include "shared/Components/LocatorPath.h"
#include "shared/Version/VersionPath.h"

namespace Version {

namespace {

constexpr const char* kDataPath = "Mods/Core.Kv2Mod/Base.Kv2Data";
constexpr const char* kCampaigns[] = {
    "Campaigns/Gulf.Kv2Campaign/Base.Kv2Data",
    "Campaigns/Flock.Kv2Campaign/Base.Kv2Data",
    "Campaigns/Crest.Kv2Campaign/Base.Kv2Data",
    "Campaigns/Core.Kv2Campaign/Base.Kv2Data",
};

struct ThirdGameState {
  std::mutex mutex;
  RegistryValueRef value{kRegistryRootMachine, kThirdGameRegistryKey, kThirdGameInstallValue};
  std::string overrideKey;  // guarded by mutex, like value
};

// The state is never deleted, so a call made while static objects are being destroyed still finds
// a live mutex.
ThirdGameState& State() {
  static ThirdGameState* const state = new ThirdGameState();
  return *state;
}

// A locator on the install folder, no alternative root.
std::unique_ptr<ComponentLocator> OnInstall(const std::string& relative, int32_t kind) {
  return std::make_unique<RegistryPathLocator>(GetThirdGameRegistryValue(), relative, kind, 0);
}

// The build number of a version folder's name: "Base" and decimal digits, ignoring case; false
// for any other name and for a number past 32 bits.
bool BaseFolderNumber(const char* name, int32_t* number) {
  // Checking the limit after each digit keeps the 64-bit value from overflowing however long the
  // name is. "base0100" gives 100, "Base" gives 0, "Base2147483648" and "Base12a" are refused.
  if (strncasecmp(name, "Base", 4) != 0) return false;
  int64_t value = 0;
  for (const char* digit = name + 4; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    value = value * 10 + (*digit - '0');
    if (value > INT32_MAX) return false;
  }
  *number = static_cast<int32_t>(value);
  return true;
}

// True when something exists at "<folder><suffix>" and that path fits.
bool ExistsBeside(const std::string& folder, const std::string& suffix) {
  const std::string path = folder + suffix;
  return path.size() <= kMaxVersionFolderTestPath &&
         Quillmar::File::GetFileType(path.c_str()) != Quillmar::File::kKindMissing;
}

// Carries the search through the directory callback's context pointer. `install` points at a local
// of FindLatestVersionFolder, so a walk must not outlive that call. `best` starts at -1 because
// build 0 is a valid result.
struct VersionWalk {
  const std::string* install;
  VersionFolderTest test;
  const char* argument;
  int32_t best = -1;
};

// Keeps the highest passing number, so the order in which entries arrive does not matter. The
// inside check runs before the test, so a linked folder leading out of the install folder is not
// probed.
bool VisitVersionFolder(const Quillmar::File::DirEntry* entry) {
  auto* walk = static_cast<VersionWalk*>(entry->context);
  int32_t number = 0;
  if (entry->isFolder == 0 || !BaseFolderNumber(entry->name, &number)) return true;
  const std::string path = std::string(entry->folder) + "/" + entry->name;
  if (IsInsideFolder(*walk->install, path) && walk->test(path, walk->argument))
    walk->best = std::max(walk->best, number);
  return true;
}

}  // namespace

// The switch happens only while the value still has the default key. Once it has moved to an
// override, a later ThirdGameRegistryKey call changes overrideKey but not the value, until the
// reset for tests. The result is a copy taken under the lock.
RegistryValueRef GetThirdGameRegistryValue() {
  ThirdGameState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.overrideKey.empty() && state.value.key == kThirdGameRegistryKey)
    state.value = RegistryValueRef(kRegistryRootMachine, state.overrideKey, kThirdGameInstallValue);
  return state.value;
}

void ThirdGameRegistryKey(const char* name) {
  if (name == nullptr) return;
  ThirdGameState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The default key and the backslash take 20 of the 79 characters, so at most 59 characters of
  // the name are kept.
  state.overrideKey =
      (std::string(kThirdGameRegistryKey) + "\\" + name).substr(0, kThirdGameKeyRoom - 1);
}

void ResetThirdGameForTesting() {
  ThirdGameState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.value =
      RegistryValueRef(kRegistryRootMachine, kThirdGameRegistryKey, kThirdGameInstallValue);
  state.overrideKey.clear();
}

bool ThirdGameDataPath(std::string& out) {
  return RegistryPathLocator(GetThirdGameRegistryValue(), kDataPath, kLocatorArchiveFile, 0)
      .GetPath(out);
}

std::vector<std::string> GetVersionFolderNames(int32_t productKind) {
  if (productKind == kProductThirdGameTest) return {"Test/Versions", "Versions"};
  return {"Versions"};
}

bool HasGameBundle(const std::string& folder, const char*) {
  return ExistsBeside(folder, std::string("/") + kThirdGameBundleName);
}

bool HasPatchArchive(const std::string& folder, const char*) {
  return ExistsBeside(folder, "/patch.Kv2Archive");
}

// The null test must come first, since a string cannot be built from a null pointer and
// FindLatestVersionFolder passes its argument on as given.
bool HasLocalePatchArchive(const std::string& folder, const char* locale) {
  return locale != nullptr && ExistsBeside(folder, std::string("/patch-") + locale + ".Kv2Archive");
}

// Folder names are tried in order and a lower build in an earlier one wins: for kind 3, a passing
// Test/Versions/Base100 is chosen over Versions/Base200. An unreadable install value or a refused
// join just skips that name.
bool FindLatestVersionFolder(int32_t productKind, std::string& out, VersionFolderTest test,
                             const char* argument) {
  out.clear();
  const RegistryValueRef value = GetThirdGameRegistryValue();
  for (const std::string& name : GetVersionFolderNames(productKind)) {
    std::string install, folder;
    if (!value.ReadFolder(value.root, &install) || !JoinInside(install, name, false, &folder))
      continue;
    VersionWalk walk{&install, test, argument};
    Quillmar::File::ProcessDirFast(folder.c_str(), &walk, &VisitVersionFolder, false);
    if (walk.best >= 0) {
      JoinPath(out, name, "Base" + std::to_string(walk.best));
      return true;
    }
  }
  return false;
}

bool FindLatestGameBundle(int32_t productKind, std::string& out) {
  out.clear();
  std::string folder;
  if (!FindLatestVersionFolder(productKind, folder, &HasGameBundle, nullptr)) return false;
  JoinPath(out, folder, kThirdGameBundleName);
  return true;
}

// The patch comes from the highest build that has one, not the highest build: with Base200 lacking
// patch.Kv2Archive and Base100 holding it, Base100 is used. The text after '#' is the place inside
// the archive. Without any patch, just the four install locators are added.
ComponentBlueprint BuildThirdGamePlayerBlueprint(int32_t productKind, const ProgramCode& program) {
  ComponentBlueprint blueprint(program, ProgramCode::FromText("1Plr"));
  std::string folder;
  if (FindLatestVersionFolder(productKind, folder, &HasPatchArchive, nullptr)) {
    const std::string archive = folder + "/patch.Kv2Archive";
    for (const char* campaign : kCampaigns)
      blueprint.AddLocator(OnInstall(archive + "#" + campaign, kLocatorArchiveFile));
  }
  for (const char* campaign : kCampaigns)
    blueprint.AddLocator(OnInstall(campaign, kLocatorArchiveFile));
  return blueprint;
}

bool FindThirdGameBundleBlueprint(int32_t productKind, const ProgramCode& program,
                                  ComponentBlueprint& blueprint) {
  std::string bundle;
  if (!FindLatestGameBundle(productKind, bundle)) return false;
  blueprint = ComponentBlueprint(program, ProgramCode::FromText("Mac"),
                                 OnInstall(bundle, kLocatorBundleFile));
  return true;
}

// The search runs anew for each locale because the test depends on its code, so two locales may
// take their patches from different version folders. A locale without a patch still gets a
// blueprint, with the install locator alone.
void AddThirdGameLocaleBlueprints(int32_t productKind, const ProgramCode& program,
                                  ComponentBlueprints& list) {
  for (const ProgramCode& locale : GetThirdGameLocales()) {
    const std::string code = locale.ToString();
    const std::string data = "Mods/Core.Kv2Mod/" + code + ".Kv2Data";
    auto blueprint = std::make_unique<ComponentBlueprint>(program, locale);
    std::string folder;
    if (FindLatestVersionFolder(productKind, folder, &HasLocalePatchArchive, code.c_str()))
      blueprint->AddLocator(
          OnInstall(folder + "/patch-" + code + ".Kv2Archive#" + data, kLocatorArchiveFile));
    blueprint->AddLocator(OnInstall(data, kLocatorArchiveFile));
    list.push_back(std::move(blueprint));
  }
}

ComponentBlueprint BuildThirdGameServiceArchiveBlueprint(int32_t productKind) {
  ComponentBlueprint blueprint(ProgramCode::FromText("Orvo"), ProgramCode::FromText("base"));
  if (productKind == kProductThirdGameTest)
    blueprint.AddLocator(OnInstall("Test/Sorvendale/Sorvendale-patch.KVX", kLocatorArchiveFile));
  blueprint.AddLocator(OnInstall("Sorvendale/Sorvendale-patch.KVX", kLocatorArchiveFile));
  blueprint.AddLocator(OnInstall("Sorvendale/Sorvendale.KVX", kLocatorArchiveFile));
  return blueprint;
}

ComponentBlueprint BuildThirdGameServiceBundleBlueprint(int32_t productKind) {
  ComponentBlueprint blueprint(ProgramCode::FromText("Orvo"), ProgramCode::FromText("Mac"));
  const char* const places[] = {"Test/Support/Sorvendale.bundle", "Support/Sorvendale.bundle"};
  for (const char* place : places) {
    // Comparing pointers is enough here, as `place` is a copy of the array's own element.
    if (place == places[0] && productKind != kProductThirdGameTest) continue;
    // Each place gets two locators, the bundle one before the executable section one, so a kind 3
    // product ends with four and others with two.
    blueprint.AddLocator(OnInstall(place, kLocatorServiceBundleFile));
    blueprint.AddLocator(OnInstall(place, kLocatorExecutableSection));
  }
  return blueprint;
}

}  // namespace Version
