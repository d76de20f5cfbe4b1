// The uninstall data: the file written from the run's changes, and an old file merged with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

class UninstallDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    InstallerProgress::Reset();
    m_root = m_temp.Path() + "/Game/";
    std::filesystem::create_directories(m_root);
    GetInstallerState().targetPath = m_root;
    GetInstallerState().pass = 1;
    m_key = ToBackslashPath(m_root);
  }
  void TearDown() override { InstallerProgress::Reset(); }

  // Runs the command's phases as the engine does; answers the first failure or the execute
  // step's status.
  InstallerStatus RunCommand(const char* className, const char* path = "Uninstall.xml") {
    const char* attributes[] = {"path", path, nullptr};
    std::unique_ptr<FileOperation> command;
    InstallerStatus status = GetCommandRegistry().Create(className, attributes, &command);
    if (status.IsFailure()) return status;
    for (auto phase : {&FileOperation::Validate, &FileOperation::ConflictCheck}) {
      status = ((*command).*phase)();
      if (status.IsFailure()) return status;
    }
    status = command->Execute();
    if (status.IsFailure()) return status;
    command->Postflight();
    return status;
  }
  std::string Written() const {
    std::ifstream in(m_root + "Uninstall.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteOld(const std::string& text) {
    std::ofstream(m_root + "Uninstall.xml", std::ios::binary) << text;
  }
  // The slash form of a path in the install folder, as the lines show it.
  std::string Shown(const std::string& name) const { return m_root + name; }

  Quillmar::Testing::TempFolder m_temp{"quillmar-uninstall-data"};
  std::string m_root;
  std::string m_key;  // the install folder in backslash form
  Testing::PlanConflicts m_conflicts;
  Testing::ScopedCommandConflicts m_scoped{&m_conflicts};
};

TEST_F(UninstallDataTest, ANewFileListsEveryObjectOfTheRun) {
  GetProductData().Define("AddRemoveProgramsKey", "Game \"Gold\"");
  GetLocalizationTable().Define("Remove", "Remove & clean");
  GetInstallerState().uninstallLines = {"<uninstall_add_remove_programs product=\"Game\" />"};
  UninstallInfo recursive{UninstallInfo::kRecursive, "Keep \"saves\"?"};
  m_conflicts.changes.addedFiles = {{m_key + "Data\\a.dat", {}},
                                    {m_key + "Game.lnk", {}},
                                    {m_key + "Cache.tmp", {UninstallInfo::kSkip, ""}}};
  m_conflicts.changes.replacedFiles = {{m_key + "B.dat", {UninstallInfo::kForceRecursive, ""}}};
  m_conflicts.changes.removedFiles = {m_key + "gone.dat"};
  m_conflicts.changes.addedFolders = {{m_key + "Data", recursive}};

  ASSERT_TRUE(RunCommand("CreateUninstallData").IsOk());
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<uninstall product=\"Game &quot;Gold&quot;\">\r\n"
      "<localization>\r\n"
      "Remove                                            Remove &amp; clean\r\n"
      "</localization>\r\n"
      "<uninstall_file path=\"" + Shown("B.dat") + "\" type=\"force_recursive\" />\r\n"
      "<uninstall_file path=\"" + Shown("Data/a.dat") + "\"  />\r\n"
      "<uninstall_file path=\"" + Shown("Game.lnk") + "\"  optional=\"1\" />\r\n"
      "<uninstall_file path=\"" + Shown("Uninstall.xml") + "\" type=\"defer\" />\r\n"
      "<uninstall_folder path=\"" + Shown("Data") + "\" type=\"recursive\" "
      "option_message=\"Keep &quot;saves&quot;?\" />\r\n"
      "<uninstall_add_remove_programs product=\"Game\" />\r\n"
      "</uninstall>\r\n";
  EXPECT_EQ(Written(), expected);
  // The file declared itself, to be replaced and removed last on uninstall.
  ASSERT_EQ(m_conflicts.declared.size(), 1u);
  EXPECT_EQ(m_conflicts.declared[0].uninstall.type, UninstallInfo::kDefer);
  EXPECT_EQ(m_conflicts.declared[0].rule.rule, ConflictResolution::kReplace);
  EXPECT_FALSE(m_conflicts.declared[0].optional);
  EXPECT_EQ(InstallerProgress::GetUninstallPath(), m_root + "Uninstall.exe");
}

