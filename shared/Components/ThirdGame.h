// Where the third game is installed: its install folder, kept as a file alias in the registry
// emulation, and the numbered version folders inside it ("Versions/Base16223"), with the
// blueprints its component table (ComponentTables.h) is made of.
//
// The install folder value is Local Machine \ "Ironspire II Retail" \ "InstallPath". A product
// may name a key of its own below it (ThirdGameRegistryKey("Beta") gives "Ironspire II
// Retail\Beta", kept in the same preference file); the value switches to that key the first time
// it is asked for after the name was set, and stays there.
//
// Product kind 2 is the third game, 3 its test installation; kind 3 looks in a "Test/" place
// before each ordinary one. Every locator made here is a RegistryPathLocator on the install
// folder value with no alternative root, so every relative path is relative to the install
// folder and stays inside it (LocatorPath.h).
//
// Every search reads the disk again; nothing is cached. Any thread may call: the install folder
// value and the override key are process-wide and locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/Components/ComponentBlueprint.h"
#include "shared/Components/ComponentLocator.h"
#include "shared/Version/Version.h"

namespace Version {

inline constexpr const char* kThirdGameRegistryKey = "Ironspire II Retail";
inline constexpr const char* kThirdGameInstallValue = "InstallPath";
// The game bundle inside a version folder.
inline constexpr const char* kThirdGameBundleName = "Kv2.app";
// The room of the override key, terminator included: at most 79 characters are kept.
inline constexpr size_t kThirdGameKeyRoom = 80;
// The longest path a version-folder test formats; a longer one fails the test.
inline constexpr size_t kMaxVersionFolderTestPath = 1023;

// The install folder value (by default root 2, "Ironspire II Retail", "InstallPath").
RegistryValueRef GetThirdGameRegistryValue();
// Sets the override key to "Ironspire II Retail\<name>" (cut to 79 characters). A null name
// does nothing.
void ThirdGameRegistryKey(const char* name);
// Puts the default value back and clears the override key. For tests.
void ResetThirdGameForTesting();

// *out := the install folder joined with "Mods/Core.Kv2Mod/Base.Kv2Data"; true when a path came
// out.
bool ThirdGameDataPath(std::string& out);

// The version folder names searched, in order: "Test/Versions" (kind 3 only), "Versions".
std::vector<std::string> GetVersionFolderNames(int32_t productKind);

// A test of one version folder (its full path), with the argument FindLatestVersionFolder was
// given. True when something exists at the path the test names.
using VersionFolderTest = bool (*)(const std::string& folder, const char* argument);
bool HasGameBundle(const std::string& folder, const char* argument);    // <folder>/Kv2.app
bool HasPatchArchive(const std::string& folder, const char* argument);  // <folder>/patch.Kv2Archive
// <folder>/patch-<locale>.Kv2Archive
bool HasLocalePatchArchive(const std::string& folder, const char* locale);

// The highest-numbered version folder that passes the test, relative to the install folder and
// rebuilt from its number ("Versions/Base100" for a folder Base0100). The version folder names
// are searched in order and the first that holds a passing folder decides. A folder counts when
// it is a folder (or a link to one inside the install folder) named "Base" and decimal digits,
// ignoring case ("Base" alone is build 0). False with `out` empty when none passes.
bool FindLatestVersionFolder(int32_t productKind, std::string& out, VersionFolderTest test,
                             const char* argument);
// The latest version folder holding the game bundle, joined with the bundle's name
// ("Versions/Base16223/Kv2.app"); `out` is emptied first.
bool FindLatestGameBundle(int32_t productKind, std::string& out);

// (program, "1Plr"): the campaign data, first in the latest patch archive, then in the install.
ComponentBlueprint BuildThirdGamePlayerBlueprint(int32_t productKind, const ProgramCode& program);
// When the latest game bundle is found: true and `blueprint` := (program, "Mac") with one kind-4
// locator on it; false with `blueprint` untouched otherwise.
bool FindThirdGameBundleBlueprint(int32_t productKind, const ProgramCode& program,
                                  ComponentBlueprint& blueprint);
// Appends one blueprint (program, locale) per code of GetThirdGameLocales, in order: the latest
// locale patch archive, then the locale's data in the install.
void AddThirdGameLocaleBlueprints(int32_t productKind, const ProgramCode& program,
                                  ComponentBlueprints& list);
// ("Orvo", "base"): the online service's archives inside the game folder.
ComponentBlueprint BuildThirdGameServiceArchiveBlueprint(int32_t productKind);
// ("Orvo", "Mac"): the online service's bundle inside the game folder.
ComponentBlueprint BuildThirdGameServiceBundleBlueprint(int32_t productKind);

}  // namespace Version
