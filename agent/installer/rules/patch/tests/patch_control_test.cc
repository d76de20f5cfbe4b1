// "patch.cmd" read into a patcher and its run record: the keyword lines, the version tests of
// files, products and components with their merge and migration rules, and the control file read
// from a patch archive or from the file the run names.
#include <gtest/gtest.h>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/rules/patch/PatchControlFile.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/patch/VersionChecks.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {
namespace {

// The second game's patch rules with a patch index range of their own.
class IndexedPatcher final : public Gm3PatcherSpecific {
 public:
  // Widens the range so that the tests can use index lines such as 3 and 5; the second game's own
  // limit already refuses 2.
  int32_t MaxPatchIndex() override { return 9; }
};

class PatchControlTest : public Testing::RulesTest {
 protected:
  void TearDown() override {
    ResetTomeServicesForTesting();
    RulesTest::TearDown();
  }
  std::string Folder() const { return ToBackslashPath(Path("Game")) + "\\"; }
  // The patcher and the record are members, so values set by one call are still there for the next
  // in the same test. Tests that need a clean record pass their own to ApplyPatchCmd.
  InstallerStatus Apply(const std::string& text) {
    return ApplyPatchCmd(m_patcher, Folder(), text, m_info);
  }
  void Streaming(bool on) {
    // The flag is captured by value because the service is called after this helper has returned.
    GetTomeServices().streamingInitialized = [on] { return on; };
  }

