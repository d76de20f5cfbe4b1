// The main game's patch rules: what the factory makes for "qor_patch", the names of the game's
// patch and partial archives, the installed languages and expansions (looked up once per
// process), the languages a patch touches, the product code check, the cache clean-up, and a
// whole patch run from the version check to the written script.
#include <gtest/gtest.h>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/MainGamePatchRules.h"
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/patch/tests/ScriptLines.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"

namespace Installer {
namespace {

using Quillmar::Platform::KnownFolder;

using Testing::ExpectInOrder;

// Collects the written lines in memory. WriteLine reports success each time, so the code under
// test is never stopped by its output.
class Lines final : public LineWriter {
 public:
  InstallerStatus WriteLine(std::string_view text) override {
    // The view is copied into a string, because the text it points at need not outlive the call.
    lines.emplace_back(text);
    return {};
  }
  std::vector<std::string> lines;
};

// Looks for a part of a line, unlike ExpectInOrder, which compares whole lines.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&part](const std::string& line) {
    return line.find(part) != std::string::npos;
  });
}

// The list may have unused entries: the first empty code ends it, and whatever stands behind that
// is ignored.
std::vector<std::string> Codes(const DataSetCodeList& list) {
  std::vector<std::string> codes;
  for (const DataSetCode& entry : list) {
    if (entry[0] == '\0') break;
    codes.push_back(CodeText(entry));
  }
  return codes;
}

class MainGamePatchTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // The installed languages and the expansion level are kept for the whole process. Without this
    // reset a test would get the answers found in an earlier test's game folder.
    ResetMainGamePatchStateForTesting();
    ResetPatchSplittingForTesting();
  }
  void TearDown() override {
    ResetMainGamePatchStateForTesting();
    RulesTest::TearDown();
  }
  // The closing backslash is part of the value; the script test expects it in the
  // OriginalInstallPath line as well.
  std::string Folder() const { return ToBackslashPath(Path("Game")) + "\\"; }

  // Each test gets a new patcher, but the answers kept for the process outlive it, hence the
  // resets in SetUp and TearDown.
  QorPatcherSpecific m_patcher;
};

TEST_F(MainGamePatchTest, TheFactoryMakesTheMainGamesPatchRules) {
  // The rules have to be registered before the factory is asked. The name is given in capitals to
  // show that case doesn't matter.
  InstallPatchProductRules();
  auto rules = MakeProductRules("QOR_PATCH");
  // dynamic_cast gives null for a null result and for rules of another type, so one check covers
  // both.
  ASSERT_NE(nullptr, dynamic_cast<QorPatcherSpecific*>(rules.get()));
  EXPECT_EQ("Tales of Emberfal.app", rules->AppBundleName());
  EXPECT_TRUE(rules->SkipsSystemCheck());
}

