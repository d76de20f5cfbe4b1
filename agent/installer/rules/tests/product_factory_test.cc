// The product factory: which rules class each product type code names, and what the set-up gets
// from it once it is installed.
#include <gtest/gtest.h>

#include <string>

#include "agent/installer/rules/ClientProducts.h"
#include "agent/installer/rules/MainGameLanguagePack.h"
#include "agent/installer/rules/MainGameRules.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/ThirdGameRules.h"

namespace Installer {
namespace {

// A code matches a row when it is a leading part of that row's name, never the reverse: "q" finds
// the main game, but "simple_patches" runs past "simple_patch" and is unknown. The empty string
// leads every name and gives the main game. Where several rows fit, the expected one matters:
// "irs" also begins "irs_usb" yet must give kIrs.
TEST(ProductFactoryTest, CodesNameTheirRowIgnoringCaseAndAsLeadingParts) {
  const struct {
    const char* code;
    int index;
  } cases[] = {
      {"QOR", kMainGame},
      {"Qor", kMainGame},
      {"qorb", kMainGame},
      {"q", kMainGame},
      {"", kMainGame},
      {"qor_patch", kMainGamePatch},
      {"QOR_LP", kMainGameLanguagePack},
      {"qor_migpatch", kMainGameMigrationPatch},
      {"k2T", kThirdGame},
      {"kv2_lp", kThirdGameLanguagePack},
      {"k2_patch", kThirdGamePatch},
      {"gm3b", kSecondGame},
      {"mire", kClientProduct},
      {"orvat", kClientProduct},
      {"sim", kSimplePatch},
      {"simple_patch", kSimplePatch},
      {"irs", kIrs},
      {"irs_usb", kIrsUsb},
      {"gm2", kGm2},
      {"emb3", kEmb3},
      {"qorx", kUnknownProduct},
      {"simple_patches", kUnknownProduct},
      {"zzz", kUnknownProduct},
  };
  for (const auto& c : cases) EXPECT_EQ(ProductTypeIndex(c.code), c.index) << c.code;
}

template <typename T>
bool Is(const std::unique_ptr<IProductRules>& rules) {
  // A null pointer casts to null, so missing rules answer false instead of crashing. A class
  // derived from T would also answer true.
  return dynamic_cast<T*>(rules.get()) != nullptr;
}

TEST(ProductFactoryTest, MakesTheClassOfEachBuiltIndex) {
  EXPECT_TRUE(Is<QorProductSpecific>(MakeProductRules("qor")));
  EXPECT_TRUE(Is<QorProductSpecific>(MakeProductRules("")));
  EXPECT_TRUE(Is<QorProductSpecific>(MakeProductRules("qor_migpatch")));
  EXPECT_TRUE(Is<QorLPProductSpecific>(MakeProductRules("qor_lp")));
  EXPECT_TRUE(Is<Kv2ProductSpecific>(MakeProductRules("K2B")));
  EXPECT_TRUE(Is<Kv2LPProductSpecific>(MakeProductRules("kv2_lp")));
  EXPECT_TRUE(Is<CorvaneProductSpecific>(MakeProductRules("mireb")));
  // Having an index is not enough to get rules: "emb3", "irs" and "gm2" are known codes, yet they
  // give null just as the unknown "nothing" does.
  for (const char* code : {"emb3", "irs", "gm2", "nothing", "qor_patch", "gm3"}) {
    EXPECT_EQ(MakeProductRules(code), nullptr) << code;
  }
}

// A maker serves only an index that has no class of its own here. The one set for kMainGame
// changes nothing, and "qor" still gives QorProductSpecific.
TEST(ProductFactoryTest, RulesBuiltElsewhereComeFromTheirMaker) {
  struct PatchRules final : IProductRules {};
  SetProductRulesMaker(kSimplePatch, [] { return std::make_unique<PatchRules>(); });
  SetProductRulesMaker(kMainGame, [] { return std::make_unique<PatchRules>(); });  // ignored
  EXPECT_TRUE(Is<PatchRules>(MakeProductRules("simple_patch")));
  EXPECT_TRUE(Is<QorProductSpecific>(MakeProductRules("qor")));
  // A null maker takes the registration back. Makers outlive the test that set them, so this also
  // keeps PatchRules from reaching later tests.
  SetProductRulesMaker(kSimplePatch, nullptr);
  EXPECT_EQ(MakeProductRules("simple_patch"), nullptr);
}

TEST(ProductFactoryTest, TheInstalledFactoryServesTheSetUp) {
  InstallProductRulesFactory();
  EXPECT_TRUE(Is<Kv2ProductSpecific>(CreateProductSpecific("k2")));
  EXPECT_EQ(CreateProductSpecific("emb3"), nullptr);
  // The factory is shared by the whole process, so it is taken out again before the next test
  // runs.
  SetProductRulesFactory(nullptr);
}

TEST(ProductFactoryTest, ClientProductsShareOneShapeWithTheirOwnNames) {
  CorvaneProductSpecific client;
  MirelleProductSpecific fourth;
  EXPECT_EQ(client.ShortProductCode(), "clnt");
  EXPECT_EQ(client.AppBundleName(), "SorvendaleClient.app");
  EXPECT_EQ(fourth.ShortProductCode(), "mirl");
  EXPECT_EQ(fourth.AppBundleName(), "mirelle.app");
  ASSERT_EQ(client.DataArchives().size(), 9u);
  // The path is compared with its {BootstrapPath} placeholder still in place: the rules hand out
  // templates and don't expand them.
  EXPECT_EQ(client.DataArchives().back().pathTemplate, "{BootstrapPath}Installer Tome 1.kvxe");
  EXPECT_FALSE(client.UsesInstallerStreaming());
  EXPECT_TRUE(client.CheckVersion(0).IsOk());
  EXPECT_TRUE(client.IsDatasetSelected({"anything"}));
}

}  // namespace
}  // namespace Installer
