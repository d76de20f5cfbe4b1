// Patch runs from the patch check to the written patch install script: a small patch made in the
// test (control file, list files, data) against a small installed game, the script read back
// as the engine would load it; patches that do not fit are refused before any script exists.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/patch/tests/ScriptLines.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"

namespace Installer {
namespace {

using Quillmar::Platform::KnownFolder;

// The second game's patch rules with a backup archive per code, as products that keep them have.
class BackupPatcher final : public Gm3PatcherSpecific {
 public:
  BackupPatcher() { Settings().ignoreBackupKvx = false; }
  std::string BackupArchivePath(const std::string& code, const std::string&, int32_t) override {
    return FormatString("backup-%s.kvx", code);
  }
  std::string RebuiltArchiveName(const std::string& code, const std::string&, int32_t) override {
    return FormatString("backup-new-%s.kvx", code);
  }
};

class PatchRunTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    ResetSecondGameLanguagesForTesting();
    ResetPatchSplittingForTesting();
    Testing::StartPatchRun(Path(""));
    Put("Game/Readme.txt", "old readme");
  }
  void TearDown() override {
    Testing::EndPatchRun();
    ResetSecondGameLanguagesForTesting();
    RulesTest::TearDown();
  }
  std::string Folder() const { return ToBackslashPath(Path("Game")) + "\\"; }
  std::string PatchArchive(const std::string& name, const Testing::ArchiveEntries& entries) {
    EXPECT_TRUE(Testing::WriteArchive(Path("data/" + name), entries));
    SetInstallerParameter(name, kParamPatchArchives);
    return Path("data/" + name);
  }
  std::string ScriptPath() const {
    return ToSlashPath(PeekInstallerTempData().path) + kPatchScriptName;
  }
  std::vector<std::string> ScriptLines() const { return Testing::ReadCrLfLines(ScriptPath()); }
};

TEST_F(PatchRunTest, ASimplePatchWritesTheScriptThatPatchesTheGame) {
  Put("Game/Old.txt");
  Put("Game/Logs/x");
  Put("Game/Foo.app/x");
  Put("Game/left.Trash");
  const std::string archive =
      PatchArchive("p.kvx", {{"patch.cmd",
                              {"PatchVersion 2.0 <test>\nTargetVersion 2.0\n"
                               "SetLauncher \"$(InstallPath)\\Launcher.app\"\n"}},
                             {"patch.lst",
                              {"Data\\new.dat;new.dat;base\nReadme.txt;Readme.patch;base\n"
                               "D:Data\\gone.dat;base\n"}},
                             {"revert.lst", {""}},
                             {"hdfiles.lst", {"Readme.txt;base\n"}},
                             {"delete.lst", {"Old.txt\nLogs\nFoo.app\nNothing\n"}},
                             {"new.dat", {"new"}},
                             {"Readme.patch", {"patch bytes"}}});
  SimplePatcherSpecific patcher;
  const InstallerStatus status = patcher.CheckVersion(0);
  ASSERT_TRUE(status.IsOk()) << status.Message();

  const std::vector<std::string> lines = ScriptLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>", lines.front());
  Testing::ExpectInOrder(
      lines,
      {"<install>",
       "  <log message=\"2.0 &lt;test&gt;\" />",
       "  <replace symbol=\"OriginalInstallPath\" with=\"" + Folder() + "\" />",
       "  <target location=\"user\">",
       "   <delete type=\"recursive_folder\" path=\"Foo.app\" optional=\"1\" />",
       "   <delete type=\"folder\" path=\"Logs\" optional=\"1\" />",
       "   <delete type=\"file\" path=\"Old.txt\" optional=\"1\" />",
       "  </target>",
       "  <target location=\"root\">",
       "   <delete path=\"left.Trash\" /><!--  1 -->",
       "  <archive origin=\"root\" channel=\"1\" path=\"" + archive +
           "\" signature=\"{PublicKey}\">",
       "    <!-- patch notes -->",
       "   <!-- Patching to files on disk -->",
       "    <!-- patching HD files for base from the hard drive -->",
       "    <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" input0=\"" +
           Folder() + "Readme.txt\" input1=\"Readme.patch\" to=\"Readme.txt\" size=\"11?\" "
           "/></repack_into>",
       "   </target>",
       "   <target location=\"user\">",
       "    <repack_into type=\"kvx\" options=\"type_and_creator/W!pqQor!\" conflict=\"replace\" "
       "container=\"Data_Gm3\\PC\\KVXs\\patch.KVX\">",
       "     <repack type=\"deletemarker\" to=\"Data\\gone.dat\" size=\"0\" />",
       "     <progress message=\"Installing game data into patch.KVX\" />",
       "     <repack type=\"copypatch\" input0_channel1=\"new.dat\" to=\"Data/new.dat\" "
       "size=\"3?\" />",
       "    </repack_into>",
       "    <launch_on_shutdown path=\"Launcher.app\" />",
       "   </target>",
       "  </archive>",
       "</install>"});
  // Nothing named in the delete list is there: no line for it.
  EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
              return line.find("Nothing") != std::string::npos;
            }));
}

