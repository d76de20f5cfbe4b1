// The patch check that a patch run's loader calls: the installed product it settles, the patch
// archives it opens, the control files it reads into one record, the script writer it hands
// them to, and the streaming it starts for the patch's manifest.
#include <gtest/gtest.h>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/InstallerStreaming.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {
namespace {

// What the script writer was handed.
struct Written {
  int calls = 0;
  PatchScriptRequest request;
  std::vector<std::string> archiveNames;
  std::string failure;  // "": the writer succeeds
};
// The writer hook takes the address of a plain function here, so what it saw goes into this
// global. SetUp clears it, and a test that checks twice must clear it again if it wants to count
// from zero.
Written g_written;

InstallerStatus RecordScript(PatcherSpecific&, const PatchScriptRequest& request) {
  // Counted before the failure is looked at, so a failing writer still shows up as one call.
  ++g_written.calls;
  g_written.request = request;
  for (uint64_t archive : request.archives) {
    char name[1024] = {};
    // The handles are turned into names during the call, which lets the tests compare readable
    // file names later without touching a handle.
    KFileGetArchiveName(archive, name, sizeof name);
    g_written.archiveNames.push_back(name);
  }
  if (g_written.failure.empty()) return {};
  return InstallerStatus::Error(g_written.failure);
}

class PatchCheckTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    g_written = {};
    SetPatchScriptWriter(&RecordScript);
    Put("Game/Game.app/file");
    SetInstallerParameter(Path("Game"), kParamInstalledProductFolder);
    SetInstallerDataPath(Path("data"));
  }
  // The writer, the services and the streaming flag outlive a test, so they are put back here. A
  // service lambda left behind would hold references to locals of a test that has ended.
  void TearDown() override {
    SetPatchScriptWriter(nullptr);
    ResetTomeServicesForTesting();
    SetInstallerStreamingStarted(false);
    RulesTest::TearDown();
  }
  // The form in which the check reports the install folder: backslashes and one trailing
  // separator. The tests compare whole strings, so both matter.
  std::string Folder() const { return ToBackslashPath(Path("Game")) + "\\"; }
  // A patch archive in the installer data folder, named in parameter slot 20.
  void PatchArchive(const std::string& name, const Testing::ArchiveEntries& entries) {
    std::filesystem::create_directories(Path("data"));
    ASSERT_TRUE(Testing::WriteArchive(Path("data/" + name), entries));
    // Gives the bare file name, so the check has to find the archive through the installer data
    // path from SetUp. Repeated calls add to the slot's list and do not replace the earlier name.
    SetInstallerParameter(name, kParamPatchArchives);
  }

  SimplePatcherSpecific m_patcher;
};

TEST_F(PatchCheckTest, ReadsEveryArchivesControlFileIntoOneRecordAndHandsThemToTheWriter) {
  PatchArchive("one.kvx", {{"patch.cmd", {"TargetVersion 1.1\nPatchVersion first\n"}}});
  SetInstallerParameter("missing.kvx", kParamPatchArchives);
  PatchArchive("two.kvx", {{"patch.cmd", {"TargetVersion 1.2\nSourceBaseBuildNumber 7\n"}}});

  const InstallerStatus status = m_patcher.CheckVersion(0);
  ASSERT_TRUE(status.IsOk()) << status.Message();
  ASSERT_EQ(1, g_written.calls);
  // The missing one is skipped; the others come in their order.
  ASSERT_EQ(2u, g_written.archiveNames.size());
  EXPECT_NE(std::string::npos, g_written.archiveNames[0].find("one.kvx"));
  EXPECT_NE(std::string::npos, g_written.archiveNames[1].find("two.kvx"));
  // Both control files name a target version, and the later archive wins: 1.1 is read first, then
  // replaced by 1.2. The patch version "first" survives because the second file has no such line.
  EXPECT_EQ("1.2", m_patcher.Settings().targetVersion);
  EXPECT_EQ("first", g_written.request.info.patchVersion);
  EXPECT_EQ("7", g_written.request.info.sourceBaseBuild);
  EXPECT_EQ(Folder(), g_written.request.installPath);
  EXPECT_EQ(Folder(), g_written.request.recordedInstallPath);
  // The installed product is the run's target.
  EXPECT_EQ(Folder(), GetTargetProductPath());
  EXPECT_EQ(Folder(), GetInstallerState().installPath);
}

TEST_F(PatchCheckTest, WithoutAnyArchiveTheWriterStillRuns) {
  SetInstallerParameter("gone.kvx", kParamPatchArchives);
  ASSERT_TRUE(m_patcher.CheckVersion(0).IsOk());
  EXPECT_EQ(1, g_written.calls);
  EXPECT_TRUE(g_written.request.archives.empty());
}