TEST_F(UninstallDataTest, AnUpdateMergesTheRunIntoTheOldFile) {
  GetProductData().Define("ProductName", "Game 2");
  WriteOld("<?xml version=\"1.0\"?>\n"
           "<uninstall product=\"Game 1\">\n"
           "  <localization>\nRemove   Remove it\n  </localization>\n"
           "  <uninstall_file path=\"" + Shown("gone.dat") + "\"><note>x</note></uninstall_file>\n"
           "  <uninstall_file path=\"" + Shown("kept.dat") + "\" type=\"defer\"/>\n"
           "  <uninstall_folder path=\"" + Shown("Old") + "\" type=\"recursive\"/>\n"
           "  <remove_registry_key key=\"K\" value=\"V\" flags=\"1\" />\n"
           "</uninstall>\n");
  m_conflicts.changes.removedFiles = {m_key + "gone.dat"};
  m_conflicts.changes.removedFolders = {m_key + "Old"};
  m_conflicts.changes.addedFiles = {{m_key + "kept.dat", {}}, {m_key + "new.dat", {}}};
  m_conflicts.changes.addedFolders = {{m_key + "New", {}}};
  GetInstallerState().uninstallLines = {"<uninstall_add_remove_programs product=\"X\" />"};

  ASSERT_TRUE(RunCommand("UpdateUninstallData").IsOk());
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<uninstall product=\"Game 2\">\n"
      "  <localization>\nRemove   Remove it\n  </localization>\n"
      "  \n"
      "  <uninstall_file path=\"" + Shown("kept.dat") + "\" type=\"defer\" />\n"
      "  \n"
      "  <remove_registry_key key=\"K\" value=\"V\" flags=\"1\" />\n"
      "<uninstall_file path=\"" + Shown("new.dat") + "\"  />\r\n"
      "<uninstall_file path=\"" + Shown("Uninstall.xml") + "\" type=\"defer\" />\r\n"
      "<uninstall_folder path=\"" + Shown("New") + "\"  />\r\n"
      "</uninstall>";  // the run's own uninstall lines are not added
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(InstallerProgress::GetUninstallPath(), m_root + "Uninstall.exe");
}

TEST_F(UninstallDataTest, AnUpdateOfAnEmptyRootOpensIt) {
  WriteOld("<uninstall product=\"Game\"/>");
  m_conflicts.changes.addedFiles = {{m_key + "new.dat", {}}};
  ASSERT_TRUE(RunCommand("UpdateUninstallData").IsOk());
  EXPECT_EQ(Written(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<uninstall product=\"\">\r\n"
            "<uninstall_file path=\"" + Shown("new.dat") + "\"  />\r\n"
            "<uninstall_file path=\"" + Shown("Uninstall.xml") + "\" type=\"defer\" />\r\n"
            "</uninstall>");
}

TEST_F(UninstallDataTest, AnUpdateWithNothingToUpdateDoesNothing) {
  // No old file.
  EXPECT_TRUE(RunCommand("UpdateUninstallData").IsOk());
  EXPECT_FALSE(std::filesystem::exists(m_root + "Uninstall.xml"));
  EXPECT_TRUE(m_conflicts.declared.empty());
  EXPECT_EQ(InstallerProgress::GetUninstallPath(), "");
  // No target folder.
  WriteOld("<uninstall/>");
  GetInstallerState().targetPath.clear();
  EXPECT_TRUE(RunCommand("UpdateUninstallData").IsOk());
  EXPECT_EQ(Written(), "<uninstall/>");
  EXPECT_TRUE(m_conflicts.declared.empty());
}

TEST_F(UninstallDataTest, ADamagedOldFileIsKeptWithAWarning) {
  WriteOld("<uninstall><uninstall_file path='a'>");
  const InstallerStatus status = RunCommand("UpdateUninstallData");
  EXPECT_EQ(status.Code(), kStatusWarning);
  EXPECT_FALSE(status.Message().empty());
  EXPECT_EQ(Written(), "<uninstall><uninstall_file path='a'>");
}

TEST_F(UninstallDataTest, PathFailures) {
  for (const char* className : {"CreateUninstallData", "UpdateUninstallData"}) {
    SCOPED_TRACE(className);
    EXPECT_EQ(RunCommand(className, "").Message(),
              std::string("Path not specified. <ContactTechSupport> (") + className +
                  "::Validate)");
    EXPECT_EQ(RunCommand(className, "../Uninstall.xml").Code(), kStatusError);
  }
  // A file that cannot be created stops the execute step.
  std::filesystem::create_directories(m_root + "Uninstall.xml");
  EXPECT_EQ(RunCommand("CreateUninstallData").Code(), kStatusError);
}

}  // namespace
}  // namespace Installer
