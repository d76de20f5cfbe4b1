// The second game's install and patch rules and the simple patch rules: what the factory makes
// for their codes, the names of the game's archives, the installed languages, the remembered
// install folder, and the name pool that keeps the patch archive names.
#include <gtest/gtest.h>

#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/text/TextHelpers.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {
namespace {

// The installed languages are remembered for the whole process, so they are forgotten both before
// and after each test. Otherwise the first test to ask would decide the answer for the others.
class SecondGameTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    ResetSecondGameLanguagesForTesting();
  }
  void TearDown() override {
    ResetSecondGameLanguagesForTesting();
    RulesTest::TearDown();
  }
  // The closing slash belongs to the path, because the rules put relative names directly behind
  // it.
  std::string Folder() const { return Path("Game") + "/"; }
};

TEST_F(SecondGameTest, TheFactoryMakesTheGamesAndTheSimplePatchRules) {
  // Registers the patch rules with the factory, so it comes before the first request for a product
  // code.
  InstallPatchProductRules();
  EXPECT_NE(nullptr, dynamic_cast<Gm3ProductSpecific*>(MakeProductRules("GM3T").get()));
  EXPECT_NE(nullptr, dynamic_cast<Gm3PatcherSpecific*>(MakeProductRules("gm3_patch").get()));
  auto simple = MakeProductRules("simple_patch");
  ASSERT_NE(nullptr, dynamic_cast<SimplePatcherSpecific*>(simple.get()));
  // What every patcher answers the engine.
  EXPECT_FALSE(simple->LoadsProductDefinitions());
  EXPECT_TRUE(simple->SkipsSystemCheck());
  EXPECT_FALSE(simple->IsDatasetSelected({"base"}));
  EXPECT_EQ("", simple->AppBundleName());
  EXPECT_EQ("clnt", simple->ShortProductCode());
}

