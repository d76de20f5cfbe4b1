// A small install script run through the installer's entry into a temporary folder, with the
// few commands it needs registered the way command classes register themselves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/testing/RunFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "core/System/Error/Error.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

using Testing::FolderDataSet;

// ---- The commands of the test scripts ----

// What the `progress` command runs in its execute step.
std::function<InstallerStatus()> g_progressHook;

// Base of the test commands. The equal weight of 1 gives each an equal share of the progress, and
// flags of 0 ask for no job drain after the step. Used directly, it stands for script elements
// that must be known but have nothing to do here.
class PlainCommand : public FileOperation {
 public:
  explicit PlainCommand(std::string name) : FileOperation(name) {}
  InstallerStatus CalculateDiskSpace() override {
    SetWeight(1.0f);
    return {};
  }
  uint32_t Flags() const override { return 0; }
};

// create_folder: makes the folder of its expanded "path" when it executes.
class CreateFolderCommand : public PlainCommand {
 public:
  explicit CreateFolderCommand(std::string path)
      : PlainCommand("CreateFolder"), m_path(std::move(path)) {}
  // Checks the unexpanded text, so it catches a missing or empty attribute, not a symbol that
  // expands to nothing.
  InstallerStatus Validate() override {
    if (m_path.empty()) return InstallerStatus::Error("create_folder without a path");
    return {};
  }
  // Symbols are expanded when the command runs, not when the script is read. mkdir makes a single
  // level and fails on a folder that exists, so the parent must be there, and a script run twice
  // into the same folder would fail.
  InstallerStatus Execute() override {
    const std::string path = GetScriptSymbols().Expand(m_path);
    if (mkdir(path.c_str(), 0755) != 0) return InstallerStatus::Error("cannot create " + path);
    return {};
  }

 private:
  std::string m_path;
};

// Made for the `<progress/>` element. It runs the test's code inside the execute step, on the
// thread that executes the commands, and the hook's status becomes the command's. An empty hook
// answers ok.
class HookCommand : public PlainCommand {
 public:
  HookCommand() : PlainCommand("ProgressMessage") {}
  InstallerStatus Execute() override { return g_progressHook ? g_progressHook() : InstallerStatus(); }
};

// must_exist: the Vedev's stop arrives while this command is validated or checked for conflicts.
enum class StopPoint { kNone, kValidation, kConflictCheck };
// Global because the factory creates the command while the script is read, so a test has no object
// to set it on.
StopPoint g_stopAt = StopPoint::kNone;

// Both phases answer ok even when they ask for the stop, so the result of the run comes from the
// stop and not from a failed command.
class StoppingCommand : public PlainCommand {
 public:
  StoppingCommand() : PlainCommand("MustExist") {}
  InstallerStatus Validate() override { return StopAt(StopPoint::kValidation); }
  InstallerStatus ConflictCheck() override { return StopAt(StopPoint::kConflictCheck); }

 private:
  static InstallerStatus StopAt(StopPoint point) {
    if (g_stopAt == point) InstallerProgress::StopAll();
    return {};
  }
};

// flunk: fails in the phase its "in" names; a "transport" text is left in the worker thread's
// error details, as a failed download of a streamed install leaves its lines there.
class FlunkCommand : public PlainCommand {
 public:
  FlunkCommand(std::string phase, std::string transport)
      : PlainCommand("Flunk"), m_phase(std::move(phase)), m_transport(std::move(transport)) {}
  InstallerStatus Execute() override { return Fail("execute"); }
  InstallerStatus Postflight() override { return Fail("postflight"); }

 private:
  // A phase other than the named one answers ok, which lets one class fail in either place. The
  // details are set just before the status is returned, on the thread that runs the command, since
  // they are kept per thread. The two entries differ in area; the expected message has the
  // transport text directly after the command's own.
  InstallerStatus Fail(const char* phase) {
    if (m_phase != phase) return {};
    if (!m_transport.empty()) {
      Quillmar::Error::SetLastInfo(7, m_transport.c_str(), Quillmar::Error::kAreaTransport);
      Quillmar::Error::SetLastInfo(8, "a file layer line", Quillmar::Error::kAreaFileSystem);
    }
    return InstallerStatus::Error("flunked in " + m_phase);
  }
  std::string m_phase;
  std::string m_transport;
};

// The array holds names and values in turn and ends with a null name, hence the step of two:
// {"in", "execute", nullptr} answers "execute" for "in". A null array, a missing name and an empty
// value all give an empty string.
std::string Attribute(const char** attributes, const char* name) {
  for (; attributes != nullptr && attributes[0] != nullptr; attributes += 2) {
    if (std::string(attributes[0]) == name) return attributes[1];
  }
  return {};
}

