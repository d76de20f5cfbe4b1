#include "agent/installer/rules/ProductFactory.h"

#include <strings.h>

#include <array>

#include "agent/installer/product/ListFiles.h"
#include "agent/installer/rules/ClientProducts.h"
#include "agent/installer/rules/MainGameLanguagePack.h"
#include "agent/installer/rules/MainGameRules.h"
#include "agent/installer/rules/ThirdGameRules.h"
#include "agent/installer/script/ScriptServices.h"
#include "agent/installer/setup/InstallLog.h"
#include "agent/installer/setup/InstallerPaths.h"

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
  return code.size() <= whole.size() && strncasecmp(code.data(), whole.data(), code.size()) == 0;
}

std::array<ProductRulesMaker, kUnknownProduct>& Makers() {
  static auto* const makers = new std::array<ProductRulesMaker, kUnknownProduct>();
  return *makers;
}

// The script parser's services with the datasets chosen by the run's product rules.
class RulesScriptServices final : public IScriptServices {
 public:
  void Install() {
    IScriptServices* previous = SetScriptServices(this);
    if (previous != this) m_next = previous;
  }
  bool IsDatasetSelected(const std::vector<std::string>& names) override {
    return GetProductRules().IsDatasetSelected(names);
  }
  std::string InstallerDataPath() override {
    return m_next != nullptr ? m_next->InstallerDataPath() : GetInstallerDataPath();
  }
  void AppendMessage(const std::string& text) override {
    if (m_next != nullptr) {
      m_next->AppendMessage(text);
    } else {
      MessageLog::Instance().Append(text);
    }
  }
  // The patch archive's "installerpatch.lst", which the streamed archives' builds and the
  // repack commands look files up in.
  InstallerStatus ReadPatchList(uint64_t archive, PatchListTable& table) override {
    return m_next != nullptr ? m_next->ReadPatchList(archive, table)
                             : ReadInstallerPatchList(table, archive);
  }

 private:
  IScriptServices* m_next = nullptr;
};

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
  static RulesScriptServices* const services = new RulesScriptServices();
  services->Install();
}

}  // namespace Installer
