/*
 * Loads the installer's script into a list of operations and takes that list through the phases of
 * an install. LoadFileList parses the script, then validates it and works out disk space and
 * progress weights; Install relies on that list and runs preflight, execute, conflict resolution
 * and postflight. A phase visits the operations in list order and passes their statuses through
 * CheckCancel, which decides whether to go on. Jobs started along the way report through a shared
 * status queue, which WaitForJobs drains, so a job's failure can surface at a later operation or
 * at the end of the phase.
 */
#include "agent/installer/run/InstallPhases.h"

#include <cstdlib>
#include <limits>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/script/FileListParser.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "platform/KnownFolders.h"

namespace Installer {

namespace {

enum class Phase { kValidate, kDiskSpace, kConflictCheck, kPreflight, kExecute, kPostflight };

// Runs one operation with the job waits its flags ask for. Status codes rise with severity, and
// anything above a warning ends the step at once: a failed job from an earlier operation keeps
// this one from executing, and a failed Execute skips AfterStep.
InstallerStatus ExecuteStep(InstallerEngine& engine, FileOperation& command) {
  InstallerStatus status;
  if ((command.Flags() & FileOperation::kDrainJobsBefore) != 0) {
    status = engine.WaitForJobs(false);
    if (status.Code() > kStatusWarning) return status;
  }
  status.Merge(command.Execute());
  if (status.Code() > kStatusWarning) return status;
  command.AfterStep();
  // Waiting here puts a failure of the operation's own jobs into its own status, instead of
  // letting it turn up at some later operation.
  if ((command.Flags() & FileOperation::kDrainJobsAfter) != 0) {
    status.Merge(engine.WaitForJobs(false));
  }
  return status;
}

InstallerStatus Step(InstallerEngine& engine, Phase phase, FileOperation& command) {
  InstallerStatus status;
  switch (phase) {
    case Phase::kValidate:
      return command.Validate();
    case Phase::kDiskSpace:
      return command.CalculateDiskSpace();
    case Phase::kConflictCheck:
      return command.ConflictCheck();
    case Phase::kPreflight:
      // Unlike in the execute phase, AfterStep runs here even when Preflight failed; Postflight
      // below does the same.
      status = command.Preflight();
      command.AfterStep();
      return status;
    case Phase::kExecute:
      return ExecuteStep(engine, command);
    case Phase::kPostflight:
      status = command.Postflight();
      command.AfterStep();
      return status;
  }
  return status;
}

// The execute phase stops once the overall progress reaches parameter slot 29 percent.
bool ReachedStopPercent() {
  // Without the parameter the phase is never cut short. A value of 40 gives a limit of 0.40,
  // compared with the overall progress and not with the execute phase's own share, which starts at
  // 0.02.
  if (!IsInstallerParameterSet(kParamExecuteStopPercent)) return false;
  const float limit = static_cast<float>(InstallerParameterNumber(kParamExecuteStopPercent)) / 100.0f;
  return ProgressStack::Value() >= limit;
}

// Applies one phase to all operations and returns false if it was stopped. The archives are popped
// on both ways out, and each time only after the jobs have been waited for, so no job is still
// running when they go.
bool RunPhase(InstallerEngine& engine, Phase phase, StatusVector& warnings) {
  bool cancelReported = false;
  OperationList& operations = engine.Operations();
  const size_t count = operations.Size();
  for (size_t i = 0; i < count; ++i) {
    InstallerStatus status = Step(engine, phase, operations.At(i));
    const bool keep = CheckCancel(engine, status, warnings, cancelReported);
    // Reaching the stop percentage takes the same way out as a failure, although the operation's
    // status may be fine. The cancel request goes first, so that jobs can see it while
    // CancelAllJobs waits for them.
    if (!keep || (phase == Phase::kExecute && ReachedStopPercent())) {
      engine.RequestCancel();
      engine.CancelAllJobs();
      GetInstallerState().PopAllArchives();
      return false;
    }
  }
  // Jobs queued by the last operations may still be running. Their outcome decides the phase's
  // result, so a phase whose operations all passed can still fail here.
  InstallerStatus drained = engine.WaitForJobs(false);
  const bool result = CheckCancel(engine, drained, warnings, cancelReported);
  GetInstallerState().PopAllArchives();
  return result;
}

}  // namespace

// Settles one status: turns it into a cancel if one was requested, logs it, collects it when it is
// a warning or worse, and returns whether the phase may go on. The status is changed in place, so
// the caller sees the final one. Once cancelReported is set, the answer stays false.
bool CheckCancel(InstallerEngine& engine, InstallerStatus& status, StatusVector& warnings,
                 bool& cancelReported) {
  bool keep = !cancelReported;
  if (!cancelReported && engine.IsCancelRequested() && status.Code() != kStatusCancelled) {
    cancelReported = true;
    status = InstallerStatus::Cancelled(LocalizeFormat(Quillmar::Streaming::IsInitialized()
                                                           ? "{InstallationHalted}"
                                                           : "{InstallCanceled}"));
  }
  if (status.Code() > kStatusWarning) {
    // Inside a nonfatal section a plain error becomes information: it is logged and the phase goes
    // on, but it no longer reaches the warnings list. Other codes above a warning still stop the
    // phase there.
    if (status.Code() == kStatusError && GetInstallerState().InNonfatal()) {
      status = InstallerStatus::Information(status.Message());
    } else {
      keep = false;
    }
  }
  // A cancel is logged but not collected, so the list holds only real warnings and errors.
  if (status.Code() > kStatusInformation && status.Code() != kStatusCancelled) {
    warnings.push_back(status);
  }
  GetInstallLog().LogStatusMessage(status);
  return keep;
}

bool RunPhaseValidate(InstallerEngine& engine, StatusVector& warnings) {
  return RunPhase(engine, Phase::kValidate, warnings);
}
bool RunPhaseDiskSpace(InstallerEngine& engine, StatusVector& warnings) {
  return RunPhase(engine, Phase::kDiskSpace, warnings);
}
bool RunPhaseConflictCheck(InstallerEngine& engine, StatusVector& warnings) {
  return RunPhase(engine, Phase::kConflictCheck, warnings);
}
bool RunPhasePreflight(InstallerEngine& engine, StatusVector& warnings) {
  return RunPhase(engine, Phase::kPreflight, warnings);
}
bool RunPhaseExecute(InstallerEngine& engine, StatusVector& warnings) {
  return RunPhase(engine, Phase::kExecute, warnings);
}
bool RunPhasePostflight(InstallerEngine& engine, StatusVector& warnings) {
  return RunPhase(engine, Phase::kPostflight, warnings);
}

// The space and weights are read only after the disk space phase has visited every operation.
// Weights are then scaled to add up to 1: weights of 1 and 3 become 0.25 and 0.75, and four
// operations without weight get 0.25 each. With an empty list the second loop doesn't run, so
// nothing is divided by zero.
bool RunPhaseDiskSpaceAndWeights(InstallerEngine& engine, StatusVector& warnings) {
  if (!RunPhaseDiskSpace(engine, warnings)) return false;
  OperationList& operations = engine.Operations();
  uint64_t required = 0;
  double total = 0.0;
  for (size_t i = 0; i < operations.Size(); ++i) {
    required += operations.At(i).RequiredSpace();
    total += static_cast<double>(operations.At(i).Weight());
  }
  operations.SetRequiredSpace(required);
  for (size_t i = 0; i < operations.Size(); ++i) {
    FileOperation& command = operations.At(i);
    // Without any weight every command takes an equal share, so the phases still reach their
    // end.
    command.SetWeight(total > 0.0
                          ? static_cast<float>(static_cast<double>(command.Weight()) / total)
                          : 1.0f / static_cast<float>(operations.Size()));
  }
  return true;
}

// A RequiredSpace value in the product data replaces the computed sum, even when it starts with no
// digit and so reads as 0. "12 MB" reads as 12.
uint64_t GetRequiredSpace(const InstallerEngine& engine) {
  InstallerProductData& data = GetProductData();
  if (!data.HasSymbol("RequiredSpace")) {
    return engine.Operations().RequiredSpace();
  }
  // Decimal digits up to the first other character; a value past 64 bits stays at the limit.
  const std::string text = data.Value("RequiredSpace");
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since an unsigned overflow would wrap silently to a small number.
    // With 1844674407370955161 read so far, a next digit of 5 just fits and gives the 64-bit
    // maximum, while 6 goes past it.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return std::numeric_limits<uint64_t>::max();
    }
    value = value * 10 + digit;
  }
  return value;
}

