// Install scripts run through the installer's entry with the engine services installed, into a
// temporary folder: the commands declare their changes to the process's conflict manager, which
// creates them under working names, commits them, or undoes them when the run fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/conflicts/testing/ConflictFixture.h"
#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/jobs/FileTargets.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/testing/RunFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/Testing/TempFolder.h"

namespace Installer::Testing {
namespace {

// ---- Stand-ins for the repack commands: a file target, and a copy of a file on disk ----

// <repack_into type="file" conflict=".." uninstall="..">: makes a file target current in the
// phases in which the copies inside use it.
class CopyInto final : public FileOperation {
 public:
  // The base gets the same name that StandInFactory matches to build this command.
  CopyInto() : FileOperation("OpenRepackTarget") {}
  static InstallerStatus Create(const char** attributes, std::unique_ptr<FileOperation>* out) {
    auto command = std::make_unique<CopyInto>();
    InstallerStatus status;
    // The attributes are a flat array of name and value pairs ended by a null name, hence the step
    // of two. A null array counts as no attributes.
    for (const char** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
      const std::string name = at[0];
      if (name == "conflict") status.Merge(command->m_conflict.Parse(at[1]));
      if (name == "uninstall") status.Merge(command->m_uninstall.SetUninstallType(at[1]));
    }
    *out = std::move(command);
    // A bad value does not stop the loop: the command is handed out anyway, and the merged status
    // carries the failure.
    return status;
  }
  // Both phases build a target of their own, so nothing the first target gathered in the conflict
  // check reaches Execute.
  InstallerStatus ConflictCheck() override { return MakeCurrent(); }
  InstallerStatus Execute() override { return MakeCurrent(); }

 private:
  InstallerStatus MakeCurrent() {
    m_target = std::make_unique<FileTarget>(m_conflict, &m_uninstall);
    // The state gets a raw pointer while this command keeps the ownership, so the command must
    // live until CloseCopyInto has closed the target. In the second phase the assignment above has
    // already destroyed the first target, and this call replaces the pointer to it.
    GetInstallerState().SetRepackTarget(m_target.get());
    return {};
  }

  ConflictResolution m_conflict;
  UninstallInfo m_uninstall;
  // Declared after the two members it is built from, so it is destroyed before them and its
  // pointer to m_uninstall does not outlive the object.
  std::unique_ptr<FileTarget> m_target;
};

// Closes in both phases because CopyInto opens in both; a target left current after the conflict
// check would still be there when the commands execute.
class CloseCopyInto final : public FileOperation {
 public:
  CloseCopyInto() : FileOperation("CloseRepackTarget") {}
  InstallerStatus ConflictCheck() override { return GetInstallerState().CloseRepackTarget(); }
  InstallerStatus Execute() override { return GetInstallerState().CloseRepackTarget(); }
};

// <repack input0="{Src}/a" to="Data/a"/>: copies the file into the current target.
class CopyFile final : public FileOperation {
 public:
  CopyFile() : FileOperation("Repack") {}
  static InstallerStatus Create(const char** attributes, std::unique_ptr<FileOperation>* out) {
    auto command = std::make_unique<CopyFile>();
    for (const char** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
      const std::string name = at[0];
      // Only the source goes through the symbols: '{Src}/a.txt' becomes the temporary folder's
      // Source/a.txt. The destination is passed on as written.
      if (name == "input0") command->m_from = GetScriptSymbols().Expand(at[1]);
      if (name == "to") command->m_to = at[1];
    }
    *out = std::move(command);
    return {};
  }
  // Declares the destination only. The source is not looked at here, so a missing one passes the
  // conflict check and fails in Execute, which the "copy fails" case relies on. A CopyInto must
  // have made a target current first.
  InstallerStatus ConflictCheck() override { return CurrentRepackTarget()->ConflictCheckFile(m_to); }
  InstallerStatus Execute() override {
    std::ifstream in(m_from, std::ios::binary);
    if (!in) return InstallerStatus::Error("No source " + m_from);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    RepackTarget* target = CurrentRepackTarget();
    KFileHandle handle = nullptr;
    InstallerStatus status = target->Open(m_to, m_from, static_cast<uint32_t>(bytes.size()), "",
                                          0, &handle);
    // Without an open handle there is nothing to write or close.
    if (status.IsFailure()) return status;
    status.Merge(target->Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), -1));
    // Closed even when the write failed, so the handle is not left open; the merge keeps the
    // failures of both steps.
    status.Merge(target->Close(handle));
    return status;
  }

