// One installer run: installs, repairs or patches one product by running the install script of
// its install data set.
//
//   ClearInstallerParameters(); InstallerProgress::Reset(); InstallerProgress::SetProgressSink(..);
//   SetInstallerParameter(folder, kParamInstallFolder); ...
//   int32_t result = RunInstaller("simple_patch", nullptr);   // 0, 1 or 2 (RunResult)
//
// RunInstaller prepares the run on the calling thread (unpacks what the script needs, loads the
// script, settles the install folder, checks for conflicts), then starts one worker thread that
// performs the install proper (InstallPhases.h) and waits for it, polling every 10 ms and
// keeping the elevated Vedev instance alive once a minute. While it runs, any thread may read
// the progress record and stop the run with InstallerProgress::StopAll; a stop is refused while
// the changes are being committed.
//
// One run at a time: the engine, the installer state, the symbol tables, the parameters and the
// progress record are process-wide. A RunInstaller entered while another is under way answers
// kRunFailed at once and touches nothing.
// The engine's flags are atomics: the stop handler sets them from any thread, the worker and the
// commands read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

enum RunResult : int32_t {
  kRunSucceeded = 0,
  kRunFailed = 1,   // failed, or cancelled from inside
  kRunStopped = 2,  // stopped by the Vedev, or ended in non-destructive mode
};

class InstallerEngine {
 public:
  InstallerEngine() = default;
  ~InstallerEngine();
  InstallerEngine(const InstallerEngine&) = delete;
  InstallerEngine& operator=(const InstallerEngine&) = delete;

  // Sets cancel requested, unless the commit is under way.
  void RequestCancel();
  // Sets halted and cancel requested, unless the commit is under way.
  void RequestStop();
  bool IsCancelRequested() const { return m_cancelRequested.load(); }
  bool IsStopRequested() const { return m_halted.load() && m_cancelRequested.load(); }
  bool IsBusy() const { return m_busy.load(); }
  bool Succeeded() const { return m_success.load(); }

  // Prepares the run and starts the worker; true when the worker runs. `conditions` is the
  // comma list of run conditions (parameter slot 5).
  bool Start(const std::string& conditions);
  // The worker's body.
  void Run();
  // Returns when the worker has ended.
  void WaitForWorker();
  // Forgets the ended worker.
  void ReleaseWorker();
  // The end-of-run bookkeeping: undoes what the conflict manager created unless the run
  // succeeded, sets the run conditions again ("InstallComplete" = success), resets the state.
  void ReportComplete();
  // Resets everything a run leaves behind: conditions of the run, progress ranges, the change
  // tree, the installer state, the message log, the commands; clears the flags.
  void ResetRun();
  // Deletes the commands and resets the installer state.
  void ResetState();

  // ---- The install phases (InstallPhases.cc) ----
  // Loads the install script into the operation list and runs the validation and disk-space
  // phases.
  InstallerStatus LoadFileList();
  // The install proper, on the worker thread.
  bool Install(StatusVector& warnings);
  // Drains the job pipeline: returns when no pool is busy (or, with `earlyExit`, when the
  // longest queue is down to the low limit and the patched files under way are within their
  // memory budget), or with the first failing job status.
  InstallerStatus WaitForJobs(bool earlyExit);
  // Waits until every pool is idle and empties the status queue.
  void CancelAllJobs();

  OperationList& Operations() { return m_operations; }
  const OperationList& Operations() const { return m_operations; }
  // The install notes page published when the worker starts.
  std::string notesPage;

  // How many 10 ms polls of the worker pass between two keep-alives (6000: a minute).
  void SetKeepAlivePollsForTesting(uint32_t polls) { m_keepAlivePolls = polls; }

 private:
  bool FailStart();

  OperationList m_operations;
  std::atomic<bool> m_cancelRequested{false};
  std::atomic<bool> m_halted{false};
  std::atomic<bool> m_busy{false};
  std::atomic<bool> m_success{false};
  std::atomic<bool> m_cancelLocked{false};
  std::atomic<bool> m_workerRunning{false};
  std::thread m_worker;
  uint32_t m_keepAlivePolls = 6000;
};

// The process's engine, made on first use and never destroyed.
InstallerEngine& GetInstallerEngine();

// Runs the installer for the product code; `extraValues` (null or empty: none) become the
// installer state's run arguments. Answers a RunResult.
int32_t RunInstaller(const std::string& productCode, const std::vector<std::string>* extraValues);

// For the end of the process: each run's clean-up leaves the run's temporary data for the next
// run's clean-up to delete, and this deletes what the last run left. Does nothing while a run
// goes on; a later run works as before.
void DeleteLastRunLeftovers();

// The handler RunInstaller registers with the progress record: stops the engine.
void StopHandler(void* engine);
// Sets each field of the comma list as a run condition (the walk stops at the first empty one).
void SetConditionsFromList(const std::string& list);
// Writes the HTML install log when the message log holds anything and the product has a log
// path, then empties the message log.
void WriteMessageLogFile();

}  // namespace Installer
