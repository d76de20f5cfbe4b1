// The product-specific objects: codes, titles, links, texts, style sheets, regions and the main
// game's rules that read its settings.
#include "launcher/product/ProductSpecific.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "launcher/product/GameConfig.h"
#include "launcher/product/ProductRules.h"
#include "launcher/product/testing/ProductTestSupport.h"
#include "platform/KnownFolders.h"
#include "platform/SystemFacts.h"

namespace Corvane {
namespace {

using Testing::Exists;
using Testing::ProductTest;
using Testing::WriteFile;

// Exercises product objects reached in two ways: straight from BaseProductSpecific::Create with a
// code, or through ProductRegistry, where UseProduct selects an entry and CurrentProductSpecific
// hands out the object that belongs to it. Many tests walk a table of inputs and expected answers,
// streaming the input into the failure message so that a failing row names itself. Hooks, hosts,
// known folders and resource search folders are process-wide state, so they are set before the
// calls that depend on them. The tests at the end use a second fixture, which ties the registry
// entry to a game folder on disk because the rules under test read and write files there.
class ProductSpecificTest : public ProductTest {};

// The rows fix the order of the search as well as its words. "qor_k2" names two products and comes
// out as the third game; "gm3_beta_ptr" names two channels and comes out as beta. Letter case does
// not matter. The short names that ProductCode() returns do not survive a round trip: QorB and K2T
// stand for beta and public test, yet "qorb" and "k2t" parse as retail. A code without a product
// word gives kProductUnknown on the retail channel, not an error.
TEST_F(ProductSpecificTest, ProductCodesAreSearchedForWordsInOrder) {
  struct Case {
    const char* code;
    ProductChannel expected;
  };
  const Case cases[] = {
      {"qor", {kProductMainGame, kChannelRetail}},
      {"QOR_BETA", {kProductMainGame, kChannelBeta}},
      {"qor_ptr", {kProductMainGame, kChannelPublicTest}},
      {"qorb", {kProductMainGame, kChannelRetail}},  // only the words select a channel
      {"kv2", {kProductThirdGame, kChannelRetail}},
      {"k2t", {kProductThirdGame, kChannelRetail}},
      {"grimor3", {kProductSecondGame, kChannelRetail}},
      {"GM3B", {kProductSecondGame, kChannelRetail}},
      {"qor_k2", {kProductThirdGame, kChannelRetail}},  // the first test wins
      {"gm3_beta_ptr", {kProductSecondGame, kChannelBeta}},
      {"xyz", {kProductUnknown, kChannelRetail}},
      {"", {kProductUnknown, kChannelRetail}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseProductCode(c.code), c.expected) << c.code;
  }
}

// The channel changes only some of the names. From "qor" to "qor_beta" the product code gains a B
// and both titles gain the word Beta, while display name, icon and resource folder stay as they
// were. The third game is the exception for launcher titles: its launcher title equals its product
// title, without the word Launcher.
TEST_F(ProductSpecificTest, EachCodeMakesItsProductWithItsNamesAndResourceFolder) {
  struct Case {
    const char* code;
    const char* productCode;
    const char* title;
    const char* launcherTitle;
    const char* displayName;
    const char* icon;
    const char* folder;
    int32_t slideSeconds;
    bool hasPublicTest;
  };
  const Case cases[] = {
      {"qor", "Qor", "Tales of Emberfal", "Tales of Emberfal Launcher", "Qor", ":qor.png",
       ":/qor/x", 8, true},
      {"qor_beta", "QorB", "Tales of Emberfal Beta", "Tales of Emberfal Beta Launcher", "Qor",
       ":qor.png", ":/qor/x", 8, true},
      {"gm3_ptr", "Gm3T", "Grimor III Public Test", "Grimor III Public Test Launcher",
       "Grimor III", ":gm3-Mac.png", ":/gm3/x", 15, true},
      {"k2", "K2", "Ironspire II", "Ironspire II", "Ironspire II", ":kv2.png", ":/kv2/x", 15,
       false},
      {"kv2_ptr", "K2T", "Ironspire II Public Test", "Ironspire II Public Test", "Ironspire II",
       ":kv2.png", ":/kv2/x", 15, false},
  };
  for (const Case& c : cases) {
    // Create adds the product's folder to the shared search list. Emptying the list for each row
    // makes sure that the first candidate below comes from this row's product and not from one
    // made earlier.
    ClearResourceSearchFoldersForTesting();
    const std::unique_ptr<BaseProductSpecific> product = BaseProductSpecific::Create(c.code);
    EXPECT_EQ(product->ProductCode(), c.productCode) << c.code;
    EXPECT_EQ(product->ProductTitle().toStdString(), c.title) << c.code;
    EXPECT_EQ(product->LauncherTitle().toStdString(), c.launcherTitle) << c.code;
    EXPECT_EQ(product->DisplayName().toStdString(), c.displayName) << c.code;
    EXPECT_EQ(product->IconResource().toStdString(), c.icon) << c.code;
    EXPECT_EQ(product->SlideshowIntervalSeconds(), c.slideSeconds) << c.code;
    EXPECT_EQ(product->HasPublicTest(), c.hasPublicTest) << c.code;
    // A candidate is the resource name with the product's folder put in after the colon, so ":x"
    // becomes ":/qor/x" for the main game.
    EXPECT_EQ(ResourceCandidates(":x").front(), c.folder) << c.code;
    EXPECT_EQ(product->SetupDatabaseName().toStdString(), "setup.db");
  }
  // These functions take plain numbers, so a pair that has no title must still give a text to
  // show: product 4 on channel 0 yields "Unknown Product".
  EXPECT_EQ(ProductTitle(4, 0).toStdString(), "Unknown Product");
  EXPECT_EQ(LauncherTitle(3, 3).toStdString(), "Unknown Launcher");
  EXPECT_EQ(LauncherTitleForCode("qor_ptr").toStdString(),
            "Tales of Emberfal Public Test Launcher");
}

// Create does not return for a code it cannot place; it ends the process with status 0.
// EXPECT_EXIT therefore runs each statement in a child process and matches the pattern against
// what the child wrote to stderr. An empty code gets a message of its own, without the "not
// recognized" text.
TEST_F(ProductSpecificTest, AnUnknownCodeTellsTheUserAndEndsWithStatusZero) {
  EXPECT_EXIT(BaseProductSpecific::Create("xyz"), ::testing::ExitedWithCode(0),
              "Product code \\(xyz\\) not recognized\\.");
  EXPECT_EXIT(BaseProductSpecific::Create(""), ::testing::ExitedWithCode(0),
              "Please run the game launcher from your game directory\\.");
  // The hook and the registry's code are set inside the child, so this process keeps its own and
  // nothing has to be put back. The "box:" prefix proves that the text went through
  // showUnknownProduct, and it is printed to stderr because that is the stream EXPECT_EXIT reads.
  EXPECT_EXIT(
      {
        ProductHooks hooks;
        hooks.showUnknownProduct = [](const QString& text) {
          std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
        };
        SetProductHooks(hooks);
        ProductRegistry::Instance().SetCurrentProductCode("nothing");
        CurrentProductEntry();
      },
      ::testing::ExitedWithCode(0), "box: Product code \\(nothing\\) not recognized\\.");
}

// Equal pointers show that the registry keeps the object and does not build a new one per call.
// The free functions ProductName and ProductMinimumSpecs answer for whichever product is current,
// so UseProduct has to come first.
TEST_F(ProductSpecificTest, RegistryMakesOneProductObjectPerCode) {
  UseProduct("gm3");
  BaseProductSpecific* first = CurrentProductSpecific();
  EXPECT_EQ(CurrentProductSpecific(), first);
  EXPECT_EQ(CurrentProductEntry().uid, "gm3");
  EXPECT_EQ(ProductName().toStdString(), "Grimor III");
  EXPECT_EQ(ProductMinimumSpecs("WindowsVistaRequiredMemory").toStdString(),
            "1.5GB System Memory");
}

// Three hosts serve different links: pages come from linkHost, the video list from versionHost
// with its port kept, and the support index from webSiteHost. The path segment after the host is
// spelled per product (QOR, Gm3, K2), and the section can differ for the same link: the manual is
// under "launcher" for the main game and under "installer" for the third. Numbers that stand for
// no link, such as 15, -1 and 99, give an empty URL.
TEST_F(ProductSpecificTest, LinksFollowEachProductsPathsAndHosts) {
  ProductHosts hosts;
  hosts.linkHost = "links.test";
  hosts.versionHost = "127.0.0.1:8080";
  hosts.webSiteHost = "site.test";
  SetProductHosts(hosts);
  const auto qor = BaseProductSpecific::Create("qor");
  const auto gm3 = BaseProductSpecific::Create("gm3");
  const auto kv2 = BaseProductSpecific::Create("kv2");
  // Rows borrow the products; the unique_ptr variables above own them and must outlive the table.
  struct Case {
    const BaseProductSpecific* product;
    int32_t id;
    const char* url;
  };
  const Case cases[] = {
      {qor.get(), kLinkSystemRequirements, "http://links.test/QOR/enUS/launcher/systemrequirements"},
      {qor.get(), kLinkPatchNotes, "http://links.test/QOR/enUS/launcher2/patchnotes"},
      {qor.get(), kLinkPublicTestInfo, "http://links.test/QOR/enUS/launcher2/public-test"},
      {qor.get(), kLinkManual, "http://links.test/QOR/enUS/launcher/manual"},
      {gm3.get(), kLinkNews, "http://links.test/Gm3/enUS/launcher/news"},
      {kv2.get(), kLinkManual, "http://links.test/K2/enUS/installer/manual"},
      {kv2.get(), kLinkPublicTestDownload, "http://links.test/K2/enUS/launcher/test/download"},
      {qor.get(), kLinkVideoList, "http://127.0.0.1:8080/update/Qor-video-enUS.txt"},
      {gm3.get(), kLinkVideoList, "http://127.0.0.1:8080/update/gm3-video-enUS.txt"},
      {kv2.get(), kLinkSupportIndex, "http://site.test/support/index.xml"},
      {qor.get(), 15, ""},
      {gm3.get(), -1, ""},
      {kv2.get(), 99, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.product->LinkUrl(c.id).toStdString(), c.url) << c.id;
  }
  // Hosts belong to the process, not to this test, so the test names are taken out again here.
  SetProductHosts(ProductHosts());
}

// A key without a text comes back as it went in. A caller therefore cannot detect a miss by
// looking for an empty string; it would have to compare the answer with the key.
TEST_F(ProductSpecificTest, MinimumSpecsAnswerUnknownKeysUnchanged) {
  const auto qor = BaseProductSpecific::Create("qor");
  const auto kv2 = BaseProductSpecific::Create("kv2");
  EXPECT_EQ(qor->MinimumSpecs("NewerOperatingSystem").toStdString(),
            "Tales of Emberfal requires a newer operating system to run.");
  EXPECT_EQ(kv2->MinimumSpecs("WindowsRequiredProcessor").toStdString(),
            "2.6GHz Pentium 4 or equivalent AMD Athlon processor");
  EXPECT_EQ(kv2->MinimumSpecs("SomethingElse").toStdString(), "SomethingElse");
  EXPECT_EQ(qor->MinimumSpecs("macosxrequiredmemory").toStdString(), "macosxrequiredmemory");
}

// Each product rewrites the sheet by its own rules. The main game compares the locale whole, so
// "koKR_x" leaves its sheet alone, while the second game still swaps the font for "koKR_x". Font
// names must be matched longest first: if Widestance were replaced before WidestanceExtMed, a
// stray "ExtMed" would stay behind the new name.
TEST_F(ProductSpecificTest, StyleSheetsGetTheLocalesSizesAndFonts) {
  struct Case {
    const char* code;
    const char* locale;
    const char* sheet;
    const char* expected;
  };
  // In the main game's Chinese sheet 12px and 9pt both become 14px, while 7px and 14px are left
  // alone. Korean also loses the word "bold", and the space around it stays, hence the two spaces
  // in the expected "font:  14px". Menu padding depends on product and locale: in the third game
  // 4px becomes 1px for zhCN and 2px for koKR, and the zhCN row shows that a missing space after
  // "padding:" is accepted.
  const Case cases[] = {
      {"qor", "zhCN", "QLabel { font: bold 12px \"Arial Narrow\"; }",
       "QLabel { font: bold 14px \"AR ZhongkaiGBK Medium\"; }"},
      {"qor", "zhCN", "a { font: 7px; } b { font: 14px; } c { font-size: 9pt; }",
       "a { font: 7px; } b { font: 14px; } c { font-size: 14px; }"},
      {"qor", "enUS", "QLabel { font: bold 12px \"Arial Narrow\"; }",
       "QLabel { font: bold 12px \"Arial Narrow\"; }"},
      {"qor", "koKR", "x { font: bold 10px \"Quadrant Serif TT\"; }",
       "x { font:  14px \"AppleGothic\"; }"},
      {"qor", "koKR_x", "x { font: bold 10px; }", "x { font: bold 10px; }"},  // compared whole
      {"gm3", "koKR_x", "x { font-family: Sylfaen; }", "x { font-family: AppleMyungjo; }"},
      {"gm3", "zhTW", "a { font: \"Vexillo Quillmar OT Light\"; } QMenuBar::item { padding: 5px; }",
       "a { font: \"BiauKai\"; } QMenuBar::item { padding: 2px; }"},
      {"kv2", "zhCN", "a { font-family: WidestanceExtMed; } QMenuBar::item { padding:4px; }",
       "a { font-family: AR Crystal Gothic GBK Medium; } QMenuBar::item { padding:1px; }"},
      {"kv2", "koKR", "a { font-family: Widestance; } QMenuBar::item { padding: 4px; }",
       "a { font-family: dotum; } QMenuBar::item { padding: 2px; }"},
  };
  for (const Case& c : cases) {
    const auto product = BaseProductSpecific::Create(c.code);
    EXPECT_EQ(product->LocalizeStyleSheet(c.sheet, c.locale).toStdString(), c.expected)
        << c.code << " " << c.locale << ": " << c.sheet;
  }
}

// The argument is a locale index. For index 14 the channel decides: the retail second game offers
// China, its beta offers the public test region instead. The third and the main game return an
// empty list for the indexes tried here, so callers must cope with having no region to offer.
TEST_F(ProductSpecificTest, RegionsPerLanguage) {
  const auto gm3 = BaseProductSpecific::Create("gm3");
  const auto gm3Beta = BaseProductSpecific::Create("gm3_beta");
  const auto kv2 = BaseProductSpecific::Create("kv2");
  const auto qor = BaseProductSpecific::Create("qor");
  EXPECT_EQ(gm3->SupportedLocales(14), (std::vector<int32_t>{kRegionChina}));
  EXPECT_EQ(gm3Beta->SupportedLocales(14), (std::vector<int32_t>{kRegionPublicTest}));
  EXPECT_EQ(gm3->SupportedLocales(3),
            (std::vector<int32_t>{kRegionAmericas, kRegionEurope, kRegionAsia}));
  EXPECT_TRUE(kv2->SupportedLocales(3).empty());
  EXPECT_TRUE(qor->SupportedLocales(14).empty());
  // "second" and "third" are the regions expected from the second and the third game for the same
  // index; index 8, for example, gives 2 and 4. Index -1 gets the same answer as 17, so a locale
  // that was not found still yields a region.
  struct Case {
    int32_t index;
    int32_t second;
    int32_t third;
  };
  const Case cases[] = {{0, 1, 1}, {2, 2, 3}, {3, 0, 0}, {8, 2, 4}, {14, 5, 5},
                        {15, 2, 4}, {16, 6, 6}, {17, 7, 7}, {-1, 7, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(gm3->DefaultRegionForLocale(c.index), c.second) << c.index;
    EXPECT_EQ(kv2->DefaultRegionForLocale(c.index), c.third) << c.index;
  }
  EXPECT_EQ(qor->DefaultRegionForLocale(0), kRegionNone);
}

// One entry is changed step by step, and each check builds on the state left by the one before. An
// installed expansion level below the wanted one (1 against 2) makes the install count as missing;
// a higher one (3 against 2) does not.
TEST_F(ProductSpecificTest, ThirdGameTreatsAnInstallAsMissingByExpansionOrDiskData) {
  const auto kv2 = BaseProductSpecific::Create("kv2");
  Game entry;
  entry.expansionLevel = 2;
  entry.installedExpansionLevel = 1;
  EXPECT_TRUE(kv2->TreatInstallAsMissing(entry));
  entry.installedExpansionLevel = 3;
  EXPECT_FALSE(kv2->TreatInstallAsMissing(entry));
  // Level 0 takes the expansion rule out of play, so the next answers depend on the disk data
  // alone: a disk install counts as missing only once it is also encrypted.
  entry.expansionLevel = 0;
  entry.diskInstall = true;
  EXPECT_FALSE(kv2->TreatInstallAsMissing(entry));
  entry.encrypted = true;
  EXPECT_TRUE(kv2->TreatInstallAsMissing(entry));
  EXPECT_FALSE(BaseProductSpecific::Create("qor")->TreatInstallAsMissing(entry));
}

TEST_F(ProductSpecificTest, SecondGameResetDeletesItsPreferencesFile) {
  // The shared data folder must be redirected before the reset, because ResetGamePreferences
  // deletes a real file. With the redirection it works below the test's own folder.
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData,
                                               Folder());
  const std::string folder = Folder() + "/Quillmar/Grimor III";
  // The quotes keep "Grimor III", which contains a space, as one argument for the shell.
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  WriteFile(folder + "/Gm3Prefs.txt", "prefs");
  const auto gm3 = BaseProductSpecific::Create("gm3");
  EXPECT_TRUE(gm3->ResetGamePreferences());
  EXPECT_FALSE(Exists(folder + "/Gm3Prefs.txt"));
  EXPECT_TRUE(gm3->ResetGamePreferences());  // a missing file is no error
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData, "");
}

TEST_F(ProductSpecificTest, FontsLoadInOrderUntilOneFails) {
  // Static, so that the lambda can use it without a capture. It outlives the test body, hence the
  // clear before use.
  static std::vector<std::string> added;
  added.clear();
  ProductHooks hooks;
  hooks.addFont = [](const QString& path) {
    added.push_back(path.toStdString());
    // Minus one reports failure, as QFontDatabase::addApplicationFont does.
    return path.contains(QLatin1String("Ext-Reg")) ? -1 : 1;
  };
  SetProductHooks(hooks);
  EXPECT_TRUE(BaseProductSpecific::Create("qor")->LoadFonts());
  // Loading stops at the first refusal: WidestanceExt-Med is accepted, WidestanceExt-Reg is
  // refused, and the shared East Asian fonts are never tried for this product. The list below
  // would show three more entries if loading went on.
  EXPECT_FALSE(BaseProductSpecific::Create("kv2")->LoadFonts());
  // The product's own faces, then the East Asian scripts' shared ones.
  EXPECT_EQ(added, (std::vector<std::string>{":Arial Narrow", ":Quadrant Serif TT",
                                             ":/fonts/QuillmarCJK-SC.otf",
                                             ":/fonts/QuillmarCJK-TC.otf",
                                             ":/fonts/QuillmarCJK-KR.otf",
                                             ":WidestanceExt-Med.ttf",
                                             ":WidestanceExt-Reg.ttf"}));
  SetProductHooks(ProductHooks());
  EXPECT_FALSE(BaseProductSpecific::Create("gm3")->LoadFonts());  // no font database
}

// The claim's name is the folder in capitals with each separator turned into "$", followed by
// "$QOR LAUNCHER". Both spellings of the folder thus give one name and count as the same
// installation. The second game makes no claim, which is why three calls leave two entries.
TEST_F(ProductSpecificTest, MainGameClaimsItsInstallationByFolderName) {
  static std::vector<std::string> claims;
  claims.clear();
  ProductHooks hooks;
  hooks.claimSingleInstance = [](const std::string& name, const std::string& message) {
    claims.push_back(name + "|" + message);
  };
  SetProductHooks(hooks);
  const auto qor = BaseProductSpecific::Create("qor");
  qor->ClaimSingleInstance("/Games/Test");
  qor->ClaimSingleInstance("\\Games\\Test");
  BaseProductSpecific::Create("gm3")->ClaimSingleInstance("/Games/Test");
  EXPECT_EQ(claims, (std::vector<std::string>{"$GAMES$TEST$QOR LAUNCHER|",
                                              "$GAMES$TEST$QOR LAUNCHER|"}));
  SetProductHooks(ProductHooks());
}

// The main game's rules that read its settings, through the registry entry's game folder.
class MainGameSettingsTest : public ProductTest {
 protected:
  // The 64-bit fact is set because an unknown one counts as no. The entry's gamePath must point at
  // the folder before a test asks the product for a setting, and QTX must exist for Settings to
  // write into it.
  void SetUp() override {
    facts.is64Bit = true;
    Game& entry = UseProduct("qor");
    entry.gamePath = Folder();
    ASSERT_EQ(mkdir((Folder() + "/QTX").c_str(), 0755), 0);
  }
  // Call this before the product is first asked for a setting: it holds on to one GameConfig
  // object, so text written later may go unseen.
  void Settings(const std::string& text) { WriteFile(Folder() + "/QTX/Config.qtx", text); }