TEST_F(SecondGameTest, PatchArchiveNamesAreNumberedFromTheSecondAndPooled) {
  Gm3PatcherSpecific patcher;
  struct Case {
    bool isBase;
    int32_t index;
    const char* code;
    const char* name;
  };
  // Index 0 gives a name without a number and index n gives n + 1. A base archive ignores the
  // code, which is why the first case can pass "enUS" and still expect plain "patch.KVX".
  const Case cases[] = {
      {true, 0, "enUS", "Data_Gm3\\PC\\KVXs\\patch.KVX"},
      {true, 1, "base", "Data_Gm3\\PC\\KVXs\\patch-2.KVX"},
      {false, 0, "deDE", "Data_Gm3\\PC\\KVXs\\patch-deDE.KVX"},
      {false, 2, "enUS", "Data_Gm3\\PC\\KVXs\\patch-enUS-3.KVX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* name = patcher.PatchArchiveNames(c.isBase, c.index, c.code, "", 0);
    EXPECT_STREQ(c.name, name);
    // Compares pointers, not texts: a repeated request must return the very same pooled string,
    // which callers can keep.
    EXPECT_EQ(name, patcher.PatchArchiveNames(c.isBase, c.index, c.code, "", 0));
  }
}

TEST_F(SecondGameTest, ArchivePatternsTakeTheCodeForEveryStar) {
  Gm3PatcherSpecific patcher;
  EXPECT_EQ("enGB\\Sound-enGB.KVX", patcher.ExpandArchivePattern("*\\Sound-*.KVX", "enGB", "9"));
  // 512 stars with four letters each make exactly 2048 characters. That is the limit, so "tail" no
  // longer fits and is cut off.
  const std::string stars(512, '*');
  EXPECT_EQ(std::string(2048, 'x'), patcher.ExpandArchivePattern(stars + "tail", "xxxx", ""));
  // The code has no effect on this name, and the two backslashes before "base" are part of the
  // expected text.
  EXPECT_EQ("Data_Gm3\\PC\\KVXs\\\\base-OSX.kvx", patcher.PlatformBaseArchive("frFR"));
  EXPECT_EQ("patch-frFR.txt", patcher.PatchNotesPath("frFR"));
  EXPECT_EQ("gm3-partial-3.KVX", patcher.PartialArchiveNames(3, 7, 8));
}

TEST_F(SecondGameTest, LanguagesNeedBothArchivesAndAreLookedUpOncePerProcess) {
  const char* kvxs = "Game/Data_Gm3/PC/KVXs/";
  Put(std::string(kvxs) + "enUS_Audio.KVX");
  Put(std::string(kvxs) + "enUS_Text.KVX");
  Put(std::string(kvxs) + "deDE_Audio.KVX");  // no text archive
  Gm3PatcherSpecific patcher;
  DataSetCodeList codes;
  // Junk behind the expected end shows that the whole list is cleared and not just its first
  // entries overwritten.
  SetDataSetCode(codes[5], "junk");
  ASSERT_TRUE(patcher.SetLanguage(Folder(), codes).IsOk());
  EXPECT_EQ("base", CodeText(codes[0]));
  EXPECT_EQ("enUS", CodeText(codes[1]));
  EXPECT_EQ("", CodeText(codes[2]));
  EXPECT_EQ("", CodeText(codes[5]));

  // This folder has a complete frFR, yet the second call must repeat the first folder's answer,
  // because the disk is searched only once per process.
  Put("Other/Data_Gm3/PC/KVXs/frFR_Audio.KVX");
  Put("Other/Data_Gm3/PC/KVXs/frFR_Text.KVX");
  DataSetCodeList again;
  patcher.SetLanguage(Path("Other") + "/", again);
  EXPECT_EQ(codes, again);
}

TEST_F(SecondGameTest, TheGameRemembersItsFolderAndTheSimplePatchDoesNot) {
  Put("Game/file");
  char stored[1024] = {};
  // The simple rules go first, while nothing is stored yet, so the failed read below proves that
  // they saved nothing.
  SimplePatcherSpecific simple;
  EXPECT_FALSE(simple.SaveInstallPath(Folder()));
  EXPECT_FALSE(KRegLoadAlias(kSecondGameRegistryKey, "InstallPath", kRegistryMachine, stored,
                             sizeof stored));

  Gm3ProductSpecific game;
  ASSERT_TRUE(game.SaveInstallPath(Folder()));
  EXPECT_TRUE(KRegLoadAlias(kSecondGameRegistryKey, "InstallPath", kRegistryMachine, stored,
                            sizeof stored));
  // Only the start is compared, as the stored text may go on after the folder's name.
  EXPECT_EQ(0u, std::string(stored).find(Path("Game"))) << stored;

  ASSERT_TRUE(game.SetupProduct().IsOk());
  EXPECT_TRUE(IsOn("CleanInstall"));
}

TEST_F(SecondGameTest, TheSimplePatchProbesTheFolderItselfForItsEmptyBundleName) {
  SimplePatcherSpecific simple;
  // Nothing at "<folder>" + "" means the installer data folder; a folder that exists stays.
  std::string folder = Path("Game");
  Put("Game/file");
  std::string uninstall;
  // The folder is passed in and out: it comes back with backslashes and a closing separator.
  ASSERT_TRUE(simple.FindInstalledProduct(&folder, &uninstall, false).IsOk());
  EXPECT_EQ(ToBackslashPath(Path("Game")) + "\\", folder);
}

TEST_F(SecondGameTest, ExpectedVersionMessagesNameTheMajorsBuild) {
  Gm3PatcherSpecific patcher;
  // The major number 5 is turned into the full version 5.0.0.8874. The test defines no text for
  // the message, and it comes out as the key in angle brackets.
  const InstallerStatus status = patcher.ExpectedVersionMessage(5);
  EXPECT_EQ(kStatusError, status.Code());
  EXPECT_EQ(kDetailFileProblem, status.DetailCode());
  EXPECT_EQ("<Grimor IIIExpectedVersion5.0.0.8874>", status.Message());
}

TEST(NamePoolTest, EqualNamesShareOneTextAndAFullPoolRefuses) {
  Gm3PatcherSpecific patcher;
  const char* first = patcher.InternName("Data\\a.KVX");
  EXPECT_EQ(first, patcher.InternName("Data\\a.KVX"));
  // The pool compares exactly, so the same path in another case is a separate entry with its own
  // text.
  EXPECT_NE(first, patcher.InternName("DATA\\A.KVX"));

  // 8192 bytes hold the names and their terminating zeros: the last name is cut to the room
  // left, and after it nothing more fits.
  const std::string big(4000, 'b');
  patcher.InternName(big);
  // Two names of 10 characters and one of 4000, each with its zero, use 22 + 4001 = 4023 bytes. Of
  // the 8192, that leaves 4168 characters and a zero for the next name, so the 5000 are cut to
  // 4168.
  const size_t used = sizeof("Data\\a.KVX") * 2 + big.size() + 1;
  const std::string cut = patcher.InternName(std::string(5000, 'c'));
  EXPECT_EQ(kNamePoolBytes - used - 1, cut.size());
  // A full pool answers with an empty text, not with null, and still finds the names it already
  // holds.
  EXPECT_STREQ("", patcher.InternName("more"));
  EXPECT_EQ(first, patcher.InternName("Data\\a.KVX"));
}

}  // namespace
}  // namespace Installer