// Gives the script's path inside the data archive. LoadFileList uses it only when there is no
// loose file to read.
std::string GetInstallerFileListPath() {
  Symbols& symbols = GetScriptSymbols();
  if (symbols.HasSymbol("InstallerFileListPath")) return symbols.Value("InstallerFileListPath");
  return "InstallCD\\InstallerFileList\\InstallerFileList.xml";
}

// ---- The job pipeline ----

namespace {

// Merges every status the jobs queued into `status`.
void TakeQueuedStatuses(InstallerStatus& status) {
  StatusQueue& queue = GetInstallerState().Statuses();
  while (true) {
    InstallerStatus next;  // fresh each time: TryPop keeps a detail the target already has
    if (!queue.TryPop(&next)) return;
    status.Merge(next);
  }
}

}  // namespace

// Lets the jobs run while gathering their statuses, until none are left, one fails or a cancel is
// requested. With earlyExit it also returns once the backlog is small, leaving jobs running and
// their later statuses in the queue for the next call.
InstallerStatus InstallerEngine::WaitForJobs(bool earlyExit) {
  IInstallerJobs& jobs = GetInstallerJobs();
  InstallerStatus status;
  while (true) {
    // Read before Update on purpose: if a job finishes between Update and the wait below, the
    // count no longer matches and the wait can return at once instead of sleeping through the
    // change.
    const uint64_t seen = jobs.ChangeCount();
    if (!jobs.Update()) {
      // What the last jobs reported as they finished counts too: a failure of the final job
      // must not read as success.
      TakeQueuedStatuses(status);
      return status;
    }
    // Both limits must hold: a short queue can still use too much memory, and then the caller must
    // not add more work yet.
    if (earlyExit && jobs.LongestQueue() <= kJobQueueLow && !jobs.IsAboveMemoryBudget()) {
      return status;
    }
    TakeQueuedStatuses(status);
    if (IsCancelRequested()) status.Merge(InstallerStatus(kStatusCancelled));
    if (status.Code() > kStatusWarning) {
      // After a failure or a cancel no job may outlive the call. Statuses queued during this wait
      // are not merged; they stay in the queue until someone takes or clears them.
      jobs.WaitForAll();
      return status;
    }
    // Until a job finishes, or a cancel request wakes it.
    jobs.WaitForChange(seen, kJobWaitSafetyMs);
  }
}