  IndexedPatcher m_patcher;
  PatchCmdRecord m_info;
};

TEST_F(PatchControlTest, KeywordLinesSetTheRecordAndThePatcher) {
  const InstallerStatus status = Apply(
      "PatchIndex 3\r\n"
      "PatchVersion 1.2.3 (build 45)\r\n"
      "TargetVersion 1.2.3.45\n"
      "SourceVersion 1.2.2.40\n"
      "Language enGB extra words\n"
      "SetLauncher \"$(InstallPath)\\Tools\\Game Launcher.app\" -x\n"
      "ComponentPatch tools\n"
      "SourceBaseBuildNumber 12000\n"
      "DestBaseBuildNumber 13000\n"
      "PatchType RetailToPTR\n"
      "AllowPatchSplitting\n"
      "StandalonePatch\n"
      "DontRestartLauncher\n"
      "Unknown keyword line\n"
      "Test\n");
  // The line with an unknown keyword neither stops the reading nor worsens the status.
  ASSERT_TRUE(status.IsOk()) << status.Message();
  // Index lines count from one and the record from zero, so "PatchIndex 3" is stored as 2.
  EXPECT_EQ(2, m_info.patchIndex);
  // The rest of the line is the value, spaces included, but the carriage return before the line
  // feed is not part of it. Language, in contrast, keeps just its first word.
  EXPECT_EQ("1.2.3 (build 45)", m_info.patchVersion);
  EXPECT_EQ("enGB", m_info.language);
  // The quotes, the install path prefix and the text after the closing quote are all dropped,
  // which leaves a path relative to the install folder.
  EXPECT_EQ("Tools\\Game Launcher.app", m_info.launcher);
  EXPECT_EQ("tools", m_info.component);
  EXPECT_EQ("12000", m_info.sourceBaseBuild);
  EXPECT_EQ("13000", m_info.destinationBaseBuild);
  EXPECT_EQ(1, m_info.patchType);
  EXPECT_EQ("", m_info.shortcutName);
  const PatcherSettings& settings = m_patcher.Settings();
  EXPECT_EQ("1.2.3.45", settings.targetVersion);
  EXPECT_EQ("1.2.2.40", settings.sourceVersion);
  EXPECT_TRUE(settings.tools);
  EXPECT_TRUE(settings.allowSplitting);
  EXPECT_TRUE(settings.standalone);
  EXPECT_TRUE(settings.ignoreBackupKvx);  // the second game's from the start
  EXPECT_FALSE(GetInstallerState().launchOnShutdown);
}

TEST_F(PatchControlTest, PatchIndexOutsideTheProductsRangeStopsTheReading) {
  struct Case {
    bool secondGame;
    const char* line;
  };
  // With a limit of 9, both 1 and 10 are refused, so the first usable index line is above 1. The
  // alternative keyword goes through the same range test.
  for (const Case& c :
       {Case{false, "PatchIndex 1"}, Case{false, "QorPatchIndex 10"}, Case{true, "PatchIndex 2"}}) {
    SCOPED_TRACE(c.line);
    Gm3PatcherSpecific game;
    IndexedPatcher indexed;
    PatcherSpecific& patcher = c.secondGame ? static_cast<PatcherSpecific&>(game) : indexed;
    PatchCmdRecord info;
    const InstallerStatus status =
        ApplyPatchCmd(patcher, Folder(),
                      std::string("TargetVersion 9\n") + c.line + "\nPatchVersion late\n", info);
    EXPECT_EQ(kStatusError, status.Code());
    EXPECT_NE(std::string::npos, status.Message().find("Invalid PatchIndex"));
    EXPECT_EQ("9", patcher.Settings().targetVersion);  // set before the error: kept
    EXPECT_EQ("", info.patchVersion);                  // after it: never read
  }
}

TEST_F(PatchControlTest, ManifestAndBuildNumberLines) {
  ASSERT_TRUE(Apply("ManifestFile HTTP://cdn.example/Game.mfil\n").IsOk());
  // A web address is kept as written, and its scheme is recognized in capitals too. The relative
  // path below is joined to the install folder instead.
  EXPECT_EQ("HTTP://cdn.example/Game.mfil", m_patcher.Settings().manifestFile);
  ASSERT_TRUE(Apply("ManifestFile Data\\Game.mfil\n").IsOk());
  EXPECT_EQ(Folder() + "Data\\Game.mfil", m_patcher.Settings().manifestFile);

  ASSERT_TRUE(Apply("DestBaseBuildNumber 100\nComponent orvo-bin\nDestBaseBuildNumber 200\n"
                    "SourceBaseBuildNumber 300\n")
                  .IsOk());
  // Build number lines after the Component line are passed over: 100 stays although 200 follows,
  // and the source build 300 is never stored.
  EXPECT_EQ("100", m_info.destinationBaseBuild);
  EXPECT_EQ("", m_info.sourceBaseBuild);
}

TEST_F(PatchControlTest, UniversalAndTheRunsMinimumIndexApplyAfterTheLastLine) {
  ASSERT_TRUE(Apply("PatchIndex 5\nUniversal\n").IsOk());
  // "PatchIndex 5" alone would give 4, but Universal sets the index back to 0 and replaces the
  // source version with its own word.
  EXPECT_EQ(0, m_info.patchIndex);
  EXPECT_EQ("Universal", m_patcher.Settings().sourceVersion);

  SetInstallerParameter("1", kParamMinimumPatchIndex);
  PatchCmdRecord info;
  ASSERT_TRUE(ApplyPatchCmd(m_patcher, Folder(), "PatchVersion x\n", info).IsOk());
  // The parameter counts from zero-based 1 and the record must lie above it, so a control file
  // without any index line ends at 2.
  EXPECT_EQ(2, info.patchIndex);
}

TEST_F(PatchControlTest, LocaleCodesMustHaveFourCharacters) {
  // A Language line with no value is refused just like a code that is too short; it does not leave
  // the language unset.
  for (const char* value : {"en", ""}) {
    SCOPED_TRACE(value);
    const InstallerStatus status = Apply(std::string("Language ") + value + "\n");
    EXPECT_EQ(kStatusError, status.Code());
    EXPECT_NE(std::string::npos, status.Message().find("Locale code not recognized"));
  }
}

TEST_F(PatchControlTest, FileVersionTestsCompareTheMaskedBundleVersion) {
  struct Case {
    const char* version;
    const char* line;
    int32_t code;
    const char* source;  // the patcher's source version afterwards
  };
  const Case cases[] = {
      {"1.0.3.9999", "FileVersionEqualTo \"$(InstallPath)\\Game.app\" 1.0.3.9999 255.255.255.65535",
       kStatusOk, "1.0.3.9999"},
      {"2.1.7.12345", "FileVersionEqualTo Game.app 2.1.0.0 255.255.0.0", kStatusOk, "2.1.0.0"},
      {"2.1.7.12345", "FileVersionEqualTo Game.app 2.2.0.0 0xff.0xff.0.0", kStatusError, "2.1.0.0"},
      {"1.0.4.0", "FileVersionGreaterThanEqual Game.app 1.0.4.0 255.255.255.255", kStatusOk,
       "1.0.4.0"},
      {"1.0.3.0", "ProductVersionNotEqualTo Game.app 1.0.3.0 255.255.255.255", kStatusError,
       "1.0.3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bundle("Game/Game.app", c.version);
    // A new patcher for each case, so that a source version left by the previous row cannot
    // satisfy this one.
    IndexedPatcher patcher;
    PatchCmdRecord info;
    EXPECT_EQ(c.code, ApplyPatchCmd(patcher, Folder(), c.line, info).Code());
    EXPECT_EQ(c.source, patcher.Settings().sourceVersion);
  }
}

TEST_F(PatchControlTest, UnreadableVersionLinesAndBundles) {
  // The mask has three parts instead of four. This is an error rather than a warning, so the
  // PatchVersion line after it is never reached.
  const InstallerStatus unreadable =
      Apply("FileVersionEqualTo Game.app 1.0.0.0 255.255.255\nPatchVersion late\n");
  EXPECT_EQ(kStatusError, unreadable.Code());
  EXPECT_NE(std::string::npos,
            unreadable.Message().find("Unrecognized version parameters: \"Game.app 1.0.0.0 "
                                      "255.255.255\""));
  EXPECT_EQ("", m_info.patchVersion);

  // A missing bundle only warns, and the reading goes on.
  PatchCmdRecord info;
  const InstallerStatus missing =
      ApplyPatchCmd(m_patcher, Folder(),
                    "FileVersionEqualTo Gone.app 1.0.0.0 1.1.1.1\nPatchVersion late\n", info);
  EXPECT_EQ(kStatusWarning, missing.Code());
  EXPECT_NE(std::string::npos, missing.Message().find("ErrorReading"));
  EXPECT_EQ("late", info.patchVersion);
}

TEST_F(PatchControlTest, TheLaterOfEquallyBadFailuresIsKept) {
  Bundle("Game/A.app", "1.0.0.0");
  Bundle("Game/B.app", "1.0.0.0");
  // Only version tests that fail with a warning keep reading; two missing bundles.
  const InstallerStatus status = Apply(
      "FileVersionEqualTo Gone1.app 1.0.0.0 1.1.1.1\nFileVersionEqualTo Gone2.app 1.0.0.0 "
      "1.1.1.1\n");
  EXPECT_EQ(kStatusWarning, status.Code());
  // Both warnings have the same code, and the second replaces the first, so the message names the
  // bundle tested last.
  EXPECT_NE(std::string::npos, status.Message().find("Gone2.app"));
}

TEST_F(PatchControlTest, OlderThanTestsOnlyDecideWhetherAMigrationPatchMigrates) {
  Bundle("Game/Game.app", "1.0.4.0");
  const char* failing = "FileVersionLessThan Game.app 1.0.4.0 255.255.255.255\n";
  // Without a migration number the failed test is dropped.
  ASSERT_TRUE(Apply(failing).IsOk());
  // With one, it turns the migration off, and the check goes on.
  const InstallerStatus status =
      Apply(std::string("MigrationPatch\n") + failing + "PatchVersion x");
  EXPECT_TRUE(status.IsOk());
  EXPECT_EQ(0, m_patcher.Settings().migration);
  EXPECT_EQ("x", m_info.patchVersion);
  ASSERT_TRUE(
      Apply("MigrationPatch 2\nFileVersionLessThan Game.app 1.0.5.0 255.255.255.255\n").IsOk());
  EXPECT_EQ(2, m_patcher.Settings().migration);
}

TEST_F(PatchControlTest, WhileStreamingOnlyTheNewerThanTestsRun) {
  Bundle("Game/Game.app", "1.0.0.0");
  Streaming(true);
  EXPECT_TRUE(Apply("FileVersionEqualTo Game.app 2.0.0.0 255.255.255.255\n"
                    "ProductVersionNotEqualTo Game.app 1.0.0.0 255.255.255.255\n")
                  .IsOk());
  EXPECT_EQ(kStatusError,
            Apply("FileVersionGreaterThanEqual Game.app 2.0.0.0 255.255.255.255\n").Code());
}

TEST_F(PatchControlTest, ComponentTestsAskTheProductsComponentRegistry) {
  Gm3PatcherSpecific patcher;
  const std::string component =
      "Game/Grimor III Launcher.app/Contents/Resources/QuillmarComponent.xml";
  Put(component,
      "<component><product>Tool</product><name>Mac</name><version>120</version></component>");
  // The game's components are found below the user's remembered install folder.
  ASSERT_TRUE(KRegSaveAlias(kSecondGameRegistryKey, "InstallPath", 0, Path("Game").c_str()));
  ASSERT_TRUE(KRegFlush());
  PatchCmdRecord info;
  const InstallerStatus equal =
      ApplyPatchCmd(patcher, Folder(), "ComponentVersionEqualTo Tool.{Platform} 1.0.0.120", info);
  // {Platform} stands for Mac here, and the component's single number 120 compares equal to
  // 1.0.0.120.
  EXPECT_TRUE(equal.IsOk()) << equal.Message();
  // 120 is not below 120, and for a component a failed older-than test is an error. The same
  // failure for a file is dropped when no migration is set.
  EXPECT_EQ(kStatusError, ApplyPatchCmd(patcher, Folder(),
                                        "ComponentVersionLessThan \"Tool.Mac\" 1.0.0.120", info)
                              .Code());
  // No blueprint of the codes: the found version is 0.0.0.0.
  EXPECT_TRUE(
      ApplyPatchCmd(patcher, Folder(), "ComponentVersionLessThan Nope.Mac 1.0.0.1", info).IsOk());

  // A blueprint whose component is not installed.
  std::filesystem::remove(Path(component));
  const InstallerStatus missing =
      ApplyPatchCmd(patcher, Folder(), "ComponentVersionEqualTo Tool.Mac 120", info);
  EXPECT_EQ(kStatusError, missing.Code());
  EXPECT_NE(std::string::npos, missing.Message().find("ErrorReading"));
}

TEST_F(PatchControlTest, TheControlFileComesFromTheArchiveOrTheRunsFile) {
  const std::string archivePath = Path("patch.kvx");
  ASSERT_TRUE(Testing::WriteArchive(archivePath, {{"patch.cmd", {"TargetVersion archived\n"}}}));
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(archivePath.c_str(), 1000, 0x8000, &archive));
  // Set by hand to show that ReadPatchCmd starts from fresh settings: the control file has no line
  // for it, yet it is off afterwards.
  m_patcher.Settings().tools = true;
  ASSERT_TRUE(ReadPatchCmd(m_patcher, Folder(), archive, m_info, "patch.cmd").IsOk());
  EXPECT_EQ("archived", m_patcher.Settings().targetVersion);
  EXPECT_FALSE(m_patcher.Settings().tools);

  // A name that the archive does not hold is an error, with no fallback to the root control file
  // that is there.
  EXPECT_EQ(kStatusError,
            ReadPatchCmd(m_patcher, Folder(), archive, m_info, "enGB\\patch.cmd").Code());

  // Once the run names a control file, it is read in place of the archive's, even though the
  // archive still holds a patch.cmd.
  SetInstallerParameter(Put("disk.cmd", "TargetVersion on disk\n"), kParamPatchControlFile);
  ASSERT_TRUE(ReadPatchCmd(m_patcher, Folder(), archive, m_info, "patch.cmd").IsOk());
  EXPECT_EQ("on disk", m_patcher.Settings().targetVersion);
  // ReadPatchCmd leaves the archive open, which is why one handle serves all the reads above and
  // the test closes it.
  KFileCloseArchive(archive);
}

TEST(QuotedPathTest, ReadsTheQuotedTextOrTheFirstWord) {
  EXPECT_EQ("Foo.app", ParseQuotedPath("Foo.app and more"));
  EXPECT_EQ("Tools\\Foo.app", ParseQuotedPath("\"$(InstallPath)\\Tools\\Foo.app\" x"));
  // Without a closing quote, everything up to the end of the text is taken.
  EXPECT_EQ("No End", ParseQuotedPath("\"No End"));
  // The result is cut at 255 characters, so 300 go in and 255 come out.
  EXPECT_EQ(255u, ParseQuotedPath(std::string(300, 'p')).size());
}

}  // namespace
}  // namespace Installer