TEST_F(PatchRunTest, PatchesThatDoNotFitAreRefusedBeforeAnyScriptIsWritten) {
  struct Case {
    const char* what;
    Testing::ArchiveEntries entries;
    const char* message;
  };
  Bundle("Game/Game.app", "1.0.0.0");
  const Case cases[] = {
      {"for another version",
       {{"patch.cmd", {"FileVersionEqualTo Game.app 1.1.0.0 255.255.255.255\n"}},
        {"patch.lst", {""}},
        {"revert.lst", {""}},
        {"hdfiles.lst", {""}}},
       "ExactlyButYouHaveOlder"},
      {"without its file list", {{"patch.cmd", {"PatchVersion 2\n"}}}, "patch.lst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearInstallerParameters();
    SetInstallerParameter(Path("Game"), kParamInstalledProductFolder);
    PatchArchive("p.kvx", c.entries);
    SimplePatcherSpecific patcher;
    const InstallerStatus status = patcher.CheckVersion(0);
    EXPECT_EQ(kStatusError, status.Code());
    EXPECT_NE(std::string::npos, status.Message().find(c.message)) << status.Message();
    EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
  }

  // A damaged download: the archive is there but is no archive.
  ClearInstallerParameters();
  SetInstallerParameter(Path("Game"), kParamInstalledProductFolder);
  Put("data/damaged.kvx", std::string(4096, 'x'));
  SetInstallerParameter("damaged.kvx", kParamPatchArchives);
  SimplePatcherSpecific patcher;
  EXPECT_EQ(kStatusError, patcher.CheckVersion(0).Code());
  EXPECT_FALSE(std::filesystem::exists(ScriptPath()));
  EXPECT_EQ("old readme",
            std::string(std::istreambuf_iterator<char>(
                            *std::make_unique<std::ifstream>(Path("Game/Readme.txt"))),
                        {}));
}

TEST_F(PatchRunTest, BackupArchivesArePatchedAndRebuiltAlongTheLooseFiles) {
  ASSERT_TRUE(Testing::WriteArchive(Path("Game/backup-base.kvx"),
                                    {{"Readme.txt", {"old readme"}}, {"Other.txt", {"kept"}}}));
  PatchArchive("p.kvx", {{"patch.cmd", {"PatchVersion 3\n"}},
                         {"patch.lst", {"Readme.txt;Readme.patch;base\n"}},
                         {"revert.lst", {""}},
                         {"hdfiles.lst", {"Readme.txt;base\n"}},
                         {"delete.lst", {""}},
                         {"Readme.patch", {"patch"}}});
  BackupPatcher patcher;
  const InstallerStatus status = patcher.CheckVersion(0);
  ASSERT_TRUE(status.IsOk()) << status.Message();
  const std::string backup = Folder() + "backup-base.kvx";
  Testing::ExpectInOrder(
      ScriptLines(),
      {"    <!-- patching HD files with backup-base.KVX -->",
       "    <archive origin=\"root\" channel=\"0\" path=\"" + backup + "\">",
       "     <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
       "input0=\"Readme.txt\" input1=\"Readme.patch\" to=\"Readme.txt\" size=\"10?\" "
       "/></repack_into>",
       "    </archive>", "    <!-- Update (rebuild) backup.KVX archives -->",
       "    <repack_into type=\"kvx\" options=\"type_and_creator/W!pqQor!\" conflict=\"replace\" "
       "container=\"backup-new-base.kvx\">",
       "     <archive origin=\"root\" channel=\"0\" path=\"" + backup + "\">",
       "      <repack type=\"kvxcopy\" input0=\"Other.txt\" size=\"4\" />",
       "      <repack type=\"patch\" input0=\"Readme.txt\" input1=\"Readme.patch\" "
       "to=\"Readme.txt\" size=\"10?\" />",
       "     </archive>", "    </repack_into>"});
}

}  // namespace
}  // namespace Installer
