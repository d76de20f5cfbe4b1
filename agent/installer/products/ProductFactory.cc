#include "agent/installer/products/ProductFactory.h"

#include <strings.h>

#include <array>

#include "agent/installer/products/ClientProducts.h"
#include "agent/installer/products/MainGameLanguagePack.h"
#include "agent/installer/products/MainGameRules.h"
#include "agent/installer/products/ThirdGameRules.h"

namespace Installer {
namespace {

struct TypeRow {
  std::array<const char*, 8> texts;
  int index;
};

constexpr TypeRow kTypeRows[] = {
    {{"qor", "qort", "qorb"}, kMainGame},
    {{"k2", "k2t", "k2b"}, kThirdGame},
    {{"gm3", "gm3t", "gm3b"}, kSecondGame},
    {{"clnt", "cltt", "cltb", "orvab", "orvat", "mire", "miret", "mireb"}, kClientProduct},
    {{"qor_patch"}, kMainGamePatch},
    {{"k2_patch"}, kThirdGamePatch},
    {{"gm3_patch"}, kSecondGamePatch},
    {{"simple_patch"}, kSimplePatch},
    {{"qor_migpatch"}, kMainGameMigrationPatch},
    {{"qor_lp"}, kMainGameLanguagePack},
    {{"kv2_lp"}, kThirdGameLanguagePack},
    {{"irs"}, kIrs},
    {{"irs_usb"}, kIrsUsb},
    {{"gm2"}, kGm2},
    {{"emb3"}, kEmb3},
};

// The code is a leading part of the text, ignoring case.
bool Names(std::string_view code, const char* text) {
  const std::string_view whole(text);
  if (code.empty()) return true;
  return code.size() <= whole.size() &&
         strncasecmp(code.data(), whole.data(), code.size()) == 0;
}

std::array<ProductRulesMaker, kUnknownProduct>& Makers() {
  static auto* const makers = new std::array<ProductRulesMaker, kUnknownProduct>();
  return *makers;
}

}  // namespace

int ProductTypeIndex(std::string_view code) {
  for (const TypeRow& row : kTypeRows) {
    for (const char* text : row.texts) {
      if (text != nullptr && Names(code, text)) return row.index;
    }
  }
  return kUnknownProduct;
}

std::unique_ptr<IProductRules> MakeProductRules(std::string_view code) {
  const int index = ProductTypeIndex(code);
  switch (index) {
    case kMainGame:
    case kMainGameMigrationPatch:
      return std::make_unique<QorProductSpecific>();
    case kThirdGame:
      return std::make_unique<Kv2ProductSpecific>();
    case kClientProduct:
      return std::make_unique<CorvaneProductSpecific>();
    case kFourthProduct:
      return std::make_unique<MirelleProductSpecific>();
    case kMainGameLanguagePack:
      return std::make_unique<QorLPProductSpecific>();
    case kThirdGameLanguagePack:
      return std::make_unique<Kv2LPProductSpecific>();
    case kSecondGame:
    case kMainGamePatch:
    case kThirdGamePatch:
    case kSecondGamePatch:
    case kSimplePatch:
      return Makers()[index] ? Makers()[index]() : nullptr;
    default:
      return nullptr;
  }
}

void SetProductRulesMaker(int index, ProductRulesMaker maker) {
  if (index == kSecondGame || (index >= kMainGamePatch && index <= kSimplePatch)) {
    Makers()[index] = std::move(maker);
  }
}

void InstallProductRulesFactory() {
  SetProductRulesFactory([](const std::string& code) { return MakeProductRules(code); });
}

}  // namespace Installer
