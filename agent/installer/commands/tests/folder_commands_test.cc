// create_folder and delete: what they declare to the conflict manager, with a plan over a
// small folder on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

// Checks what the folder and file commands tell the conflict manager, using a small tree on disk
// and m_conflicts, which records each declaration. Check carries a command from its attributes
// through Validate to ConflictCheck; the tests then compare the returned status with the recorded
// calls. The command registry, symbol tables and installer state are global, so SetUp resets them
// and builds the tree again before each test. A test can also steer the outcome by presetting a
// status or a planned object in m_conflicts.
class FolderCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    // Ends in a slash, so expected paths are formed by plain appending: m_root + "Data".
    m_root = m_temp.Path() + "/Game/";
    std::filesystem::create_directories(m_root + "Kept");
    std::filesystem::create_directories(m_root + "Empty");
    std::filesystem::create_directories(m_root + "Source");
    // Kept holds a file and Empty does not; the plain folder delete is refused for the first and
    // allowed for the second.
    std::ofstream(m_root + "Kept/save.dat") << "x";
    std::ofstream(m_root + "old.txt") << "x";
    std::ofstream(m_root + "Source/moved.txt") << "x";
    GetInstallerState().targetPath = m_root;
    // The source folder lies inside the target, so a delete that uses the source path is expected
    // at m_root + "Source/moved.txt".
    GetInstallerState().sourcePath = m_root + "Source/";
    GetInstallerState().pass = 1;
  }

  // The status of the command's validation and, when that passes, of its conflict check.
  InstallerStatus Check(const char* className, std::vector<const char*> attributes) {
    // The registry reads a flat list of names and values that ends at a null pointer. The vector
    // is a copy, so the case tables stay unchanged.
    attributes.push_back(nullptr);
    std::unique_ptr<FileOperation> command;
    InstallerStatus status = GetCommandRegistry().Create(className, attributes.data(), &command);
    // Creation has to succeed here. Tests of attributes that are refused while the script is read
    // call the registry directly instead.
    EXPECT_TRUE(status.IsOk()) << status.Message();
    status = command->Validate();
    // After a failed validation the conflict check is not reached, so a path refused there
    // declares nothing.
    if (status.IsFailure()) return status;
    return command->ConflictCheck();
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-folder-commands"};
  std::string m_root;
  Testing::PlanConflicts m_conflicts;
  // Holds the address of m_conflicts, so it must stay declared after it: members are destroyed in
  // reverse order, and the recorder then outlives its registration.
  Testing::ScopedCommandConflicts m_scoped{&m_conflicts};
};

TEST_F(FolderCommandsTest, CreateFolderDeclaresTheFolderInTheTarget) {
  ASSERT_TRUE(Check("CreateFolder", {"path", "Data", "uninstall", "recursive", "option_message",
                                     "{KeepSaves}", "grant_everyone", "0"})
                  .IsOk());
  // Must stop the test on failure, since the next line takes element 0.
  ASSERT_EQ(m_conflicts.declared.size(), 1u);
  const auto& folder = m_conflicts.declared[0];
  EXPECT_EQ(folder.call, "AddFolder");
  EXPECT_EQ(folder.pass, 1);
  EXPECT_EQ(folder.path, m_root + "Data");
  EXPECT_EQ(folder.uninstall.type, UninstallInfo::kRecursive);
  // No KeepSaves symbol is defined in this test, and the message is declared with its braces still
  // in place.
  EXPECT_EQ(folder.uninstall.message, "{KeepSaves}");
  EXPECT_FALSE(folder.optional);  // the manager's errors stay errors
  EXPECT_FALSE(folder.grantEveryone);

  // An empty path is the target folder itself.
  ASSERT_TRUE(Check("CreateFolder", {}).IsOk());
  // The recorder was not reset, so the second declaration is the last entry rather than the only
  // one.
  EXPECT_EQ(m_conflicts.declared.back().path, m_root);
}