// The name is a template argument so that each instance has the two-parameter form RegisterCommand
// takes and still knows which command it creates.
template <const char* kName>
InstallerStatus CreatePlain(const char**, std::unique_ptr<FileOperation>* command) {
  *command = std::make_unique<PlainCommand>(kName);
  return {};
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kBeginInstall[] = "BeginInstall";
constexpr char kOpenPass[] = "OpenPass";
constexpr char kFinishInstall[] = "FinishInstall";

// The lambda runs while the program's static objects are initialized, before any test starts.
// SetUp checks the flag, so a missing registration shows up there and not as an unknown script
// element.
const bool g_registered = [] {
  RegisterCommand(kBeginInstall, &CreatePlain<kBeginInstall>);
  RegisterCommand(kOpenPass, &CreatePlain<kOpenPass>);
  RegisterCommand(kFinishInstall, &CreatePlain<kFinishInstall>);
  RegisterCommand("CreateFolder", [](const char** attributes, std::unique_ptr<FileOperation>* c) {
    *c = std::make_unique<CreateFolderCommand>(Attribute(attributes, "path"));
    return InstallerStatus();
  });
  RegisterCommand("ProgressMessage", [](const char**, std::unique_ptr<FileOperation>* c) {
    *c = std::make_unique<HookCommand>();
    return InstallerStatus();
  });
  RegisterCommand("MustExist", [](const char**, std::unique_ptr<FileOperation>* c) {
    *c = std::make_unique<StoppingCommand>();
    return InstallerStatus();
  });
  RegisterCommand("Flunk", [](const char** attributes, std::unique_ptr<FileOperation>* c) {
    *c = std::make_unique<FlunkCommand>(Attribute(attributes, "in"),
                                        Attribute(attributes, "transport"));
    return InstallerStatus();
  });
  return true;
}();

// Each test writes a script, sets parameters and fakes, and calls RunInstaller, which works on the
// shared engine of GetInstallerEngine. The results are read from the progress texts, the counters
// of the fakes and the folders on disk. The temporary folder is the first member, so it is
// destroyed after everything that holds a path into it.
class RunInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_registered);
    m_dataSet.productCode = "test_product";
    m_dataSet.installRoot = m_temp.Path() + "/Game";
    m_dataSet.scriptPath = m_temp.Path() + "/InstallerFileList.xml";
    // create_folder makes one level only, so the install folder must exist before a script can put
    // anything in it.
    ASSERT_EQ(mkdir(m_dataSet.installRoot.c_str(), 0755), 0);
    ClearInstallerParameters();
    InstallerProgress::Reset();
    // Collects the reported progress; the tests look at it after the run has returned.
    InstallerProgress::SetProgressSink([this](double f) { m_percents.push_back(f); });
    g_progressHook = nullptr;
  }
  void TearDown() override {
    // The hooks of several tests capture locals by reference; left in place, the hook would point
    // at variables that are gone.
    g_progressHook = nullptr;
    InstallerProgress::Reset();
    ClearInstallerParameters();
  }

  void Script(const std::string& body) {
    std::ofstream(m_dataSet.scriptPath) << "<?xml version='1.0'?>\n<install>\n" << body
                                        << "\n</install>\n";
  }
  // Answers for files and folders alike, relative to the install folder.
  bool Exists(const std::string& name) const {
    struct stat info{};
    return stat((m_dataSet.installRoot + "/" + name).c_str(), &info) == 0;
  }
  static std::string Error() { return InstallerProgress::Get(InstallerProgress::kErrorMessage); }

  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-run"};
  FolderDataSet m_dataSet;
  Testing::ScopedDataSet m_scopedDataSet{&m_dataSet};
  Testing::RecordingConflicts m_conflicts;
  Testing::ScopedConflicts m_scopedConflicts{&m_conflicts};
  Testing::CountingElevatedLink m_elevated;
  Testing::ScopedElevatedLink m_scopedElevated{&m_elevated};
  std::vector<double> m_percents;
};

