// Install scripts that use the commands, run through the installer's entry into a temporary
// folder, with a small conflict manager that creates and removes what the commands declare.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/commands/tests/ScriptRun.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/testing/RunFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "shared/Registry/KRegCompat.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

using CommandsRunTest = Testing::FakeConflictsRunTest;

// Follows one script through a whole run. The conflict check declares the folders to
// PlanConflicts, CreateAll makes the added ones and ResolveConflicts removes the deleted ones. The
// optional delete of a file that does not exist declares nothing, so it is missing from the
// expected calls.
TEST_F(CommandsRunTest, AScriptMakesAndRemovesFoldersAndReportsItsMessages) {
  EXPECT_EQ(Run("<log message='Installing {Name}'/>\n"
                "<warn message='Old data goes'/>\n"
                "<create_folder path='Data'/>\n"
                "<create_folder path='Data/Saves' uninstall='skip'/>\n"
                "<delete type='recursive_folder' path='Old'/>\n"
                "<delete path='Old/gone.txt' optional='1'/>"),
            kRunSucceeded)
      << Error();
  EXPECT_TRUE(Exists("Data/Saves"));
  // Old went with its contents, a file and an empty folder, because the type was recursive_folder.
  // The plain folder type fails on it in the next test.
  EXPECT_FALSE(Exists("Old"));
  // The declarations came in the pass of the conflict check (the second pass of the run).
  EXPECT_EQ(m_conflicts.Calls(),
            (std::vector<std::string>{"AddFolder " + m_dataSet.installRoot + "/Data",
                                      "AddFolder " + m_dataSet.installRoot + "/Data/Saves",
                                      "DeleteFolder " + m_dataSet.installRoot + "/Old"}));
  for (const auto& declared : m_conflicts.declared) EXPECT_EQ(declared.pass, 1);

  // The number in front tells the kind of line: the log element gives 1, the warn element 2.
  EXPECT_TRUE(Logged("1 Installing Quillmar"));
  EXPECT_TRUE(Logged("2 Old data goes"));
  EXPECT_TRUE(Logged("1 <InstallSuccessful>"));
  bool heading = false;
  for (const std::string& message : m_log.messages) {
    // Compares just the start of the line, since what follows "On" is not known to the test. This
    // line has no number in front.
    heading |= message.rfind("<InstallingInstallerTo" + m_dataSet.installRoot + "On", 0) == 0;
  }
  EXPECT_TRUE(heading);
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kProgressMessage), "<InstallSuccessful>");
}

TEST_F(CommandsRunTest, FailuresStopTheRunBeforeAnythingChanges) {
  const struct {
    const char* name;
    std::string script;
    std::string error;
  } cases[] = {
      {"flunk", "<warn message='first'/><flunk message='{NoSuchKey} is required'/>",
       "{NoSuchKey} is required"},
      {"path out of the folder", "<create_folder path='../Outside'/>",
       "The path \"../Outside\" leaves its folder."},
      {"folder not empty", "<delete type='folder' path='Old'/>",
       "<ErrorDeletingFolder" + m_dataSet.installRoot + "/Old>"},
      {"flunk inside nonfatal", "<nonfatal><flunk message='still fatal'/></nonfatal>",
       "still fatal"},
      {"missing archive", "<archive path='missing.kvx' origin='target'></archive>",
       "<File" + m_dataSet.installRoot + "/missing.kvxNotFound> <ContactTechSupport> "
       "(OpenArchive::Execute)"},
      {"missing item", "<must_exist path='Nothing' type='file'/>", "<RequiredFileNothingMissing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture resets the progress once per test, so each case has to do it for itself.
    InstallerProgress::Reset();
    // The added create_folder would succeed by itself. That After is missing shows that the
    // failing element stopped the run before the folders were made.
    EXPECT_EQ(Run(c.script + "<create_folder path='After'/>"), kRunFailed);
    // Searched for, not compared whole, because the report can hold more text around the error,
    // such as the place it came from.
    EXPECT_NE(Error().find(c.error), std::string::npos) << Error();
    EXPECT_FALSE(Exists("After"));
    // The install folder is Game inside the temporary folder, so "../Outside" would have landed
    // here, beside it.
    EXPECT_FALSE(std::filesystem::exists(m_temp.Path() + "/Outside"));
    // All cases share one install folder, so a case that removed this file would also spoil the
    // ones after it.
    EXPECT_TRUE(Exists("Old/readme.txt"));
  }
  // The warning before the flunk was logged before the load stopped.
  InstallerProgress::Reset();
  // Run empties the log first, so the first message below belongs to this run and not to the last
  // case.
  Run(cases[0].script);
  ASSERT_GE(m_log.messages.size(), 2u);
  EXPECT_EQ(m_log.messages[0], "2 first");
}

// The empty inner block checks that its end does not end the outer one: the missing archive after
// it is still forgiven. The other two misses lie outside the block and pass for their own reasons,
// one by optional and one by its warning text, which is logged in place of an error.
TEST_F(CommandsRunTest, ANonfatalBlockLetsTheInstallGoOnAfterAnError) {
  EXPECT_EQ(Run("<nonfatal><nonfatal></nonfatal>"
                "<archive path='missing.kvx' origin='target'></archive></nonfatal>"
                "<archive path='missing.kvx' origin='target' optional='1'></archive>"
                "<must_exist path='Old' type='folder'/>"
                "<must_exist path='Nothing' type='file' warning='Nothing is missing'/>"
                "<create_folder path='After'/>"),
            kRunSucceeded)
      << Error();
  EXPECT_TRUE(Exists("After"));
  // Logged as a plain message, not as an error.
  EXPECT_TRUE(Logged("1 <File" + m_dataSet.installRoot +
                     "/missing.kvxNotFound> <ContactTechSupport> (OpenArchive::Execute)"));
  // The end of the archive element is still carried out after its opening failed, and finds no
  // archive to take off the stack. That second error is forgiven in the same way.
  EXPECT_TRUE(Logged("1 Archive stack is unbalanced. (InstallerState::PopArchive)"));
  EXPECT_TRUE(Logged("2 Nothing is missing"));
  EXPECT_EQ(Error().find("Archive stack"), std::string::npos) << Error();
}

}  // namespace
}  // namespace Installer

