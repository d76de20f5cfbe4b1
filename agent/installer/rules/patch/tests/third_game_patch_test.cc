// The third game's patch rules: the archive, list and notes names a patch run asks for, the
// installed parts and chapters, the installed locale, the script's end, and a whole patch run
// from the product factory against a small installed game.
#include <gtest/gtest.h>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/files/TextFileWriter.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/patch/ThirdGamePatchRules.h"
#include "agent/installer/rules/patch/tests/ScriptLines.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"
#include "shared/Components/ThirdGame.h"

namespace Installer {
namespace {

using Quillmar::Platform::KnownFolder;

// Gives each test its own temporary and data folders and clears what the version and patch rules
// remember for the process, so that an answer found by one test is not returned in the next.
class ThirdGamePatchTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    ResetThirdGamePatchForTesting();
    Version::ResetThirdGameForTesting();
    ResetPatchSplittingForTesting();
    // Both folders are made before they are handed over, so the code under test finds them in
    // place.
    std::filesystem::create_directories(Path("items"));
    std::filesystem::create_directories(Path("data"));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
    SetInstallerDataPath(Path("data"));
  }
  // The temporary folder setting belongs to the process, so it is taken back before the base
  // fixture cleans up.
  void TearDown() override {
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    ResetThirdGamePatchForTesting();
    Version::ResetThirdGameForTesting();
    RulesTest::TearDown();
  }
  // The closing backslash is required: the rules append relative paths directly, as the end of the
  // parts and chapters test shows.
  std::string Folder() const { return ToBackslashPath(Path("Game")) + "\\"; }
};

TEST_F(ThirdGamePatchTest, ArchiveNamesFollowTheBuildFolderThePartAndTheRealm) {
  struct Case {
    bool isBase;
    int32_t index;
    const char* part;
    const char* build;
    int32_t patchType;
    const char* name;
  };
  // Base and language archives live in the build's folder, so without a build the name is empty,
  // though not null. Types 1 and 2 both put "Test\\" in front. The "orvo" part is matched in any
  // case, needs no build and ignores the index, so index 3 still gives no number.
  const Case cases[] = {
      {true, 0, "base", "23456", 0, "Versions\\Base23456\\patch.Kv2Archive"},
      {true, 2, "base", "23456", 1, "Test\\Versions\\Base23456\\patch-3.Kv2Archive"},
      {true, 0, "base", "", 0, ""},
      {false, 0, "enGB", "23456", 0, "Versions\\Base23456\\patch-enGB.Kv2Archive"},
      {false, 1, "enGB", "23456", 2, "Test\\Versions\\Base23456\\patch-enGB-2.Kv2Archive"},
      {false, 0, "oRVo", "", 0, "Sorvendale\\Sorvendale-patch.KVX"},
      {false, 3, "orvo", "23456", 2, "Test\\Sorvendale\\Sorvendale-patch.KVX"},
      {false, 0, "deDE", "", 0, ""},
  };
  Kv2PatcherSpecific patcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* name = patcher.PatchArchiveNames(c.isBase, c.index, c.part, c.build, c.patchType);
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ(c.name, name);
  }
  // A pointer comparison: equal requests must share one pooled text.
  EXPECT_EQ(patcher.PatchArchiveNames(true, 0, "base", "1", 0),
            patcher.PatchArchiveNames(true, 0, "base", "1", 0))
      << "an equal name comes from the pool again";
}

