/*
 * Carries one install from claiming the process to its result code. RunInstaller takes
 * g_runUnderWay, loads the data set and calls Start, which prepares on the calling thread and then
 * gives Run to a worker thread. The caller polls until the worker is done, joins it, turns the
 * flags into a result and only then resets the run. Every failed start after the unpacking and
 * before the thread is made, and every end of Run, goes through ReportComplete. The atomic flags
 * carry cancel, stop and success between the threads.
 */
#include "agent/installer/run/InstallerEngine.h"

#include <system_error>

#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallPhases.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/RunControl.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Thread/Sleep.h"
#include "platform/HeapPolicy.h"

namespace Installer {

namespace {

// Set while a run, or the deletion of its leftovers, goes on: the run's records are
// process-wide, and a second caller would reset them under the running install.
std::atomic<bool> g_runUnderWay{false};

// Clears the run flag on every way out. It is constructed only after the exchange has won the
// flag, so a refused caller cannot clear it for the run that holds it.
struct EndOfRun {
  ~EndOfRun() { g_runUnderWay = false; }
};

// Asked for when an install fails, in bytes (40 MiB).
constexpr uint64_t kFreeSpaceAfterFailure = 41943040;
// Blocks from this size up are mapped for themselves (see RunInstaller).
constexpr size_t kLargeBlockBytes = size_t{1} << 20;
// The error-detail area whose lines a failed run adds to its report (the range transport's:
// the download problems behind a streamed install's failure).
constexpr int32_t kReportedDetailArea = Quillmar::Error::kAreaTransport;

// The installer's helpers reach the running engine through this while a run goes on.
class EngineRunControl final : public IRunControl {
 public:
  explicit EngineRunControl(InstallerEngine& engine) : m_engine(engine) {}
  void RequestCancel() override { m_engine.RequestCancel(); }
  void SetErrorMessage(int32_t code, const std::string& text) override {
    InstallerProgress::SetErrorMessage(code, text);
  }