// Waits for the jobs and then discards what they reported. Clearing first would let a job that is
// still finishing leave a status behind for the next phase. It raises no cancel request itself;
// RunPhase does that beforehand.
void InstallerEngine::CancelAllJobs() {
  GetInstallerJobs().WaitForAll();
  GetInstallerState().Statuses().Clear();
}

// ---- Loading the script ----

InstallerStatus InstallerEngine::LoadFileList() {
  InstallerState& state = GetInstallerState();
  // Loading again starts afresh: old operations would otherwise run together with the new ones.
  if (!m_operations.Empty()) {
    m_operations.Clear();
    state.ClearReuseArchives();
  }
  // Reports a failure that ends the load and hands the same status back, so each early return also
  // marks the run as complete.
  auto fail = [this](const InstallerStatus& status) {
    GetInstallLog().ReportStatus(status);
    ReportComplete();
    return status;
  };
  InstallerStatus located;
  const std::string path = GetInstallDataSet().ResolveFile("InstallerFileList.xml", located);
  // Only a cancel ends the load here. Any other trouble in finding a loose file leads on to the
  // archive's copy.
  if (located.Code() == kStatusCancelled) return fail(located);

  InstallerStatus parsed;
  // A loose file takes precedence, and the data archives aren't opened at all when there is one.
  if (!path.empty() && Quillmar::File::IsFile(path.c_str())) {
    parsed = LoadFileListFromFile(path, m_operations);
  } else {
    KVXArchive archive;
    const InstallerStatus opened = GetInstallDataSet().OpenDataArchives(archive);
    if (opened.Code() > kStatusWarning) return fail(opened);
    parsed = LoadFileListFromArchive(archive.GetHandle(), GetInstallerFileListPath(),
                                     m_operations);
    archive.Close();
  }
  if (parsed.Code() > kStatusWarning) return fail(parsed);

  state.uninstallLines.clear();
  StatusVector warnings;
  IInstallLog& log = GetInstallLog();
  // A failed validation skips the disk space phase. Either failure is returned as a cancel
  // carrying the collected warnings as its text, whatever code stopped the phase.
  if (!RunPhaseValidate(*this, warnings) || !RunPhaseDiskSpaceAndWeights(*this, warnings)) {
    log.ReportStatusList(warnings);
    ReportComplete();
    return InstallerStatus::Cancelled(log.StatusListText(warnings));
  }
  if (parsed.Code() > kStatusInformation) warnings.push_back(parsed);
  if (!warnings.empty()) log.ReportStatusList(warnings);
  // Warnings from the two phases are reported but not returned; the caller sees only how the
  // parsing went.
  return parsed;
}