TEST_F(RunInstallerTest, AScriptInstallsIntoTheFolder) {
  Script("<create_folder path='{InstallRoot}/Data'/>\n"
         "<if true_condition='WithExtras'><then><create_folder path='{InstallRoot}/Extras'/>"
         "</then><else><create_folder path='{InstallRoot}/NoExtras'/></else></if>\n"
         "<dataset name='Docs'><create_folder path='{InstallRoot}/Docs'/></dataset>");
  // The list is split at commas. "WithExtras" is thereby set and the `then` branch runs; the
  // `else` branch must leave no folder.
  SetInstallerParameter("WithExtras,Other", kParamConditionList);
  const std::vector<std::string> extras{"enUS"};
  EXPECT_EQ(RunInstaller("test_product", &extras), kRunSucceeded) << Error();
  EXPECT_TRUE(Exists("Data"));
  EXPECT_TRUE(Exists("Extras"));
  EXPECT_FALSE(Exists("NoExtras"));
  EXPECT_TRUE(Exists("Docs"));
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kProgressMessage), "<InstallSuccessful>");
  EXPECT_EQ(Error(), "");
  ASSERT_FALSE(m_percents.empty());
  EXPECT_DOUBLE_EQ(m_percents.back(), 1.0);
  // The conflicts were created before the worker started and committed at its end; the
  // leftovers of the original folder were cleaned.
  EXPECT_EQ(m_conflicts.created, 1);
  EXPECT_EQ(m_conflicts.resolved, 1);
  // A successful run commits its changes and must not undo them.
  EXPECT_EQ(m_conflicts.uncreated, 0);
  EXPECT_EQ(m_dataSet.deleted, (std::vector<std::string>{"temp", "Temporary", "Trash"}));
  EXPECT_EQ(m_dataSet.cleanups, 1);
  // The run leaves nothing behind for the next one.
  EXPECT_TRUE(GetInstallerEngine().Operations().Empty());
  EXPECT_FALSE(ConditionSet::IsSet("WithExtras"));
}

// With no script at the resolved path, the run turns to the install data archive. The entry's name
// has to be the default path of GetInstallerFileListPath, as this test defines no symbol for
// another one.
TEST_F(RunInstallerTest, AScriptInsideTheInstallDataArchive) {
  const std::string script =
      "<install><create_folder path='{InstallRoot}/FromArchive'/></install>";
  m_dataSet.archivePath = m_temp.Path() + "/Installer.kvx";
  ASSERT_TRUE(Testing::WriteArchive(
      m_dataSet.archivePath,
      {{"InstallCD\\InstallerFileList\\InstallerFileList.xml", {script, 0}}}));
  m_dataSet.scriptPath = m_temp.Path() + "/not-on-disk.xml";
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunSucceeded) << Error();
  EXPECT_TRUE(Exists("FromArchive"));

  // Without the script in either place the run fails with the archive's error.
  m_dataSet.archivePath = m_temp.Path() + "/missing.kvx";
  // The first run created FromArchive, but this one fails before any command could try to create
  // it again.
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunFailed);
  EXPECT_NE(Error().find("missing.kvx"), std::string::npos) << Error();
}

// Covers the stages a run can fail at, from loading the product to the postflight. Whatever the
// stage, the data set is cleaned up once and the engine is free for the next run.
TEST_F(RunInstallerTest, FailuresEndTheRunWithTheirMessage) {
  struct Case {
    const char* name;
    std::string script;
    const char* product;
    const char* error;  // part of the error message
  };
  const Case cases[] = {
      {"unknown product", "", "other_product", ""},
      {"malformed script", "<create_folder path='x'>", "test_product", "mismatched tag at line 4"},
      {"unknown element", "<unpack/>", "test_product", "Unrecognized attribute \"unpack\""},
      {"failed validation", "<create_folder/>", "test_product", "create_folder without a path"},
      {"failed execute", "<flunk in='execute'/><create_folder path='{InstallRoot}/After'/>",
       "test_product", "flunked in execute"},
      {"failed download", "<flunk in='execute' transport='Server 3 timed out'/>", "test_product",
       "flunked in execute\r\nServer 3 timed out"},
      {"failed postflight", "<flunk in='postflight'/>", "test_product",
       "flunked in postflight\r\n<FilesMayBeLeftBehind> (InstallerEngine::Install)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the message of the case before, which could otherwise satisfy the search.
    InstallerProgress::Reset();
    m_dataSet.cleanups = 0;
    Script(c.script);
    EXPECT_EQ(RunInstaller(c.product, nullptr), kRunFailed);
    EXPECT_NE(Error().find(c.error), std::string::npos) << Error();
    EXPECT_FALSE(Exists("After"));
    EXPECT_EQ(m_dataSet.cleanups, 1);  // on every path
    EXPECT_FALSE(GetInstallerEngine().IsBusy());
  }
}

TEST_F(RunInstallerTest, AFailedRunOffersTheRepairProgramUnlessCancelled) {
  // The file is there for all three runs, so the missing hint in the last two comes from the
  // cancel and the stop, not from a missing program.
  std::ofstream(m_dataSet.installRoot + "/Repair.exe") << "x";
  Script("<create_folder path='{InstallRoot}/Data'/>");
  m_conflicts.resolves = false;  // the commit fails: no phase asked for a cancel
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunFailed);
  EXPECT_EQ(Error(), "<ClickRepairButton>");
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kProgressMessage), "<CleaningUp>");
  EXPECT_GE(m_conflicts.uncreated, 1);

  // A failed phase asks for the cancel itself: no hint then.
  InstallerProgress::Reset();
  m_conflicts.resolves = true;
  Script("<flunk in='execute'/>");
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunFailed);
  EXPECT_EQ(Error(), "flunked in execute");

  InstallerProgress::Reset();
  Script("<progress/>");
  // The command asks for the stop and still answers ok: the stop by itself ends the run, with the
  // stopped result instead of the failed one.
  g_progressHook = [] {
    InstallerProgress::StopAll();
    return InstallerStatus();
  };
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunStopped);
  EXPECT_EQ(Error().find("ClickRepairButton"), std::string::npos) << Error();
}