TEST_F(ThirdGamePatchTest, ListNotesAndPatternTexts) {
  Kv2PatcherSpecific patcher;
  // Level 0 has an empty name because it needs no list, while an index outside 0 to 3 gives null.
  // A caller has to tell the two apart.
  EXPECT_STREQ("", patcher.ExpansionListName(0));
  EXPECT_STREQ("expansion1only.lst", patcher.ExpansionListName(1));
  EXPECT_STREQ("expansion3only.lst", patcher.ExpansionListName(3));
  EXPECT_EQ(nullptr, patcher.ExpansionListName(4));
  EXPECT_EQ(nullptr, patcher.ExpansionListName(-1));

  EXPECT_EQ("Support\\patch-deDE.txt", patcher.PatchNotesPath("deDE"));
  EXPECT_EQ("", patcher.PatchNotesPath("Orvo"));

  // "*" takes only the first four characters of the code, so "enUSX" gives "enUS", and "$" takes
  // the build.
  EXPECT_EQ("Mods\\enUS\\b-77.lst",
            patcher.ExpandArchivePattern("Mods\\*\\b-$.lst", "enUSX", "77"));
  EXPECT_EQ("plain.KVX", patcher.ExpandArchivePattern("plain.KVX", "enUS", "77"));
  // 200 signs with three letters each would make 600 characters; the result is cut to 511.
  EXPECT_EQ(511u, patcher.ExpandArchivePattern(std::string(200, '$'), "enUS", "abc").size());

  const InstallerStatus expected = patcher.ExpectedVersionMessage(4);
  EXPECT_EQ(kStatusError, expected.Code());
  EXPECT_NE(std::string::npos, expected.Message().find("Ironspire IIExpectedVersion4.0.0.8874"))
      << expected.Message();
  EXPECT_EQ(kStatusError, patcher.ExpectedVersionMessage(9).Code());
}

TEST_F(ThirdGamePatchTest, InstalledPartsAndChaptersAreFoundOnceForTheProcess) {
  Put("Game/Mods/Core.Kv2Mod/enUS.Kv2Data");
  Put("Game/Sorvendale/Sorvendale.KVX");
  Put("Game/Mods/Core.Kv2Mod/Base.Kv2Data");    // the core data, written as the game names it
  // The file x makes "frFR.Kv2Data" a folder, and a folder must not be counted as an installed
  // language.
  Put("Game/Mods/Core.Kv2Mod/frFR.Kv2Data/x");  // a folder is no data file
  Put("Game/Campaigns/Crest.Kv2Campaign/Base.Kv2Assets");
  Put("Game/Campaigns/Gulf.Kv2Campaign/Base.Kv2Assets");
  Kv2PatcherSpecific patcher;
  DataSetCodeList parts{};
  ASSERT_TRUE(patcher.SetLanguage(Folder(), parts).IsOk());
  EXPECT_EQ("base", CodeText(parts[0]));
  // The order is fixed: base, then orvo, then the languages, whatever order the files were created
  // in.
  EXPECT_EQ("orvo", CodeText(parts[1]));
  EXPECT_EQ("enUS", CodeText(parts[2]));
  EXPECT_EQ("", CodeText(parts[3]));
  // Crest and Gulf are both present, which makes level 2.
  EXPECT_EQ(2, patcher.InstalledExpansionLevel(Folder()));

  // Another folder later in the process gets the first answers.
  DataSetCodeList again{};
  // A new object and a folder that does not exist still give the first answers, so they are kept
  // for the process and not in the object.
  EXPECT_TRUE(Kv2PatcherSpecific().SetLanguage(Path("Empty") + "\\", again).IsOk());
  EXPECT_EQ(parts, again);
  EXPECT_EQ(2, Kv2PatcherSpecific().InstalledExpansionLevel(Path("Empty") + "\\"));

  // The folder is used as given: without its separator the paths run together.
  ResetThirdGamePatchForTesting();
  // "Game" and "Campaigns" run together to a path that does not exist, so no chapter is found and
  // the level is 0.
  EXPECT_EQ(0, patcher.InstalledExpansionLevel(ToBackslashPath(Path("Game"))));
}

TEST_F(ThirdGamePatchTest, AFolderWithoutAnyPartFailsOnEveryCall) {
  // A data file of another mod is not the core data, so the folder counts as having no part.
  Put("Game/Mods/Crest.Kv2Mod/Base.Kv2Data");
  Kv2PatcherSpecific patcher;
  DataSetCodeList parts{};
  // The language file is added after the first call, and the second must fail all the same. This
  // shows that a failed search is remembered just like a successful one.
  for (int call = 0; call < 2; ++call) {
    const InstallerStatus status = patcher.SetLanguage(Folder(), parts);
    EXPECT_EQ(kStatusError, status.Code());
    EXPECT_EQ(kDetailFileProblem, status.DetailCode());
    EXPECT_NE(std::string::npos, status.Message().find("(SetLanguage)")) << status.Message();
    Put("Game/Mods/Core.Kv2Mod/enUS.Kv2Data");  // too late: the answer is kept
  }
}