// ---- The install proper ----

namespace {

void CreateDesktopShortcut() {
  std::string desktop;
  // Without a desktop folder there is simply no shortcut; the install still counts as successful.
  if (!Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kDesktop, &desktop)) {
    return;
  }
  std::string link;
  Quillmar::File::PathJoinString(link, desktop, GetInstallerParameter(kParamShortcutName));
  const std::string& target = GetInstallerParameter(kParamShortcutTarget);
  // The working folder is the target up to its last slash of either kind: "C:\Games\a.exe" gives
  // "C:\Games". A bare file name gives an empty one.
  const size_t cut = target.find_last_of("/\\");
  std::string working = cut == std::string::npos ? std::string() : target.substr(0, cut);
  if (working.size() > 1023) working.resize(1023);
  GetElevatedLink().CreateLink(target, link, working,
                               GetInstallerParameter(kParamShortcutDescription),
                               GetInstallerParameter(kParamShortcutAppId));
}

}  // namespace

// Carries out the loaded script and returns true only if every stage went through. The stages take
// 0.02, 0.96, 0.01 and 0.01 of the progress, 1.0 in all. The braces matter: each scope must end
// before the next one begins.
bool InstallerEngine::Install(StatusVector& warnings) {
  InstallerState& state = GetInstallerState();
  {
    ProgressScope preflight(0.0f, 0.02f);
    if (!RunPhasePreflight(*this, warnings)) return false;
  }
  {
    ProgressScope execute(0.02f, 0.96f);
    GetInstallerJobs().SetupPools(kJobQueueLow, kJobQueueHigh);
    // Without the symbol the limit already in the state stays. Text that isn't a number gives 0.
    if (GetProductData().HasSymbol("SizeLimitForJob")) {
      state.jobSizeLimit =
          static_cast<uint32_t>(std::atoi(GetProductData().Value("SizeLimitForJob").c_str()));
    }
    if (!RunPhaseExecute(*this, warnings)) return false;
  }
  // Everything has been executed, but the conflicts are not yet resolved. Returning false with the
  // cancel flags set puts this on the caller's path for a cancelled install, though no step
  // failed.
  if (IsInstallerParameterSet(kParamNonDestructive)) {
    m_cancelRequested = true;
    m_halted = true;
    warnings.push_back(InstallerStatus::Cancelled(
        "Installation completed successfully in non-destructive mode. All changes have been "
        "undone."));
    return false;
  }
  // Held through conflict resolution and postflight and released on every way out below. A new
  // early return in this stretch has to release it too, or the lock would stay on after the
  // install.
  m_cancelLocked = true;
  {
    ProgressScope commit(0.98f, 0.01f);
    if (!GetConflictManager().ResolveConflicts(warnings)) {
      m_cancelLocked = false;
      return false;
    }
    ProgressStack::SetFraction(0.5f);
    GetConflictManager().ReportChanges();
    ProgressStack::SetFraction(1.0f);
  }
  {
    ProgressScope postflight(0.99f, 0.01f);
    if (!RunPhasePostflight(*this, warnings)) {
      postflight.End(false);
      // By now the conflicts have been resolved, so a failed postflight can't be treated as if
      // nothing had happened; the added warning says that files may remain.
      const InstallerStatus left =
          InstallerStatus::Warning(LocalizeFormat("{FilesMayBeLeftBehind} (InstallerEngine::Install)"));
      GetInstallLog().LogStatusMessage(left);
      warnings.push_back(left);
      m_cancelLocked = false;
      return false;
    }
    const std::string original = GetScriptSymbols().Expand("{OriginalInstallPath}");
    // The two paths may name one folder, compared without regard to case, and then a single pass
    // is enough. The clean-up comes after postflight, so operations can still use their temporary
    // files there.
    const bool twoFolders =
        !Quillmar::String::EqualsNoCase(original.c_str(), state.installPath.c_str());
    for (const char* extension : {"temp", "Temporary", "Trash"}) {
      GetInstallDataSet().DeleteByExtension(original, extension);
    }
    if (twoFolders) {
      for (const char* extension : {"temp", "Temporary", "Trash"}) {
        GetInstallDataSet().DeleteByExtension(state.installPath, extension);
      }
    }
  }
  // Comes last, once the install has succeeded, and has no say in the result: nothing is returned
  // from it or checked.
  if (DesktopShortcutRequested()) CreateDesktopShortcut();
  ProgressStack::SetFraction(1.0f);
  m_cancelLocked = false;
  return true;
}

}  // namespace Installer