// The Vedev stops the run from its own thread while a command executes.
TEST_F(RunInstallerTest, AStopFromTheVedevEndsTheRunInOrder) {
  Script("<progress/><create_folder path='{InstallRoot}/After'/>");
  std::mutex lock;
  std::condition_variable changed;
  bool executing = false;
  bool stopped = false;
  // The hook holds the command in its execute step until the test has asked for the stop. Both
  // flags are changed and checked under `lock`, so no notification can be missed, whichever thread
  // gets there first.
  g_progressHook = [&] {
    std::unique_lock<std::mutex> hold(lock);
    executing = true;
    changed.notify_all();
    changed.wait(hold, [&] { return stopped; });
    return InstallerStatus();
  };
  std::atomic<int32_t> result{-1};
  // RunInstaller returns when the run has ended, so it needs a thread of its own while the test
  // thread plays the Vedev.
  std::thread task([&] { result = RunInstaller("test_product", nullptr); });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return executing; });
    // The stop comes before `stopped` is set. In the other order the command could finish first
    // and the next one create "After".
    InstallerProgress::StopAll();
    stopped = true;
    changed.notify_all();
  }
  // The hook refers to locals of this test, so the run has to end before they go out of scope.
  task.join();
  EXPECT_EQ(result.load(), kRunStopped);
  EXPECT_FALSE(Exists("After"));
  EXPECT_EQ(Error(), "");  // the cancel status itself is never listed
  EXPECT_GE(m_conflicts.uncreated, 1);
  EXPECT_FALSE(GetInstallerEngine().IsStopRequested());  // reset for the next run
}

// Where the stop lands decides the result: during the script's validation the preparation fails
// (1); after the script load, the worker still starts and its first check stops the run (2).
TEST_F(RunInstallerTest, AStopDuringThePreparation) {
  Script("<must_exist/><create_folder path='{InstallRoot}/Data'/>");
  for (const StopPoint point : {StopPoint::kValidation, StopPoint::kConflictCheck}) {
    g_stopAt = point;
    EXPECT_EQ(RunInstaller("test_product", nullptr),
              point == StopPoint::kValidation ? kRunFailed : kRunStopped);
    EXPECT_FALSE(Exists("Data"));
    // The counter is not reset between the rounds: neither of the two runs may reach the commit.
    EXPECT_EQ(m_conflicts.resolved, 0);
  }
  // SetUp does not reset this global, so a later test with `<must_exist/>` would be stopped too.
  g_stopAt = StopPoint::kNone;
}

// The stop arrives inside ResolveConflicts, when the commit has begun. The run finishes it and
// reports success, so the folder stays and the result agrees with what is on disk.
TEST_F(RunInstallerTest, AStopWhileChangesAreCommittedIsIgnored) {
  Script("<create_folder path='{InstallRoot}/Data'/>");
  m_conflicts.onResolve = [] { InstallerProgress::StopAll(); };
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunSucceeded) << Error();
  EXPECT_TRUE(Exists("Data"));
}