TEST_F(ThirdGamePatchTest, TheInstalledLocaleIsReadFromTheCoreData) {
  struct Case {
    const char* what;
    // A std::string and not a pointer, because the UTF-16 case contains zero bytes that would end
    // a C string early.
    std::string file;  // empty: no locale file in the core data
    const char* expected;
    const char* locale;
    bool matches;
  };
  // Only the first four letters count, so "enGBxx" is enGB. "enSG" is reported as enUS. The UTF-16
  // text needs its length given: 2 bytes of mark and 4 letters of 2 bytes make 10. Without a
  // locale file the answer is no match, and the caller's text "given" is left untouched.
  const Case cases[] = {
      {"8-bit text", "enGBxx", "enGB", "enGB", true},
      {"read as its neighbour", "enSG", "enUS", "enUS", true},
      {"UTF-16 after its mark",
       std::string("\xFF\xFE"
                   "f\0r\0F\0R\0",
                   10),
       "frFR", "frFR", true},
      {"another locale", "deDE", "frFR", "deDE", false},
      {"no locale file", "", "enUS", "given", false},
  };
  Kv2PatcherSpecific patcher;
  std::filesystem::create_directories(Path("Game/Mods/Core.Kv2Mod"));
  // DetectProductLocale takes no folder, so the rules must be told beforehand where the game is.
  ASSERT_TRUE(patcher.SaveInstallPath(Path("Game")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra file keeps the archive from being empty in the case without a locale file.
    Testing::ArchiveEntries entries{{"other.txt", {"x"}}};
    if (!c.file.empty()) entries["ProductLocale.txt"] = {c.file};
    ASSERT_TRUE(Testing::WriteArchive(Path("Game/Mods/Core.Kv2Mod/Base.Kv2Data"), entries));
    const std::string before = std::filesystem::current_path().string();
    std::string locale = "given";
    EXPECT_EQ(c.matches, patcher.DetectProductLocale(c.expected, &locale));
    EXPECT_EQ(c.locale, locale);
    // Reading the core data must leave the process in the working directory it started from.
    EXPECT_EQ(before, std::filesystem::current_path().string());
  }
}

TEST_F(ThirdGamePatchTest, TheScriptEndsWithTheStartMenuPasses) {
  GetLocalizationTable().Define("StartMenuFolderName", "Ironspire II");
  GetLocalizationTable().Define("StartMenuShortcutName", "Play");
  GetLocalizationTable().Define("StartMenuUninstallShortcutName", "Remove");
  // The uninstall shortcut is built from this text, so its path is absolute, while the play
  // shortcut below names only the program.
  GetInstallerState().productFolderText = "C:\\Games\\Ironspire II\\";
  // The number of archive tags the script still has open: each needs a closing line before the
  // final part may begin.
  for (int32_t open : {0, 2}) {
    SCOPED_TRACE(open);
    const std::string path = Path("end.txt");
    TextFileWriter writer;
    ASSERT_TRUE(writer.Create(path).IsOk());
    ASSERT_TRUE(Kv2PatcherSpecific().WriteScriptEnd(writer, open).IsOk());
    // The writer is not closed by the test, so WriteScriptEnd itself must have put the complete
    // text on disk.
    const std::vector<std::string> lines = Testing::ReadCrLfLines(path);
    // The ending has 37 fixed lines plus one for each open archive, so 37 and 39.
    ASSERT_EQ(37u + open, lines.size());
    for (int32_t i = 0; i < open; ++i) EXPECT_EQ("  </archive>", lines[i]);
    EXPECT_EQ("", lines[open]);
    EXPECT_EQ("<if true_condition=\"Win32\">", lines[open + 1]);
    Testing::ExpectInOrder(lines,
                           {"<create_folder path=\"\\Ironspire II\" />",
                            "<create_shortcut path=\"C:\\Games\\Ironspire II\\Uninstall.exe\" "
                            "shortcut_name=\"Remove\" tooltip=\"Remove\" optional=\"1\" />",
                            "<source location=\"user\">",
                            "<create_shortcut path=\"Ironspire II.exe\" shortcut_name=\"Play\" "
                            "tooltip=\"Play\" optional=\"1\" />",
                            "</source></target>"});
    EXPECT_EQ("</install>", lines.back());
  }
}

// Adds a small installed game to the fixture: an application bundle with a version, the core data
// and one language. That is enough for the factory's rules to go through a whole run.
class ThirdGamePatchRunTest : public ThirdGamePatchTest {
 protected:
  void SetUp() override {
    ThirdGamePatchTest::SetUp();
    InstallPatchProductRules();
    // The rules learn the game's folder from this parameter, as they would in a real run.
    SetInstallerParameter(Path("Game"), kParamInstalledProductFolder);
    GetLocalizationTable().Define("StartMenuFolderName", "Ironspire II");
    // The control files of the tests compare against this bundle's version, 1.5.0.120.
    Bundle("Game/Versions/Base23456/Kv2.app", "1.5.0.120");
    Put("Game/Mods/Core.Kv2Mod/Base.Kv2Data");
    Put("Game/Mods/Core.Kv2Mod/enUS.Kv2Data");
  }
  // Packs the control text together with the lists a patch must carry and one new file. The
  // parameter holds just the name, which is looked up in the data folder set by the base fixture.
  // Calling it again replaces the archive with one that has other control text.
  void PatchArchive(const std::string& control) {
    ASSERT_TRUE(
        Testing::WriteArchive(Path("data/p.kvx"), {{"patch.cmd", {control}},
                                                   {"patch.lst", {"Data\\new.dat;new.dat;base\n"}},
                                                   {"revert.lst", {""}},
                                                   {"hdfiles.lst", {""}},
                                                   {"delete.lst", {""}},
                                                   {"new.dat", {"new"}}}));
    SetInstallerParameter("p.kvx", kParamPatchArchives);
  }
  std::string ScriptPath() const {
    return ToSlashPath(PeekInstallerTempData().path) + kPatchScriptName;
  }
};

TEST_F(ThirdGamePatchRunTest, APatchOfTheInstalledVersionWritesTheScript) {
  // The patch moves the game from build 23456 to 23500. The check reads the old bundle, and the
  // container expected below must already lie in the new build's folder.
  PatchArchive(
      "PatchVersion 1.5.1\nTargetVersion 1.5.1\nDestBaseBuildNumber 23500\n"
      "FileVersionEqualTo \"$(InstallPath)\\Versions\\Base23456\\Kv2.app\" 1.5.0.120 "
      "255.255.255.255\n");
  // Written in upper case here and in lower case in the next test: the factory accepts both.
  std::unique_ptr<IProductRules> rules = MakeProductRules("K2_PATCH");
  ASSERT_NE(nullptr, dynamic_cast<Kv2PatcherSpecific*>(rules.get()));
  // This one call does the whole run: it reads the patch archive, checks the installed version
  // against it and writes the script.
  const InstallerStatus status = rules->CheckVersion(0);
  ASSERT_TRUE(status.IsOk()) << status.Message();
  const std::vector<std::string> lines = Testing::ReadCrLfLines(ScriptPath());
  // Other lines may stand between these; only their order is checked, from the opening tag through
  // the patched archive to the start menu part.
  Testing::ExpectInOrder(
      lines, {"<install>",
              "    <repack_into type=\"kvx\" options=\"type_and_creator/W!pqQor!\" "
              "conflict=\"replace\" container=\"Versions\\Base23500\\patch.Kv2Archive\">",
              "    </repack_into>", "  </archive>", "<target destination=\"start_menu_root\">",
              "<create_folder path=\"\\Ironspire II\" />", "</install>"});
}

TEST_F(ThirdGamePatchRunTest, PatchesThatDoNotFitTheInstalledGameAreRefused) {
  struct Case {
    const char* what;
    const char* control;
    const char* message;
  };
  const Case cases[] = {
      {"for another version",
       "FileVersionEqualTo \"$(InstallPath)\\Versions\\Base23456\\Kv2.app\" 1.6.0.0 "
       "255.255.255.255\n",
       "ExactlyButYouHaveOlder"},
      {"past the last patch index", "PatchIndex 10\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatchArchive(c.control);
    const InstallerStatus status = MakeProductRules("k2_patch")->CheckVersion(0);
    EXPECT_EQ(kStatusError, status.Code());
    EXPECT_NE(std::string::npos, status.Message().find(c.message)) << status.Message();
    // The refusal has to come before anything is written, so that no script is left behind that
    // could be run.
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
  }
}

}  // namespace
}  // namespace Installer
