// The product factory: which rules class a product type code names, and the rules object made
// for it. The Vedev installs the factory into the installer's set-up at start-up.
//
//   ProductTypeIndex("QOR") == kMainGame;  ProductTypeIndex("qor_patch") == kMainGamePatch
//   InstallProductRulesFactory();           // every run's rules now come from here
//
// Codes are compared ignoring case over the code's own length, so a code also names every table
// text it is a leading part of ("q" is the main game, "" too); the first row in table order wins.
// The second game's rules and the patch rules live apart: they hand their makers in through
// SetProductRulesMaker. Makers are set before runs start; the factory is stateless otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "agent/installer/setup/ProductRules.h"

namespace Installer {

enum ProductTypeIndexValue : int {
  kMainGame = 0,
  kThirdGame = 1,
  kSecondGame = 2,
  kClientProduct = 3,
  kFourthProduct = 4,  // no code names it
  kMainGamePatch = 5,
  kThirdGamePatch = 6,
  kSecondGamePatch = 7,
  kSimplePatch = 8,
  kMainGameMigrationPatch = 9,
  kMainGameLanguagePack = 10,
  kThirdGameLanguagePack = 11,
  kIrs = 12,
  kIrsUsb = 13,
  kGm2 = 14,
  kEmb3 = 15,
  kUnknownProduct = 16,
};

int ProductTypeIndex(std::string_view code);

// The rules for the code: a new object of the index's class, null for the indexes without one
// (12 and above) and for an index built elsewhere whose maker is not set. The caller owns it.
std::unique_ptr<IProductRules> MakeProductRules(std::string_view code);
// Makes the rules of an index whose class is built elsewhere: the second game (2) and the patch
// rules (5 to 8); other indexes are ignored. An empty maker removes it.
using ProductRulesMaker = std::function<std::unique_ptr<IProductRules>()>;
void SetProductRulesMaker(int index, ProductRulesMaker maker);

// Makes MakeProductRules the set-up's product rules factory, and lets the run's rules decide the
// install script's datasets: the script services installed before (or, without any, the
// installer data folder, no message log and no patch lists) answer everything else. Installing
// twice is harmless.
void InstallProductRulesFactory();

}  // namespace Installer
