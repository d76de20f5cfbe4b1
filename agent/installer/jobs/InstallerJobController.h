// The installer's job controller: three worker pools (one read worker, max(1, P - 2) compute
// workers for P physical processors, one write worker), the routing of job tags to them, the
// queue limits the repack commands drain the pipeline by, and the pump the installer's worker
// thread runs while it waits for the pipeline.
//
// There is one, kept in the installer state (GetInstallerJobController makes and installs it on
// first use). Its pools are made by the first run's SetupPools and kept for later runs; a stopped
// run's pools accept work again at the next SetupPools. Jobs report through the installer
// state's status queue, which the pump drains.
//
// Threads: SetupPools, the limits and the pump run on the installer's worker thread; the base
// controller locks its pools and routes, the status queue locks itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "agent/installer/text/InstallerStatus.h"
#include "core/System/Jobs/JobController.h"

namespace Installer {

// A job tag: four characters, the first in the most significant byte ('read' = 1919246692).
constexpr uint32_t JobTag(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

class InstallerJobController : public Quillmar::Jobs::JobController {
 public:
  explicit InstallerJobController(StatusQueue& statuses) : m_statuses(statuses) {}

  // The first call makes the three pools (read 0, compute 1, write 2) for `processors` (default:
  // the machine's physical processors) and routes the tags; later calls let stopped pools accept
  // work again.
  void SetupPools();
  void SetupPools(int32_t processors);
  // The largest number of jobs waiting in one pool.
  virtual int32_t LargestQueueLength();
  // Stores the limits when 0 <= low <= high; false (nothing changed) otherwise.
  bool SetQueueLimits(int32_t low, int32_t high);
  bool IsAboveHighWater() { return LargestQueueLength() > m_highWater; }
  bool IsAtOrBelowLowWater() { return LargestQueueLength() <= m_lowWater; }
  // One line "read, compute, write" pending counts to "Logs/Job.log".
  void LogQueueLengths();

  // Pumps the pools until no job is left, draining the status queue after each round and keeping
  // the worst status, blocked between rounds until the pools change; a cancel request
  // (`cancelRequested`, asked after each round and at least every 100 ms) gives code 4. On a code
  // above 2 every pool is stopped and the rest of the pipeline dropped. Answers the kept status.
  InstallerStatus WaitForJobs(bool (*cancelRequested)() = nullptr);
  // The same pump, ending as soon as the bytes under way are within the budget (at once when
  // they are).
  InstallerStatus WaitWhileAbovePatchBudget(bool (*cancelRequested)() = nullptr);
  // Stops every pool and empties the status queue.
  void CancelAllJobs();

  // The bytes that the patched files under way hold in memory (patch, base and result), and the
  // parts of a large file, from their work order's submission to the end of their write: the
  // repack commands wait while they are above the budget, so that a patch of many files holds
  // only a few at once (one larger than the budget goes alone). The reservation ends when the
  // holder goes.
  static constexpr int64_t kPatchBytesBudget = int64_t{64} << 20;
  Quillmar::Jobs::RefPtr<Quillmar::Jobs::JobData> ReservePatchBytes(int64_t bytes);
  int64_t PatchBytesUnderWay() const { return m_patchBytes.load(); }
  bool IsAbovePatchBudget() const { return m_patchBytes.load() > m_patchBudget.load(); }
  // Another budget (a test's small files); 0: kPatchBytesBudget again.
  void SetPatchBytesBudgetForTesting(int64_t bytes) {
    m_patchBudget = bytes > 0 ? bytes : kPatchBytesBudget;
  }

  int32_t ReadPool() const { return m_readPool; }
  int32_t ComputePool() const { return m_computePool; }
  int32_t WritePool() const { return m_writePool; }
  int32_t ComputeWorkers() const { return m_computeWorkers; }
  StatusQueue& Statuses() { return m_statuses; }

 private:
  InstallerStatus Pump(bool (*cancelRequested)(), bool untilWithinBudget);

  StatusQueue& m_statuses;
  int32_t m_highWater = 0;
  int32_t m_lowWater = 0;
  int32_t m_readPool = 0;
  int32_t m_writePool = 0;
  int32_t m_computePool = 0;
  int32_t m_computeWorkers = 0;
  bool m_poolsCreated = false;
  std::atomic<int64_t> m_patchBytes{0};
  std::atomic<int64_t> m_patchBudget{kPatchBytesBudget};
};

// The controller of the process's installer state, made and installed there on first use.
InstallerJobController& GetInstallerJobController();

// The installer error log: "<shared application support>/Quillmar/InstallerErrors/
// InstallerErrors.log", fixed at the first call. Any thread.
std::string InstallerErrorLogPath();
// Appends one line to it.
void LogInstallerError(const std::string& text);
// The next call of InstallerErrorLogPath finds the path again (a test's shared data folder).
void ResetInstallerErrorLogPathForTesting();

}  // namespace Installer