TEST_F(FolderCommandsTest, CreateFolderFailures) {
  // A message needs a recursive uninstall.
  EXPECT_EQ(Check("CreateFolder", {"path", "D", "option_message", "Bye"}).Message(),
            "You can only assign a message (such as \"Bye\") to a recursively uninstalled "
            "folder. <ContactTechSupport> (UninstallInfo::ValidateForFolder)");
  // force_recursive satisfies the rule just as recursive does; only the uninstall type differs
  // from the refused case.
  EXPECT_TRUE(Check("CreateFolder", {"path", "D", "option_message", "Bye", "uninstall",
                                     "force_recursive"})
                  .IsOk());

  // Optional drops a warning or error of the declaration; without it, it is passed on.
  m_conflicts.addStatus = InstallerStatus::Warning("folder exists");
  EXPECT_EQ(Check("CreateFolder", {"path", "D"}).Code(), kStatusWarning);
  // The same warning is preset, yet nothing of it may remain: code, message and detail code all
  // have to be back at their plain values.
  const InstallerStatus optional = Check("CreateFolder", {"path", "D", "optional", "1"});
  EXPECT_TRUE(optional.IsOk());
  EXPECT_EQ(optional.Message(), "");
  EXPECT_EQ(optional.DetailCode(), kDetailNone);
  m_conflicts.addStatus = InstallerStatus::Information("merged");
  // Information is neither a warning nor an error, so optional leaves it alone.
  EXPECT_EQ(Check("CreateFolder", {"path", "D", "optional", "1"}).Code(), kStatusInformation);

  // Nothing is declared outside the folder, nor when no target folder is open.
  m_conflicts.addStatus = {};
  // The checks above have recorded declarations; without this the final test for an empty list
  // would fail.
  m_conflicts.declared.clear();
  EXPECT_EQ(Check("CreateFolder", {"path", "../Elsewhere"}).Code(), kStatusError);
  GetInstallerState().targetPath.clear();
  EXPECT_EQ(Check("CreateFolder", {"path", "Data"}).Message(),
            "No folder is open for \"Data\". <ContactTechSupport> (CreateFolder::ConflictCheck)");
  EXPECT_TRUE(m_conflicts.declared.empty());
}