// Without this parameter a successful run leaves the error message empty; with it, the success
// text is put there as well.
TEST_F(RunInstallerTest, WithAMessageLogFileASuccessIsReportedToo) {
  Script("<create_folder path='{InstallRoot}/Data'/>");
  SetInstallerParameter(m_temp.Path() + "/messages.log", kParamMessageLogFile);
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunSucceeded);
  EXPECT_EQ(Error(), "<InstallSuccessful>");
}

// The second call is made from a command of the first run, so the two overlap without any timing.
// It must be refused before it stores its arguments or loads the data set: `runArguments` stays at
// "enUS" and "frFR", and `loads` at 1.
TEST_F(RunInstallerTest, ASecondRunWhileOneIsUnderWayIsRefusedAndTouchesNothing) {
  Script("<progress/><create_folder path='{InstallRoot}/Data'/>");
  std::atomic<int32_t> second{-1};
  g_progressHook = [&] {
    const std::vector<std::string> extras{"other"};
    second = RunInstaller("test_product", &extras);
    return InstallerStatus();
  };
  const std::vector<std::string> extras{"enUS", "frFR"};
  EXPECT_EQ(RunInstaller("test_product", &extras), kRunSucceeded) << Error();
  EXPECT_EQ(second.load(), kRunFailed);
  EXPECT_TRUE(Exists("Data"));
  EXPECT_EQ(GetInstallerState().runArguments, extras);
  EXPECT_EQ(m_dataSet.loads, 1);
}

// The run goes through its commands and then undoes the changes instead of committing them, so it
// ends as stopped although its message speaks of success. RecordingConflicts just counts, so the
// undo shows in its counter and not in the folder.
TEST_F(RunInstallerTest, NonDestructiveModeUndoesEverything) {
  Script("<create_folder path='{InstallRoot}/Data'/>");
  SetInstallerParameter("1", kParamNonDestructive);
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunStopped);
  EXPECT_EQ(m_conflicts.resolved, 0);
  EXPECT_GE(m_conflicts.uncreated, 1);
  EXPECT_EQ(Error(), "Installation completed successfully in non-destructive mode. All changes "
                     "have been undone.");
}

TEST_F(RunInstallerTest, ConflictsFoundBeforeTheWorkerStartsFailTheRun) {
  Script("<create_folder path='{InstallRoot}/Data'/>");
  // CreateAll adds this status to the list it is given. Its message becomes the run's error, and
  // no command gets to execute.
  m_conflicts.createStatus = InstallerStatus::Error("locked file");
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunFailed);
  EXPECT_EQ(Error(), "locked file");
  EXPECT_FALSE(Exists("Data"));
}

TEST_F(RunInstallerTest, ALongRunKeepsTheElevatedInstanceAliveAndMakesItsShortcut) {
  // Two polls of 10 ms make a keep-alive due about every 20 ms, so the test need not wait for the
  // normal interval.
  GetInstallerEngine().SetKeepAlivePollsForTesting(2);
  Script("<progress/>");
  // Keeps the worker busy while the other thread sends. The loop gives up after 500 waits of 5 ms,
  // about 2.5 seconds, so missing keep-alives make the test fail and not hang.
  g_progressHook = [this] {
    // Until the waiting thread has sent two keep-alives (a poll is 10 ms).
    for (int i = 0; i < 500 && m_elevated.keepAlives.load() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return InstallerStatus();
  };
  // The scope, name, description, target and application id together describe the shortcut the run
  // asks the elevated link to create.
  SetInstallerParameter("USER", kParamShortcutScope);
  SetInstallerParameter("Game", kParamShortcutName);
  SetInstallerParameter("Play it", kParamShortcutDescription);
  SetInstallerParameter("/Games/Game/Game.app", kParamShortcutTarget);
  SetInstallerParameter("id", kParamShortcutAppId);
  EXPECT_EQ(RunInstaller("test_product", nullptr), kRunSucceeded) << Error();
  // The engine is shared with the other tests, so the interval is set again here, before an ASSERT
  // can leave the test early. 6000 polls of 10 ms are one minute.
  GetInstallerEngine().SetKeepAlivePollsForTesting(6000);
  EXPECT_GE(m_elevated.keepAlives.load(), 2);
  ASSERT_EQ(m_elevated.links.size(), 1u);
  EXPECT_NE(m_elevated.links[0].find("/Games/Game/Game.app|"), std::string::npos);
  // The start of the link's path is left out of the search. The path ends in the shortcut's name,
  // and the working folder after it is the folder that holds the target.
  EXPECT_NE(m_elevated.links[0].find("/Game|/Games/Game|Play it|id"), std::string::npos)
      << m_elevated.links[0];
}

}  // namespace
}  // namespace Installer
