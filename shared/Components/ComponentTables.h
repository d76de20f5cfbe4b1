// The component table of each product: which components make it (the game, its localised data
// archives, its tools and launcher, the online service's bundle inside it) and where on disk to
// look for each, as the blueprints the component registry holds (ComponentRegistry.h).
//
//   kind  product                        builder                       program name
//   0     none                           (nothing)                     "None"
//   1     the main game                  BuildMainGameBlueprints       "Qor"
//   2     the third game                 BuildThirdGameBlueprints      "K2"
//   3     the third game, test install   BuildThirdGameBlueprints      "K2"
//   4     the second game                BuildSecondGameBlueprints     "Gm3"
//   5     the online service's client    BuildClientBlueprints         "CLNT"
//
// Every locator is a RegistryPathLocator below the product's install folder, kept in the
// registry emulation: the current user's value first, then the machine-wide one (the third
// game's is machine-wide only, ThirdGame.h).
//
// Builders append new blueprints at the end of the list, which owns them. They keep no state;
// the third game's read its version folders (ThirdGame.h). Any thread may call.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/Components/ComponentBlueprint.h"
#include "shared/Version/Version.h"

namespace Version {

// Product kinds.
inline constexpr int32_t kProductNone = 0;
inline constexpr int32_t kProductMainGame = 1;
inline constexpr int32_t kProductThirdGame = 2;
inline constexpr int32_t kProductThirdGameTest = 3;
inline constexpr int32_t kProductSecondGame = 4;
inline constexpr int32_t kProductClient = 5;

// The install folder values of the products (root 1; the alternative root is 2).
RegistryValueRef MainGameRegistryValue();    // "Tales of Emberfal" \ "InstallPath"
RegistryValueRef SecondGameRegistryValue();  // "Grimor III" \ "InstallPath"
RegistryValueRef ClientRegistryValue();      // "Corvane" \ "InstallPath"

// The third game's fourteen locales: "enUS", "enGB", "esMX", "ptBR", "esES", "frFR", "deDE",
// "itIT", "jaJP", "plPL", "ruRU", "koKR", "zhCN", "zhTW". Built once; lives until the process
// ends.
const std::vector<ProgramCode>& GetThirdGameLocales();

// 41 blueprints: for "Qor", "QorT" and "QorB" the game and its twelve locales, then the tools
// and the online service's bundle.
void BuildMainGameBlueprints(int32_t productKind, ComponentBlueprints& list);
// For "K2" and "K2B": the campaign data, the game bundle (only when a version folder holds it),
// the fourteen locales; then the online service's archives and bundle, and the tools.
void BuildThirdGameBlueprints(int32_t productKind, ComponentBlueprints& list);
// 3 blueprints: the game, the tools, the online service's bundle.
void BuildSecondGameBlueprints(int32_t productKind, ComponentBlueprints& list);
// 1 blueprint: the client.
void BuildClientBlueprints(int32_t productKind, ComponentBlueprints& list);

// The builder of the product kind; kind 0, and any kind outside 0 to 5, appends nothing.
void BuildProductBlueprints(int32_t productKind, ComponentBlueprints& list);

}  // namespace Version