 private:
  std::string m_from;
  std::string m_to;
};

class StandInFactory final : public ICommandFactory {
 public:
  InstallerStatus Create(std::string_view className, const char** attributes,
                         std::unique_ptr<FileOperation>* command) override {
    if (className == "OpenRepackTarget") return CopyInto::Create(attributes, command);
    if (className == "CloseRepackTarget") {
      *command = std::make_unique<CloseCopyInto>();
      return {};
    }
    if (className == "Repack") return CopyFile::Create(attributes, command);
    return GetCommandRegistry().Create(className, attributes, command);
  }
};

// A product that merges its saved games folder into the one already there.
class KeepSavesRules final : public IProductRules {
 public:
  int32_t ConflictRuleForPath(int32_t rule, const std::string& path) override {
    // The length is checked first because size() - 5 would wrap around for a shorter path. The
    // match is on the ending alone: "/Game/Saves" with kReplace becomes kOverlayFolders, while
    // "/Game/Cache" keeps kReplace.
    const bool saves = path.size() >= 5 && path.compare(path.size() - 5, 5, "Saves") == 0;
    if (saves && rule == ConflictResolution::kReplace) return ConflictResolution::kOverlayFolders;
    return rule;
  }
};

// The initializer registers the real commands once for the process, before the tests run, instead
// of once per test. SetUp checks the flag.
const bool g_registered = [] {
  RegisterInstallerCommands();
  return true;
}();

class EngineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_registered);
    // The install root is a subfolder, so a snapshot of it holds neither the sources nor the
    // script, which lie beside it.
    m_root = m_temp.Path() + "/Game";
    m_dataSet.installRoot = m_root;
    m_dataSet.scriptPath = m_temp.Path() + "/InstallerFileList.xml";
    m_dataSet.symbols = {{"Src", m_temp.Path() + "/Source"}};
    Put("Source/a.txt", "new a");
    Put("Source/readme.txt", "new readme");
    Put("Game/readme.txt", "old readme");
    Put("Game/Old/gone.txt", "bye");
    Put("Game/notes.txt", "notes");
    Put("Game/Saves/slot1", "save");
    Put("Game/Cache/stale.bin", "stale");
    ClearInstallerParameters();
    InstallerProgress::Reset();
    // The manager, progress and parameters are shared by the whole process, so what an earlier
    // test left there is dropped before this one starts.
    ConflictManager::Instance().Reset();
    InstallEngineServices();
    SetCommandFactory(&m_factory);
    SetProductRules(std::make_unique<KeepSavesRules>());
  }
  // The process-wide slots are emptied while the fixture's members still exist. m_factory dies
  // with the fixture, so a pointer left in the slot would dangle.
  void TearDown() override {
    SetProductRules(nullptr);
    SetCommandFactory(nullptr);
    SetRunHooks(nullptr);
    SetCommandConflicts(nullptr);
    SetConflictManager(nullptr);
    SetInstallerJobs(nullptr);
    InstallerProgress::Reset();
    ClearInstallerParameters();
  }

  void Put(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = m_temp.Path() + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Names are relative to the install root here, but to the temporary folder in Put. A missing
  // file reads as an empty string.
  std::string Read(const std::string& name) const {
    std::ifstream in(m_root + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int32_t Run(const std::string& body) {
    // The stream is a temporary that ends with this statement, so the script is flushed and closed
    // before RunInstaller reads it.
    std::ofstream(m_dataSet.scriptPath) << "<?xml version='1.0'?>\n<install>\n"
                                        << "<target location='user'>\n"
                                        << body << "\n</target>\n</install>\n";
    // Cleared per run, so a test that runs several scripts sees only the messages of the latest
    // one.
    m_log.messages.clear();
    m_log.reported.clear();
    return RunInstaller("test_product", nullptr);
  }
  bool Logged(const std::string& part) const {
    for (const std::string& message : m_log.messages) {
      if (message.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string Report() const {
    std::string text;
    for (const std::string& line : m_log.reported) text += line + "\n";
    return text;
  }

  // The order of the members matters: each scoped installer follows the object it points to, so it
  // is destroyed first, and the temporary folder, declared before them all, goes last.
  Quillmar::Testing::TempFolder m_temp{"quillmar-engine-run"};
  std::string m_root;
  FolderDataSet m_dataSet;
  ScopedDataSet m_scopedDataSet{&m_dataSet};
  KeepingLog m_log;
  ScopedLog m_scopedLog{&m_log};
  CountingElevatedLink m_elevated;
  ScopedElevatedLink m_scopedElevated{&m_elevated};
  StandInFactory m_factory;
};

// Each command meets another state of the folder: Data is new, Saves and Cache exist with
// contents, Old/gone.txt is there to delete, Data/a.txt is new and readme.txt is in the way. The
// uninstall data comes last.
constexpr char kScript[] =
    "<create_folder path='Data'/>\n"
    "<create_folder path='Saves' conflict='replace'/>\n"
    "<create_folder path='Cache' conflict='replace' uninstall='recursive'/>\n"
    "<delete path='Old/gone.txt'/>\n"
    "<repack_into type='file' conflict='replace'>"
    "<repack input0='{Src}/a.txt' to='Data/a.txt'/></repack_into>\n"
    "<repack_into type='file' conflict='warn'>"
    "<repack input0='{Src}/readme.txt' to='readme.txt'/></repack_into>\n"
    "<create_uninstall_data path='Uninstall.xml'/>\n";

TEST_F(EngineRunTest, TheScriptsChangesLandAndTheUninstallDataListsThem) {
  ASSERT_EQ(Run(kScript), kRunSucceeded) << Report();

  const Tree tree = Snapshot(m_root);
  // Its text is made by the run, so the tree below takes it as read and the checks further down
  // look at its lines.
  const std::string uninstall = Read("Uninstall.xml");
  // Cache and Saves carry the same 'replace' rule in the script. Cache lost stale.bin, but
  // KeepSavesRules turned the rule for Saves into an overlay, so slot1 survived. Old stays as an
  // empty folder, since only its file was deleted.
  EXPECT_EQ(tree, (Tree{{"Cache", "<dir>"},
                        {"Data", "<dir>"},
                        {"Data/a.txt", "new a"},
                        {"notes.txt", "notes"},
                        {"Old", "<dir>"},
                        {"Saves", "<dir>"},
                        // The product merges its saved games instead of replacing them.
                        {"Saves/slot1", "save"},
                        {"Uninstall.xml", uninstall},
                        {"readme.txt", "new readme"}}));

  // The file in the way was replaced under its rule, with its warning.
  EXPECT_TRUE(Logged("<File" + m_root + "/readme.txtWillBeOverwritten>"));
  // One message holds both parts: the folder was there, and its rule erases what is in it.
  EXPECT_TRUE(Logged("<Folder" + m_root + "/CacheAlreadyExists> <FolderContentsWillBeErased>"));
  // The commit's report reached the run's message log.
  EXPECT_TRUE(Logged("<InstalledFile" + m_root + "/Data/a.txt>"));
  EXPECT_TRUE(Logged("<DeletedFile" + m_root + "/Old/gone.txt>"));

  // An entry without a type has two spaces before the closing slash, as the type's place stays
  // empty. Cache has "recursive" from its uninstall attribute, and the uninstall file lists itself
  // with "defer".
  for (const std::string& line : {
           "<uninstall_file path=\"" + m_root + "/Data/a.txt\"  />\r\n",
           "<uninstall_file path=\"" + m_root + "/readme.txt\"  />\r\n",
           "<uninstall_file path=\"" + m_root + "/Uninstall.xml\" type=\"defer\" />\r\n",
           "<uninstall_folder path=\"" + m_root + "/Cache\" type=\"recursive\" />\r\n",
           "<uninstall_folder path=\"" + m_root + "/Data\"  />\r\n",
       }) {
    EXPECT_NE(uninstall.find(line), std::string::npos) << line << "\n" << uninstall;
  }
  // Removed files get no uninstall entry, whether deleted by a command or erased with a replaced
  // folder.
  EXPECT_EQ(uninstall.find("gone.txt"), std::string::npos) << uninstall;
  EXPECT_EQ(uninstall.find("stale.bin"), std::string::npos) << uninstall;
}

// Each case appends one failing command to the full working script, so there are real changes to
// undo or to hold back. The run must fail for the expected reason and leave the same tree.
TEST_F(EngineRunTest, AFailedRunLeavesTheFolderAsItWas) {
  const struct {
    const char* name;
    std::string script;
    std::string error;
  } cases[] = {
      // Fails while the commands execute: everything was created under working names by then.
      {"copy fails",
       std::string(kScript) + "<repack_into type='file'>"
                              "<repack input0='{Src}/missing.txt' to='Data/b.txt'/></repack_into>",
       "No source"},
      // Fails in the conflict check, before anything was created.
      {"already installed",
       std::string(kScript) + "<repack_into type='file' conflict='already_installed'>"
                              "<repack input0='{Src}/a.txt' to='notes.txt'/></repack_into>",
       "AlreadyInstalled"},
  };
  // Taken once for both cases: anything the first failed run left behind would also show up in the
  // second comparison.
  const Tree before = Snapshot(m_root);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp resets the progress once per test, but this test runs the installer twice.
    InstallerProgress::Reset();
    EXPECT_EQ(Run(c.script), kRunFailed);
    EXPECT_NE(Report().find(c.error), std::string::npos) << Report();
    EXPECT_EQ(Snapshot(m_root), before);
  }
}

// Uses no fixture, because the hooks look up the elevated link at each call and need only that
// link installed.
TEST(EngineRunHooksTest, ElevatedOperationsAndWrittenFilesGoToTheElevatedLink) {
  class AnsweringLink final : public CountingElevatedLink {
   public:
    int32_t CreateFolder(const std::string& path) override { return Answer("create " + path); }
    int32_t DeleteFolder(const std::string& path) override { return Answer("delete " + path); }
    int32_t MovePath(const std::string& from, const std::string& to) override {
      return Answer("move " + from + " " + to);
    }
    bool CheckWrittenFile(const std::string& destination, const void** data,
                          uint64_t* size) override {
      *data = "fixed";
      *size = 5;
      return true;
    }
    // Records the call as text and gives a fixed answer, so the test sees both that the arguments
    // arrive in order and that the result comes back.
    int32_t Answer(std::string call) {
      calls.push_back(std::move(call));
      return kRepairDone;
    }
    std::vector<std::string> calls;
  } link;
  ScopedElevatedLink scoped(&link);
  IRunHooks& hooks = EngineRunHooks();
  EXPECT_EQ(hooks.ElevatedCreateFolder("/a"), kRepairDone);
  EXPECT_EQ(hooks.ElevatedDeleteFolder("/b"), kRepairDone);
  EXPECT_EQ(hooks.ElevatedMovePath("/c", "/d"), kRepairDone);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"create /a", "delete /b", "move /c /d"}));

  // The link swaps both the pointer and the size, from 8 bytes to 5. Building the string from both
  // shows that the hook passes the two on by address.
  const void* data = "original";
  uint64_t size = 8;
  hooks.CheckWrittenFile("QTX/RunOnce-Installer.qtx", &data, &size);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "fixed");

  // Without a link nothing is elevated.
  SetElevatedLink(nullptr);
  EXPECT_EQ(hooks.ElevatedMovePath("/c", "/d"), kElevationFailed);
  // Put back before `scoped` ends, so it finds the link it installed.
  SetElevatedLink(&link);
}

}  // namespace
}  // namespace Installer::Testing