  // Declared before the scope that points to it: members are destroyed in reverse order, so the
  // fake outlives its use.
  Quillmar::Platform::FakeSystemFacts facts;
  Quillmar::Platform::ScopedSystemFactsForTesting scoped{&facts};
};

// The setting names the 32-bit client, so its sense is inverted: "1" turns 64-bit off, while "0",
// "true" and a missing line leave it on. The setting cannot turn 64-bit on where the machine lacks
// it.
TEST_F(MainGameSettingsTest, Run64BitUnlessTheMachineOrTheSettingSaysNo) {
  struct Case {
    const char* config;
    bool is64Bit;
    bool expected;
  };
  const Case cases[] = {
      {"SET launchThirtyTwoBitClient \"0\"\n", true, true},
      {"SET launchThirtyTwoBitClient \"true\"\n", true, true},
      {"", true, true},
      {"SET launchThirtyTwoBitClient \"1\"\n", true, false},
      {"SET launchThirtyTwoBitClient \"0\"\n", false, false},
  };
  for (const Case& c : cases) {
    // Both the product with its settings and the machine's 64-bit answer are kept between calls.
    // Without these resets a row could be judged by the values of the row before it. Destroy also
    // drops the entry, so its gamePath is set anew below.
    ProductRegistry::Destroy();
    SystemInfo::ResetCachesForTesting();
    facts.is64Bit = c.is64Bit;
    UseProduct("qor").gamePath = Folder();
    Settings(c.config);
    EXPECT_EQ(CurrentProductSpecific()->Run64Bit(), c.expected) << c.config << c.is64Bit;
  }
}

// GameLocale works on the caller's string: the main game overwrites "enUS" with the configured
// "deDE", the second game leaves "frFR" as it is. A product without game settings returns a null
// GameConfig and takes its release channel from the code instead, so "gm3_ptr" gives "ptr".
TEST_F(MainGameSettingsTest, ChannelLocaleAndArchiveOverrideComeFromTheSettings) {
  Settings("SET accountType \"trial\"\nSET locale \"deDE\"\nSET overridearchive \"0\"\n");
  BaseProductSpecific* qor = CurrentProductSpecific();
  EXPECT_EQ(qor->ReleaseChannel().toStdString(), "trial");
  std::string locale = "enUS";
  qor->GameLocale(locale);
  EXPECT_EQ(locale, "deDE");
  EXPECT_TRUE(qor->ArchiveOverrideDisabled());
  EXPECT_TRUE(qor->UsesGameSettings());
  EXPECT_EQ(qor->GameConfig(), qor->GameConfig());

  std::string untouched = "frFR";
  const auto gm3 = BaseProductSpecific::Create("gm3");
  gm3->GameLocale(untouched);
  EXPECT_EQ(untouched, "frFR");
  EXPECT_EQ(gm3->GameConfig(), nullptr);
  EXPECT_EQ(gm3->ReleaseChannel().toStdString(), "retail");
  EXPECT_EQ(BaseProductSpecific::Create("gm3_ptr")->ReleaseChannel().toStdString(), "ptr");
}

TEST_F(MainGameSettingsTest, PatchListIsWrittenOnlyForNonRetailChinaLaunchers) {
  ProductHosts hosts;
  // Set before the retail check too, so that the absent file is explained by the product and not
  // by a missing host.
  hosts.chinaTestPatchHost = "cn.test";
  SetProductHosts(hosts);
  CurrentProductSpecific()->ApplyPatchListSetting();  // retail "qor": nothing
  EXPECT_FALSE(Exists(Folder() + "/QTX/RunOnce_Launcher.qtx"));

  // The registry keeps its product, so it is destroyed before another code is chosen; the new
  // entry needs the game folder again. The expected file then holds the host with ":1119/patch"
  // appended.
  ProductRegistry::Destroy();
  UseProduct("qor_ptr_zhCN").gamePath = Folder();
  CurrentProductSpecific()->ApplyPatchListSetting();
  EXPECT_EQ(Testing::ReadFile(Folder() + "/QTX/RunOnce_Launcher.qtx"),
            "SET patchlist \"cn.test:1119/patch\"\n");
  SetProductHosts(ProductHosts());
}

}  // namespace
}  // namespace Corvane