namespace Installer {
namespace {

TEST_F(CommandsRunTest, TheUninstallDataFollowsEachRun) {
  const std::string root = m_dataSet.installRoot;
  // Puts the registry's preference files into the temporary folder. The reset after it drops what
  // was cached before the change, so it has to come second.
  setenv("XDG_CONFIG_HOME", (m_temp.Path() + "/config").c_str(), 1);
  KRegResetForTesting();
  ASSERT_EQ(Run("<create_folder path='Data'/>"
                "<registry_key where='user' key_name='Game' value_name='Path' target_path=''/>"
                "<create_uninstall_data path='Uninstall.xml'/>"),
            kRunSucceeded)
      << Error();
  char stored[1024] = {};
  EXPECT_TRUE(KRegLoadString("Game", "Path", 1, stored, sizeof stored));
  // An empty target_path stands for the target folder itself, written with its closing slash.
  EXPECT_EQ(std::string(stored), root + "/");
  KRegResetForTesting();
  unsetenv("XDG_CONFIG_HOME");
  auto read = [&] {
    // Binary mode keeps the \r\n line ends that the checks below look for.
    std::ifstream in(root + "/Uninstall.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = read();
  // The two spaces before the end are part of the format: they surround the place where an entry
  // with an uninstall type, like the next one, has its type attribute.
  EXPECT_NE(first.find("<uninstall_folder path=\"" + root + "/Data\"  />\r\n"), std::string::npos)
      << first;
  EXPECT_NE(first.find("<uninstall_file path=\"" + root + "/Uninstall.xml\" type=\"defer\" />"),
            std::string::npos);
  EXPECT_NE(first.find("<remove_registry_key key=\"Game\" value=\"Path\" flags=\"1\" />\r\n"
                       "</uninstall>"),
            std::string::npos);
  EXPECT_EQ(InstallerProgress::GetUninstallPath(), root + "/Uninstall.exe");

  // A later run adds its folder and keeps what the first one listed.
  ASSERT_EQ(Run("<create_folder path='More'/><update_uninstall_data path='Uninstall.xml'/>"),
            kRunSucceeded)
      << Error();
  // Run cleared the manager's list before the second script, so Data can be in this file just
  // because the update read the first one.
  const std::string second = read();
  const size_t data = second.find("path=\"" + root + "/Data\"");
  const size_t more = second.find("<uninstall_folder path=\"" + root + "/More\"  />\r\n");
  EXPECT_NE(data, std::string::npos) << second;
  EXPECT_NE(more, std::string::npos) << second;
  // Entries of earlier runs stay in front of the new ones.
  EXPECT_LT(data, more);
  // Searches again from one character past the first match. The data file is named in the first
  // run's list and written again by the second, yet must not get a second entry.
  EXPECT_EQ(second.find("Uninstall.xml", second.find("Uninstall.xml") + 1), std::string::npos)
      << "listed once: " << second;
}

}  // namespace
}  // namespace Installer