 private:
  InstallerEngine& m_engine;
};

}  // namespace

// Destroying a std::thread that is still joinable ends the process, so the worker is joined first.
InstallerEngine::~InstallerEngine() {
  if (m_worker.joinable()) m_worker.join();
}

// A request made while m_cancelLocked is set is dropped, not kept for later. The flag is set
// before the Wake, so the woken thread finds it.
void InstallerEngine::RequestCancel() {
  if (m_cancelLocked.load()) return;
  m_cancelRequested = true;
  GetInstallerJobs().Wake();  // a pump waiting for the pools looks at the request
}

// m_halted is set first, so a thread that sees the cancel made here also sees the halt. Both flags
// together give kRunStopped, whereas a cancel alone ends as kRunFailed.
void InstallerEngine::RequestStop() {
  if (m_cancelLocked.load()) return;
  m_halted = true;
  m_cancelRequested = true;
  GetInstallerJobs().Wake();
}

bool InstallerEngine::FailStart() {
  ReportComplete();
  m_busy = false;
  return false;
}

bool InstallerEngine::Start(const std::string& conditions) {
  if (m_busy.load()) return false;
  IInstallDataSet& dataSet = GetInstallDataSet();
  IInstallLog& log = GetInstallLog();
  const InstallerStatus unpacked = dataSet.UnpackFolder();
  // Stricter than the script load below: here even a warning ends the start. m_busy is not set yet
  // and no condition has been applied, so this return does not go through FailStart.
  if (unpacked.Code() > kStatusInformation) {
    // A run that ends here says why, as every later failure does.
    if (unpacked.IsFailure()) log.ReportStatus(unpacked);
    return false;
  }
  m_busy = true;
  SetConditionsFromList(conditions);

  if (ConditionSet::IsSet("OptionsChanged") || !ConditionSet::IsSet("FileListFirstTimeLoaded")) {
    const InstallerStatus loaded = LoadFileList();
    if (loaded.Code() > kStatusWarning) {
      log.ReportStatus(loaded);
      return FailStart();
    }
    // Both conditions change only after a load that brought at most a warning; a failed load
    // leaves them as they were.
    ConditionSet::SetCondition("OptionsChanged", false);
    ConditionSet::SetCondition("FileListFirstTimeLoaded", true);
  }

  const std::string target = dataSet.TargetProductPath();
  // FindInstall reports its own errors, so a refusal adds no message here.
  if (!target.empty() && !dataSet.FindInstall(target)) return FailStart();
  if (ConditionSet::IsSet("SetInstallPathToBaseReg") &&
      GetProductData().HasSymbol("BaseInstallRegistryKey")) {
    std::string folder = dataSet.BaseInstallFolder();
    // The empty test must come first, since back() on an empty string is undefined. "C:\Games"
    // becomes "C:\Games\", and a folder that already ends in a backslash stays as it is.
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    if (!dataSet.FindInstall(folder)) return FailStart();
  }

  StatusVector statuses;
  // The phase's return value is not used; the collected statuses decide. CreateAll appends to the
  // same list, so one filter below covers both steps. With a failure only the failures are
  // reported, otherwise the whole list is.
  RunPhaseConflictCheck(*this, statuses);
  if (!AnyFailure(statuses)) GetConflictManager().CreateAll(statuses);
  StatusVector errors;
  for (const InstallerStatus& status : statuses) {
    if (status.IsFailure()) errors.push_back(status);
  }
  if (!errors.empty()) {
    log.ReportStatusList(errors);
    return FailStart();
  }
  if (!statuses.empty()) log.ReportStatusList(statuses);
  const std::string logPath = log.InstallLogPath();
  if (!logPath.empty()) log.PrepareHtmlLog(logPath);

  m_busy = false;
  // Set before the thread exists, so WaitForWorker cannot find it false while the worker is still
  // starting up.
  m_workerRunning = true;
  try {
    // Assigning to a joinable std::thread ends the process, so ReleaseWorker must have joined the
    // last worker before another Start.
    m_worker = std::thread([this] {
      Run();
      m_workerRunning = false;
    });
  } catch (const std::system_error&) {
    m_workerRunning = false;
    return false;
  }
  return true;
}

void InstallerEngine::Run() {
  m_busy = true;
  InstallerState& state = GetInstallerState();
  IInstallLog& log = GetInstallLog();
  InstallerProgress::SetProgressNotes(notesPage);
  InstallerProgress::SetProgressMessage(LocalizeFormat("{PreparingToInstall}"));
  GetInstallDataSet().ResetPathMap();

  StatusVector warnings;
  m_success = Install(warnings);

  std::string repairProgram;
  Quillmar::File::PathJoinString(repairProgram, ToSlashPath(state.installPath), "Repair.exe");
  if (m_success.load()) {
    WriteMessageLogFile();
    InstallerProgress::SetProgressMessage(LocalizeFormat("{InstallSuccessful}"));
  } else {
    // Checked before UncreateAll, so it measures the disk as the failed run left it.
    const InstallerStatus space = GetInstallDataSet().CheckFreeSpace(
        state.installPath, GetProductData().Value("DisplayProductName"), kFreeSpaceAfterFailure);
    if (space.Code() > kStatusInformation) {
      warnings.push_back(space);
      log.LogStatusMessage(space);
    }
    InstallerProgress::SetProgressMessage(LocalizeFormat(
        Quillmar::Streaming::IsInitialized() ? "{StoppingInstallation}" : "{CleaningUp}"));
    // Here the statuses of the undoing are kept for the report. ReportComplete calls UncreateAll
    // again and drops them, so a conflict manager must accept a call with nothing left to undo.
    GetConflictManager().UncreateAll(warnings);
    if (!IsCancelRequested() && !IsInstallerParameterSet(kParamMessageLogFile) &&
        Quillmar::File::IsFile(repairProgram.c_str())) {
      warnings.push_back(InstallerStatus::Information(LocalizeFormat("{ClickRepairButton}")));
    }
    // Must follow LogStatusMessage above, because writing the log file also empties the message
    // log.
    WriteMessageLogFile();
  }

  if (!warnings.empty()) {
    for (const Quillmar::Error::Detail* detail = Quillmar::Error::GetLastInfo(); detail != nullptr;
         detail = detail->next) {
      if (detail->number == kReportedDetailArea && detail->text != nullptr) {
        warnings.push_back(InstallerStatus(kStatusError, detail->text));
      }
    }
    log.ReportStatusList(warnings);
  } else if (IsInstallerParameterSet(kParamMessageLogFile)) {
    log.ReportStatus(InstallerStatus::Information(LocalizeFormat("{InstallSuccessful}")));
  }
  m_busy = false;
  ReportComplete();
}

// Polls instead of joining, so that the calling thread can send keep-alives: 6000 polls of 10 ms
// make at least 60 seconds. The flag falls just before the thread ends, hence the join in
// ReleaseWorker.
void InstallerEngine::WaitForWorker() {
  uint32_t polls = 0;
  while (m_workerRunning.load()) {
    Quillmar::Thread::Sleep(10);
    if (++polls >= m_keepAlivePolls) {
      GetElevatedLink().SendKeepAlive();
      polls = 0;
    }
  }
}

void InstallerEngine::ReleaseWorker() {
  if (m_worker.joinable()) m_worker.join();
}

// The run conditions are cleared first, otherwise the product setup's conditions and
// "InstallComplete" would be wiped with them. The state is reset last, so the install path is gone
// once this returns.
void InstallerEngine::ReportComplete() {
  m_busy = false;
  const bool success = m_success.load();
  if (!success) {
    StatusVector dropped;
    GetConflictManager().UncreateAll(dropped);
  }
  ClearRunConditions();
  ApplyProductSetup(GetInstallDataSet().ProductSetup());
  SetRunCondition("InstallComplete", success);
  if (ConditionSet::IsSet("PromptForRestart")) {
    ConditionSet::SetCondition("PromptForRestart", false);
  }
  GetInstallerState().Reset();
}

// Clears the success and stop flags too, so the result must be read before this call, and the
// worker joined, since it uses the operation list.
void InstallerEngine::ResetRun() {
  ClearRunConditions();
  ProgressStack::Reset();
  GetConflictManager().Reset();
  GetInstallerState().Reset();
  GetInstallLog().Clear();
  m_operations.Clear();
  m_cancelRequested = false;
  m_halted = false;
  m_success = false;
}

void InstallerEngine::ResetState() {
  m_operations.Clear();
  GetInstallerState().Reset();
}

// The static pointer is initialized once even when threads race to it. The engine is never
// deleted, so its destructor does not run at process exit.
InstallerEngine& GetInstallerEngine() {
  static InstallerEngine* const engine = new InstallerEngine();
  return *engine;
}

void StopHandler(void* engine) {
  static_cast<InstallerEngine*>(engine)->RequestStop();
}

// Fields are taken as they stand, with no trimming of blanks. "A,B,,C" sets A and B and stops at
// the empty field, so C is not set; "A," sets A, and an empty list sets nothing.
void SetConditionsFromList(const std::string& list) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string field =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (field.empty()) return;
    SetRunCondition(field, true);
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

void WriteMessageLogFile() {
  IInstallLog& log = GetInstallLog();
  const std::string path = log.InstallLogPath();
  // Without a log path the messages stay in the log until ResetRun clears it.
  if (log.HasMessages() && !path.empty()) {
    log.WriteHtmlLog(path);
    log.Clear();
  }
}

int32_t RunInstaller(const std::string& productCode,
                     const std::vector<std::string>* extraValues) {
  // The exchange tests and sets in one step, so of two callers arriving together exactly one goes
  // on.
  if (g_runUnderWay.exchange(true)) return kRunFailed;
  const EndOfRun endOfRun;
  // The jobs hand whole files (several MiB each) from thread to thread: each such buffer is
  // mapped and unmapped for itself, so the run's memory stays what it holds at once.
  Quillmar::Platform::ReturnLargeBlocksToSystem(kLargeBlockBytes);

  InstallerEngine& engine = GetInstallerEngine();
  InstallerState& state = GetInstallerState();
  IInstallDataSet& dataSet = GetInstallDataSet();
  EngineRunControl control(engine);
  IRunControl* const previousControl = SetRunControl(&control);

  state.runArguments.clear();
  if (extraValues != nullptr) state.runArguments = *extraValues;

  int32_t result = kRunFailed;
  if (dataSet.Load(productCode)) {
    state.launchOnShutdown = false;
    const std::string target = dataSet.TargetProductPath();
    // The answer is not used here; Start asks again and ends the run on a refusal.
    if (!target.empty()) dataSet.FindInstall(target);
    InstallerProgress::RegisterStopHandler(&StopHandler, &engine);
    if (engine.Start(GetInstallerParameter(kParamConditionList))) {
      engine.WaitForWorker();
      engine.ReleaseWorker();
      // Success is looked at first: a stop that came too late to prevent it still gives
      // kRunSucceeded.
      if (engine.Succeeded()) {
        result = kRunSucceeded;
      } else if (engine.IsStopRequested()) {
        result = kRunStopped;
      }
    }
    engine.ResetRun();
    InstallerProgress::UnregisterStopHandler(&StopHandler);
  }
  dataSet.Cleanup();
  // control is a local, so the previous run control must be back in place before this function
  // returns.
  SetRunControl(previousControl);
  return result;
}

void DeleteLastRunLeftovers() {
  // Takes the same flag as a run, so a RunInstaller entered during the deletion answers
  // kRunFailed.
  if (g_runUnderWay.exchange(true)) return;
  const EndOfRun endOfRun;
  GetInstallDataSet().DeleteLeftovers();
}

}  // namespace Installer