TEST_F(FolderCommandsTest, DeleteDeclaresItsRemovalByType) {
  // Built at run time because the temporary path is part of the text, set directly after the tag's
  // name with no space.
  const std::string notEmpty =
      "<ErrorDeletingFolder" + m_root + "Kept> <ContactTechSupport> "
      "(DeleteFile::ConflictCheck/not empty)";
  // An empty calls list means that nothing may be declared. A file delete with a warning still
  // declares its removal and returns the warning as its status, but when the optional file is
  // missing there is no removal and the warning text is dropped too. With no type given the target
  // must be a file, so the folder Empty counts as missing.
  const struct {
    const char* name;
    std::vector<const char*> attributes;
    int32_t code;
    std::string message;
    std::vector<std::string> calls;
  } cases[] = {
      {"file", {"path", "old.txt"}, kStatusOk, "", {"DeleteFile " + m_root + "old.txt"}},
      {"file with warning",
       {"path", "old.txt", "warning", "Old file removed"},
       kStatusWarning,
       "Old file removed",
       {"DeleteFile " + m_root + "old.txt"}},
      {"missing file", {"path", "gone.txt"}, kStatusError, "nothing to remove at " + m_root +
       "gone.txt", {}},
      {"optional missing file", {"path", "gone.txt", "optional", "1", "warning", "w"}, kStatusOk,
       "", {}},
      {"optional file where a folder is", {"path", "Empty", "optional", "1"}, kStatusOk, "", {}},
      {"from the source folder",
       {"path", "moved.txt", "__use_source_path__", "1"},
       kStatusOk,
       "",
       {"DeleteFile " + m_root + "Source/moved.txt"}},
      {"recursive folder with contents",
       {"type", "recursive_folder", "path", "Kept"},
       kStatusOk,
       "",
       {"DeleteFolder " + m_root + "Kept"}},
      {"optional missing folder",
       {"type", "recursive_folder", "path", "Gone", "optional", "1"},
       kStatusOk,
       "",
       {}},
      {"empty folder", {"type", "folder", "path", "Empty"}, kStatusOk, "",
       {"DeleteFolder " + m_root + "Empty"}},
      {"folder that keeps a file", {"type", "folder", "path", "Kept"}, kStatusError, notEmpty,
       {}},
      {"optional folder that keeps a file",
       {"type", "folder", "path", "Kept", "optional", "1"},
       kStatusOk,
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the calls of the row before, so that Calls holds just those of this row.
    m_conflicts.Reset();
    const InstallerStatus status = Check("DeleteFile", c.attributes);
    EXPECT_EQ(status.Code(), c.code);
    EXPECT_EQ(status.Message(), c.message);
    EXPECT_EQ(m_conflicts.Calls(), c.calls);
  }
}

TEST_F(FolderCommandsTest, DeleteOfAFolderSeesWhatThePlanPutsInIt) {
  // A file this install adds keeps the folder from being empty, one it removes does not.
  m_conflicts.plan[m_root + "Empty/new.dat"] = kObjectFile;
  const InstallerStatus kept = Check("DeleteFile", {"type", "folder", "path", "Empty"});
  EXPECT_EQ(kept.Code(), kStatusError);
  EXPECT_EQ(kept.DetailCode(), 103);
  m_conflicts.Reset();
  // save.dat is still on disk, but the plan says nothing will be there, so the folder counts as
  // empty and needs no recursive delete.
  m_conflicts.plan[m_root + "Kept/save.dat"] = kObjectNothing;
  EXPECT_TRUE(Check("DeleteFile", {"type", "folder", "path", "Kept"}).IsOk());

  // An error of the emptiness check itself is passed on as it is.
  m_conflicts.Reset();
  // Empty has no contents on disk, so the error can come only from this preset status.
  m_conflicts.folderEmptyStatus = InstallerStatus::Error("cannot list");
  EXPECT_EQ(Check("DeleteFile", {"type", "folder", "path", "Empty"}).Message(), "cannot list");
}

TEST_F(FolderCommandsTest, DeleteFailuresWhileTheScriptIsRead) {
  std::unique_ptr<FileOperation> command;
  // Type names are matched by case: "folder" is accepted elsewhere, "Folder" is not.
  const char* badType[] = {"type", "Folder", nullptr};
  EXPECT_EQ(GetCommandRegistry().Create("DeleteFile", badType, &command).Message(),
            "Unrecognized delete type \"Folder\". (DeleteFile::SetType)");
  // Create reports the error and still hands over a command, so callers have to look at the status
  // and not at the pointer.
  ASSERT_NE(command, nullptr);
  // The type stays a file, which needs a path.
  EXPECT_EQ(command->Validate().Message(),
            "Path not specified. <ContactTechSupport> (DeleteFile::Validate)");
  // A folder without a path is the target folder itself.
  EXPECT_TRUE(Check("DeleteFile", {"type", "recursive_folder"}).IsOk());
  // With no path the whole target folder is declared for removal, contents included.
  EXPECT_EQ(m_conflicts.Calls().back(), "DeleteFolder " + m_root);
  // Kept goes one level down, the first ".." returns to the target folder and the second leaves
  // it. Validate refuses this before any declaration.
  EXPECT_EQ(Check("DeleteFile", {"path", "Kept/../../x"}).Message(),
            "The path \"Kept/../../x\" leaves its folder. <ContactTechSupport> "
            "(DeleteFile::Validate)");
}

}  // namespace
}  // namespace Installer