TEST_F(MainGamePatchTest, ArchiveNamesFollowTheGamesDataLayout) {
  struct Case {
    bool isBase;
    int32_t index;
    const char* code;
    const char* name;
  };
  // The index counts from zero and the number in the name from one: index 0 has no number and
  // index 2 gives "-3". A base archive leaves the language code out of its name.
  const Case cases[] = {
      {true, 0, "enUS", "Data\\patch.KVX"},
      {true, 2, "enUS", "Data\\patch-3.KVX"},
      {false, 0, "deDE", "Data\\deDE\\patch-deDE.KVX"},
      {false, 1, "deDE", "Data\\deDE\\patch-deDE-2.KVX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* name = m_patcher.PatchArchiveNames(c.isBase, c.index, c.code, "", 0);
    EXPECT_STREQ(c.name, name);
    // Two const char pointers are compared by address here, not by text, so the second call must
    // return the very same string.
    EXPECT_EQ(name, m_patcher.PatchArchiveNames(c.isBase, c.index, c.code, "", 0)) << "pooled";
  }

  // A second build of 0 drops just that number, while a first build of 0 or a second of -1 drops
  // both.
  EXPECT_EQ("qor-12340-12345-partial-1.KVX", m_patcher.PartialArchiveNames(1, 12340, 12345));
  EXPECT_EQ("qor-12340-partial-2.KVX", m_patcher.PartialArchiveNames(2, 12340, 0));
  EXPECT_EQ("qor-partial-3.KVX", m_patcher.PartialArchiveNames(3, 0, 12345));
  EXPECT_EQ("qor-partial-3.KVX", m_patcher.PartialArchiveNames(3, 12340, -1));

  EXPECT_EQ("Data\\frFR\\patch-frFR.txt", m_patcher.PatchNotesPath("frFR"));
  EXPECT_EQ("Data\\enGB\\patch-enGB.KVX",
            m_patcher.ExpandArchivePattern("Data\\****\\patch-****.KVX", "enGB", ""));
  EXPECT_EQ("Data\\patch.KVX", m_patcher.ExpandArchivePattern("Data\\patch.KVX", "enGB", ""));
  // A code that itself reads "****" is put in once per run of the pattern, not forever.
  EXPECT_EQ("a****b", m_patcher.ExpandArchivePattern("a****b", "****", ""));
  // The expanded name is cut at 511 characters, so a pattern of 600 comes back shortened.
  EXPECT_EQ(511u, m_patcher.ExpandArchivePattern(std::string(600, 'x'), "enGB", "").size());

  // Level 0 has an empty name, which differs from the null returned for levels outside 0 to 3.
  const char* lists[] = {"", "expansiononly.lst", "expansion2only.lst", "expansion3only.lst"};
  for (int32_t level = 0; level < 4; ++level) {
    EXPECT_STREQ(lists[level], m_patcher.ExpansionListName(level));
  }
  EXPECT_EQ(nullptr, m_patcher.ExpansionListName(4));
  EXPECT_EQ(nullptr, m_patcher.ExpansionListName(-1));
}

TEST_F(MainGamePatchTest, UpdateArchiveNamesGiveTheBuildsOfThePartialArchives) {
  struct Case {
    const char* name;
    bool matches;
    int32_t first;
    int32_t second;
  };
  const Case cases[] = {
      {"qor-12340-12345-OSX-patch.KVX", true, 12340, 12345},
      {"QOR-12340-osx-Ptr-final.kvx", true, 12340, -7},  // no second build: left as it was
      {"k2-5-6-OSX-final.KVX", true, 5, 6},
      {"qor-12340-12345-Win-patch.KVX", false, 0, -7},
      {"qor-partial-1.KVX", false, 0, -7},
      {"patch.KVX", false, 0, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting values show what the call writes: -7 is no build number in the table, so
    // finding it afterwards means the second value was left alone.
    int32_t first = 0;
    int32_t second = -7;
    EXPECT_EQ(c.matches, m_patcher.ParsePatchArchiveName(c.name, &first, &second));
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.second, second);
  }
}

TEST_F(MainGamePatchTest, InstalledLanguagesAreLookedUpOnceInThePartOrder) {
  // frFR is made first but expected last, so the result can't simply follow the order of creation.
  std::filesystem::create_directories(Path("Game/Data/frFR"));
  std::filesystem::create_directories(Path("Game/Data/enUS"));
  DataSetCodeList codes{};
  ASSERT_TRUE(m_patcher.SetLanguage(Folder(), codes).IsOk());
  EXPECT_EQ((std::vector<std::string>{"base", "enUS", "frFR"}), Codes(codes));

  // Later calls answer the first one's table, whatever folder they name.
  DataSetCodeList again{};
  // A new patcher and a folder that was never made still give the first answer, so the table
  // belongs to the process and not to the object or the path.
  EXPECT_TRUE(QorPatcherSpecific().SetLanguage(Path("elsewhere") + "\\", again).IsOk());
  EXPECT_EQ(Codes(codes), Codes(again));

  EXPECT_TRUE(m_patcher.HasDataSet(Folder(), "enUS"));
  EXPECT_FALSE(m_patcher.HasDataSet(Folder(), "deDE"));
  EXPECT_TRUE(m_patcher.HasDataSet(Folder(), "base")) << "base needs no folder of its own";
}

TEST_F(MainGamePatchTest, AGameWithoutLanguagesIsRefusedAndNothingIsSelected) {
  // This makes a Data folder that holds a file but no language folder.
  Put("Game/Data/common.KVX");
  DataSetCodeList codes{};
  const InstallerStatus status = m_patcher.SetLanguage(Folder(), codes);
  EXPECT_EQ(kStatusError, status.Code());
  EXPECT_NE(std::string::npos, status.Message().find("NoLanguagesInstalled")) << status.Message();
  EXPECT_EQ(kDetailFileProblem, status.DetailCode());
  EXPECT_EQ((std::vector<std::string>{"base"}), Codes(codes));

  // The refusal stays for the process, even once a language is there.
  std::filesystem::create_directories(Path("Game/Data/enUS"));
  // The list starts with a code of its own, so the last check can tell a list left alone from one
  // that was cleared or filled.
  DataSetCodeList selected{};
  SetDataSetCode(selected[0], "keep");
  EXPECT_EQ(kStatusError, m_patcher.SelectArchiveCodes(selected, Folder(), {}).Code());
  EXPECT_EQ((std::vector<std::string>{"keep"}), Codes(selected));
}

TEST_F(MainGamePatchTest, APatchTouchesTheInstalledLanguagesItsListsNameOrAllForTools) {
  std::filesystem::create_directories(Path("Game/Data/enUS"));
  std::filesystem::create_directories(Path("Game/Data/deDE"));
  PatchFileTable table;
  // The last argument is the code the file belongs to. enUS is both installed and named, deDE is
  // installed but not named, and frFR is named but not installed, so just enUS remains.
  table.emplace("a.txt",
                PatchFileRecord("a", "a.txt", "", "", false, false, 1, false, 0, false, "enUS"));
  table.emplace("b.txt", PatchFileRecord("b", "b.txt", "", "", false, false, 1, false, 0, false,
                                         "frFR"));  // not installed

  DataSetCodeList codes{};
  ASSERT_TRUE(m_patcher.SelectArchiveCodes(codes, Folder(), table).IsOk());
  EXPECT_EQ((std::vector<std::string>{"enUS"}), Codes(codes));

  table.emplace("c.txt",
                PatchFileRecord("c", "c.txt", "", "", false, false, 1, false, 0, false, "base"));
  // Cleared so that codes left from the call before can't pass for a result of this one.
  codes = {};
  ASSERT_TRUE(m_patcher.SelectArchiveCodes(codes, Folder(), table).IsOk());
  EXPECT_EQ((std::vector<std::string>{"base", "enUS"}), Codes(codes));

  // With tools set the file table no longer matters: it is empty here, and deDE, which no record
  // named, is selected too.
  m_patcher.Settings().tools = true;
  codes = {};
  ASSERT_TRUE(m_patcher.SelectArchiveCodes(codes, Folder(), {}).IsOk());
  EXPECT_EQ((std::vector<std::string>{"base", "enUS", "deDE"}), Codes(codes));
}

TEST_F(MainGamePatchTest, TheExpansionLevelStopsAtTheFirstMissingLevelAndIsKept) {
  // Level 2 is missing between these two, so the count stops at 1 although the file of level 3 is
  // there.
  Put("Game/Data/expansion.KVX");
  Put("Game/Data/expansion3.KVX");
  EXPECT_EQ(1, m_patcher.InstalledExpansionLevel(Folder()));
  Put("Game/Data/expansion2.KVX");
  EXPECT_EQ(1, m_patcher.InstalledExpansionLevel(Folder())) << "kept from the first call";

  // After the reset the folder is looked at again, and with levels 1, 2 and 3 now present the
  // answer is 3.
  ResetMainGamePatchStateForTesting();
  EXPECT_EQ(3, m_patcher.InstalledExpansionLevel(Folder()));
  ResetMainGamePatchStateForTesting();
  // Levels 1 and 2 lose their first names and get expansion1 and thornreach instead. Since a gap
  // ends the count, reaching 4 proves that both other names are accepted.
  Put("Game/Data/expansion4.KVX");
  std::filesystem::remove(Path("Game/Data/expansion.KVX"));
  Put("Game/Data/expansion1.KVX");
  std::filesystem::remove(Path("Game/Data/expansion2.KVX"));
  Put("Game/Data/thornreach.KVX");
  EXPECT_EQ(4, m_patcher.InstalledExpansionLevel(Folder())) << "the second names of levels";
}

TEST_F(MainGamePatchTest, ProductCodesLongerThanFourCharactersAreRefused) {
  // Five characters are one too many. A short code and an empty one both pass below.
  const InstallerStatus refused = m_patcher.CheckProductCode(Folder(), "QORXX");
  EXPECT_EQ(kStatusError, refused.Code());
  EXPECT_NE(std::string::npos, refused.Message().find("InvalidProductCode")) << refused.Message();
  EXPECT_TRUE(m_patcher.CheckProductCode(Folder(), "QOR").IsOk());
  EXPECT_TRUE(m_patcher.CheckProductCode(Folder(), "").IsOk());

  const InstallerStatus expected = m_patcher.ExpectedVersionMessage(2);
  EXPECT_EQ(kStatusError, expected.Code());
  EXPECT_NE(std::string::npos,
            expected.Message().find("Tales of EmberfalExpectedVersion2.0.0.6080"))
      << expected.Message();
}

TEST_F(MainGamePatchTest, TheUserTargetEmptiesTheCachesOfEachInstalledLanguage) {
  DataSetCodeList codes{};
  // Of these three codes just enUS gets cache lines in the block compared below; base and orvo add
  // none there.
  SetDataSetCode(codes[0], "base");
  SetDataSetCode(codes[1], "orvo");
  SetDataSetCode(codes[2], "enUS");
  Lines out;
  ASSERT_TRUE(m_patcher.WriteUserTarget(out, Folder(), codes).IsOk());
  const std::vector<std::string> expected = {
      "  <!-- cleaning up WDBs -->",
      "  <target location=\"user\">",
      "    <create_folder path=\"Cache\" conflict=\"overlay_folders\" uninstall=\"recursive\" />",
      "    <delete type=\"recursive_folder\" path=\"Cache\\WDB\" optional=\"1\" />",
      "    <create_folder path=\"Cache\\WDB\\enUS\" uninstall=\"recursive\" />",
      "    <delete type=\"recursive_folder\" path=\"Data\\enUS\\WDB\" optional=\"1\" />",
      "  </target>",
  };
  // Stops the test if too few lines were written, because the subtraction below would otherwise
  // step before the start of the vector.
  ASSERT_GE(out.lines.size(), expected.size());
  EXPECT_EQ(expected, std::vector<std::string>(out.lines.end() - expected.size(), out.lines.end()))
      << "after the left-over files' removal";
}

// A whole run: a main-game patch made here goes through the version check against a small
// installed game and has its script written.
class MainGamePatchRunTest : public MainGamePatchTest {
 protected:
  void SetUp() override {
    MainGamePatchTest::SetUp();
    Testing::StartPatchRun(Path(""));
    Bundle("Game/Tales of Emberfal.app", "1.0.0.120");
    std::filesystem::create_directories(Path("Game/Data/enUS"));
    Put("Game/Data/expansion.KVX");
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the temporary items folder is given back before the
    // base fixture ends.
    Testing::EndPatchRun();
    MainGamePatchTest::TearDown();
  }
  void Patch(const std::string& expectedVersion,
             const std::string& extraLines = "ProductCode QOR\nPatchIndex 9\n") {
    const std::string control =
        "FileVersionEqualTo \"$(InstallPath)\\Tales of Emberfal.app\" " + expectedVersion +
        " 255.255.255.255\nPatchVersion 1.1\nTargetVersion 1.1\n" + extraLines;
    // A failed assertion leaves just this helper, not the test that called it; the parameter below
    // then stays unset for this patch.
    ASSERT_TRUE(Testing::WriteArchive(
        Path("data/qor-100-200-OSX-patch.KVX"),
        {{"patch.cmd", {control}},
         {"patch.lst",
          {"Data\\new.dat;new.dat;base\nInterface\\us.dat;us.dat;enUS\n"
           "Data\\first.dat;first.dat;base\nData\\second.dat;second.dat;base\n"}},
         // The files of an expansion that is not installed leave the patch.
         {"expansiononly.lst", {"Data\\first.dat\n"}},
         {"expansion2only.lst", {"Data\\second.dat\n"}},
         {"revert.lst", {""}},
         {"hdfiles.lst", {""}},
         {"delete.lst", {""}},
         {"new.dat", {"new"}},
         {"us.dat", {"us"}},
         {"first.dat", {"1"}},
         {"second.dat", {"22"}}}));
    // The parameter holds the bare file name; the archive itself lies in the data folder that
    // StartPatchRun set.
    SetInstallerParameter("qor-100-200-OSX-patch.KVX", kParamPatchArchives);
  }
  std::string ScriptPath() const {
    return ToSlashPath(PeekInstallerTempData().path) + kPatchScriptName;
  }
  std::vector<std::string> ScriptLines() const { return Testing::ReadCrLfLines(ScriptPath()); }
};

TEST_F(MainGamePatchRunTest, APatchOfTheInstalledVersionWritesTheGamesScript) {
  Patch("1.0.0.120");
  // The partial archive carries the same builds, 100 and 200, as the patch and must exist before
  // CheckVersion runs. The script is expected to list it ahead of the patch archive.
  const std::string partial = Put("data/qor-100-200-partial-1.KVX");
  const InstallerStatus status = m_patcher.CheckVersion(0);
  ASSERT_TRUE(status.IsOk()) << status.Message();

  const std::vector<std::string> lines = ScriptLines();
  // PatchIndex 9 from the default lines appears in both container names, once for base and once
  // for enUS. Other lines may stand between the expected ones.
  ExpectInOrder(
      lines,
      {"<install>", "  <replace symbol=\"OriginalInstallPath\" with=\"" + Folder() + "\" />",
       "  <archive origin=\"root\" channel=\"1\" path=\"" + ToBackslashPath(partial) +
           "\" signature=\"{PublicKey}\">",
       "  <archive origin=\"root\" channel=\"1\" path=\"" + Path("data/qor-100-200-OSX-patch.KVX") +
           "\" signature=\"{PublicKey}\">",
       "   <target location=\"user\">",
       "    <repack_into type=\"kvx\" options=\"type_and_creator/W!pqQor!\" conflict=\"replace\" "
       "container=\"Data\\patch-9.KVX\">",
       "    </repack_into>",
       "    <repack_into type=\"kvx\" options=\"type_and_creator/W!pqQor!\" conflict=\"replace\" "
       "container=\"Data\\enUS\\patch-enUS-9.KVX\">",
       "    </repack_into>", "   </target>", "</install>"});
  // The first expansion is installed: only the lists of the levels above it are read.
  EXPECT_TRUE(Contains(lines, "first.dat"));
  // With level 1 installed, expansion2only.lst applies and takes second.dat out, while
  // expansiononly.lst is passed over and first.dat stays.
  EXPECT_FALSE(Contains(lines, "second.dat"));
  EXPECT_FALSE(Contains(lines, "backup-")) << "the game keeps no backup archives";
}

TEST_F(MainGamePatchRunTest, PatchesThatDoNotFitTheGameAreRefusedBeforeAnyScriptIsWritten) {
  struct Case {
    const char* what;
    const char* version;
    const char* extraLines;
    const char* message;
  };
  const Case cases[] = {
      {"for another version", "1.0.0.121", "", "Exactly"},
      {"past the game's patch indexes", "1.0.0.120", "PatchIndex 10\n", "PatchIndex"},
      {"with a product code too long", "1.0.0.120", "ProductCode QORXX\n", "InvalidProductCode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Patch(c.version, c.extraLines);
    // A new patcher for each row keeps settings read from one patch out of the next.
    QorPatcherSpecific patcher;
    const InstallerStatus status = patcher.CheckVersion(0);
    EXPECT_EQ(kStatusError, status.Code());
    EXPECT_NE(std::string::npos, status.Message().find(c.message)) << status.Message();
    // No row may leave a script behind, so a file found here means a check came too late.
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
  }
}

}  // namespace
}  // namespace Installer
