// The phases of an install. A phase walks the operation list once, from the first command to
// the last, calls one operation of each command, checks the status and the cancel flag after
// each, and at the end drains the job pipeline and closes every archive the script opened:
//
//   "validating"                                     Validate       (script load)
//   "calculating disk space and install durations on" CalculateDiskSpace (script load)
//   "checking for conflicts on"                      ConflictCheck  (preparation)
//   "preflighting"                                   Preflight, AfterStep       (worker)
//   "executing"                                      Execute, AfterStep          (worker)
//   "postflighting"                                  Postflight, AfterStep       (worker)
//
// A status of code 3 stops the phase, except inside a nonfatal block, where it becomes
// information; warnings and information never stop one. A stopped phase requests the cancel
// itself, so the run ends as cancelled. Statuses worth keeping (codes 2 and 3) are appended to
// the warning list, every status goes to the message log; the cancel status (code 4) never
// enters the list.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/run/InstallerEngine.h"

namespace Installer {

// The job queue limits of the execute phase.
inline constexpr size_t kJobQueueLow = 25;
inline constexpr size_t kJobQueueHigh = 100;
// The longest wait for the pools between two looks at them: a safety net, since every change of
// the pools and every cancel request ends the wait.
inline constexpr uint32_t kJobWaitSafetyMs = 1000;

bool RunPhaseValidate(InstallerEngine& engine, StatusVector& warnings);
bool RunPhaseDiskSpace(InstallerEngine& engine, StatusVector& warnings);
bool RunPhaseConflictCheck(InstallerEngine& engine, StatusVector& warnings);
bool RunPhasePreflight(InstallerEngine& engine, StatusVector& warnings);
bool RunPhaseExecute(InstallerEngine& engine, StatusVector& warnings);
bool RunPhasePostflight(InstallerEngine& engine, StatusVector& warnings);
// The disk-space phase, then the required space summed and the weights normalized so that they
// add up to 1 (a list whose weights add up to 0 shares the phase equally).
bool RunPhaseDiskSpaceAndWeights(InstallerEngine& engine, StatusVector& warnings);

// Whether the phase may go on after a command's status (which it may turn into the cancel
// status or, in a nonfatal block, into information).
bool CheckCancel(InstallerEngine& engine, InstallerStatus& status, StatusVector& warnings,
                 bool& cancelReported);

// The "RequiredSpace" of the product data when it is defined (decimal digits), else the
// operation list's required space.
uint64_t GetRequiredSpace(const InstallerEngine& engine);
// The script's path inside the install data archives:
// "InstallCD\InstallerFileList\InstallerFileList.xml" unless the script symbols define
// "InstallerFileListPath".
std::string GetInstallerFileListPath();

}  // namespace Installer