TEST_F(PatchCheckTest, WithoutASlotTheInstallDataArchiveIsThePatch) {
  PatchArchive("Installer Tome.kvx", {{"patch.cmd", {"TargetVersion tome\n"}}});
  // Drops the slot that PatchArchive has just filled while the archive stays on disk. The product
  // folder goes with it and must be set again.
  ClearInstallerParameters();
  SetInstallerParameter(Path("Game"), kParamInstalledProductFolder);
  GetScriptSymbols().Define("InternalArchive", Path("data/Installer Tome.kvx"));
  ASSERT_TRUE(m_patcher.CheckVersion(0).IsOk());
  EXPECT_EQ("tome", m_patcher.Settings().targetVersion);
  ASSERT_EQ(1u, GetInstallerParameterList().size());
  // The symbol holds a full path, but the parameter list receives just the file name.
  EXPECT_EQ("Installer Tome.kvx", GetInstallerParameterList()[0]);
}

TEST_F(PatchCheckTest, ThePatchLocalesControlFileIsReadWhenTheArchiveHasOne) {
  PatchArchive("loc.kvx", {{"patch.cmd", {"TargetVersion root\n"}},
                           {"deDE\\patch.cmd", {"TargetVersion german\n"}}});
  // The archive has no frFR folder, so the root file's value stands. With deDE the same patcher
  // ends up with that folder's value in place of "root".
  GetProductDefs().Define("patchLocale", "frFR");
  ASSERT_TRUE(m_patcher.CheckVersion(0).IsOk());
  EXPECT_EQ("root", m_patcher.Settings().targetVersion);

  GetProductDefs().Define("patchLocale", "deDE");
  ASSERT_TRUE(m_patcher.CheckVersion(0).IsOk());
  EXPECT_EQ("german", m_patcher.Settings().targetVersion);
}

TEST_F(PatchCheckTest, APatchForAnotherVersionIsRefusedBeforeAnyScriptIsWritten) {
  Bundle("Game/Game.app", "1.0.0.0");
  PatchArchive("p.kvx", {{"patch.cmd", {"FileVersionEqualTo Game.app 2.0.0.0 255.255.255.255\n"}}});
  const InstallerStatus status = m_patcher.CheckVersion(0);
  EXPECT_EQ(kStatusError, status.Code());
  EXPECT_NE(std::string::npos, status.Message().find("ExactlyButYouHaveOlder"));
  EXPECT_EQ(0, g_written.calls);
}

TEST_F(PatchCheckTest, FailuresOfTheWriterAndOfTheProductSearchEndTheCheck) {
  PatchArchive("p.kvx", {{"patch.cmd", {"PatchVersion x\n"}}});
  g_written.failure = "disk full";
  // The writer's message must come back unchanged as the result of the check.
  EXPECT_EQ("disk full", m_patcher.CheckVersion(0).Message());

  // No installed folder at all: the second game names its missing bundle.
  g_written = {};
  SetInstallerParameter("", kParamInstalledProductFolder);
  // The check above has already settled a product folder, so emptying the parameter is not enough;
  // the remembered paths must go too.
  ResetInstallerPathsForTesting();
  Gm3PatcherSpecific game;
  const InstallerStatus missing = game.CheckVersion(0);
  EXPECT_EQ(kStatusError, missing.Code());
  EXPECT_NE(std::string::npos, missing.Message().find("Grimor III.app"));
  EXPECT_EQ(0, g_written.calls);
}

TEST_F(PatchCheckTest, TheRunsManifestStartsStreamingInTheInstallFolder) {
  PatchArchive("p.kvx", {{"patch.cmd", {"ManifestFile Game.mfil\n"}}});
  // The run's own manifest takes precedence over the Game.mfil that the control file names, and
  // its path is handed on as given.
  SetInstallerParameter(Path("run.mfil"), kParamStreamingManifest);
  std::string manifest;
  std::string folder;
  GetTomeServices().startStreaming = [&](const std::string& m, const std::string& f) {
    manifest = m;
    folder = f;
    return true;
  };
  ASSERT_TRUE(m_patcher.CheckVersion(0).IsOk());
  EXPECT_EQ(Path("run.mfil"), manifest);
  EXPECT_EQ(Folder(), folder);
  EXPECT_TRUE(IsInstallerStreamingStarted());

  GetTomeServices().startStreaming = [](const std::string&, const std::string&) { return false; };
  // The first check left the streaming flag set, yet the starter is called again; its refusal
  // becomes an error with detail code 110.
  const InstallerStatus failed = m_patcher.CheckVersion(0);
  EXPECT_EQ(kStatusError, failed.Code());
  EXPECT_EQ(110, failed.DetailCode());
  EXPECT_EQ(2, g_written.calls);  // the script was written all the same
}

}  // namespace
}  // namespace Installer
