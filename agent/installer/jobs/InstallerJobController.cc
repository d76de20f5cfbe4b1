/*
 * Runs the installer's pipeline on three worker pools and waits for it. SetupPools makes the pools
 * and maps each job tag to one of them; Pump then updates the pools, drains the status queue that
 * jobs push into, and sleeps until something changes. Both public waits are this one pump and
 * differ only in when they may stop early. Patch memory is tracked by counted reservations that
 * lower a shared counter when they are released. The error log path is worked out once and kept
 * behind its own mutex.
 */
#include "agent/installer/jobs/InstallerJobController.h"

#include <algorithm>
#include <mutex>

#include "agent/installer/state/InstallerState.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/Log/Log.h"
#include "core/System/Time/SystemInfo.h"

namespace Installer {

namespace {

constexpr uint32_t kCancelCheckMilliseconds = 100;

// Points at the member that holds the pool number and not at the number itself, since the static
// table is shared by all controllers and the numbers come from AddWorkerPool.
struct Route {
  const char tag[5];
  int32_t InstallerJobController::*pool;
};

// A reservation of patch bytes, given back when the last holder lets it go.
class PatchBytesHeld final : public Quillmar::Jobs::JobData {
 public:
  // Holds a reference to the controller's counter, so the controller must outlive the reservation.
  // The counter is atomic because the last holder may let go on a worker thread.
  PatchBytesHeld(std::atomic<int64_t>& counter, int64_t bytes)
      : m_counter(counter), m_bytes(bytes) {
    m_counter += m_bytes;
  }
  ~PatchBytesHeld() override { m_counter -= m_bytes; }

 private:
  std::atomic<int64_t>& m_counter;
  const int64_t m_bytes;
};

}  // namespace

// A negative size is taken as 0, so a reservation can't lower the sum.
Quillmar::Jobs::RefPtr<Quillmar::Jobs::JobData> InstallerJobController::ReservePatchBytes(
    int64_t bytes) {
  return Quillmar::Jobs::RefPtr<Quillmar::Jobs::JobData>(
      new PatchBytesHeld(m_patchBytes, std::max<int64_t>(bytes, 0)));
}

void InstallerJobController::SetupPools() {
  SetupPools(Quillmar::System::GetProcessorCount());
}

void InstallerJobController::SetupPools(int32_t processors) {
  if (m_poolsCreated) {
    ResumeAll();
    return;
  }
  // Two processors are left out of the compute pool: 8 give 6 workers, while 1, 2 or 3 give 1.
  m_computeWorkers = std::max(1, processors - 2);
  m_readPool = AddWorkerPool(1);
  m_computePool = AddWorkerPool(m_computeWorkers);
  m_writePool = AddWorkerPool(1);
  // A tag missing from this table gets no pool here, so a new kind of job needs its own row.
  static const Route kRoutes[] = {
      {"read", &InstallerJobController::m_readPool},
      {"mird", &InstallerJobController::m_writePool},
      {"dcmp", &InstallerJobController::m_computePool},
      {"cmpr", &InstallerJobController::m_computePool},
      {"psup", &InstallerJobController::m_computePool},
      {"ptch", &InstallerJobController::m_computePool},
      {"ogwa", &InstallerJobController::m_computePool},
      {"blke", &InstallerJobController::m_computePool},
      {"writ", &InstallerJobController::m_writePool},
      {"cpyw", &InstallerJobController::m_writePool},
      {"zwrt", &InstallerJobController::m_writePool},
  };
  for (const Route& route : kRoutes) MapKeyToPool(JobTag(route.tag), this->*(route.pool));
  m_poolsCreated = true;
}

int32_t InstallerJobController::LargestQueueLength() {
  if (!m_poolsCreated) return 0;
  size_t largest = 0;
  for (int32_t pool : {m_readPool, m_computePool, m_writePool}) {
    largest = std::max(largest, GetPendingCount(pool));
  }
  return static_cast<int32_t>(largest);
}

// Limits of 2 and 8 are stored; 8 and 2 are refused and the old pair stays.
bool InstallerJobController::SetQueueLimits(int32_t low, int32_t high) {
  if (low < 0 || high < 0 || low > high) return false;
  m_lowWater = low;
  m_highWater = high;
  return true;
}

void InstallerJobController::LogQueueLengths() {
  if (!m_poolsCreated) return;
  Quillmar::Log::Printf(0, "Logs/Job.log", "%d, %d, %d\n",
                        static_cast<int>(GetPendingCount(m_readPool)),
                        static_cast<int>(GetPendingCount(m_computePool)),
                        static_cast<int>(GetPendingCount(m_writePool)));
}

InstallerStatus InstallerJobController::WaitForJobs(bool (*cancelRequested)()) {
  return Pump(cancelRequested, false);
}

InstallerStatus InstallerJobController::WaitWhileAbovePatchBudget(bool (*cancelRequested)()) {
  return Pump(cancelRequested, true);
}

InstallerStatus InstallerJobController::Pump(bool (*cancelRequested)(), bool untilWithinBudget) {
  InstallerStatus worst;
  for (;;) {
    // Read before Update, so that a change during this round already differs from it and the wait
    // below doesn't sleep through it.
    const uint64_t seen = ChangeCount();
    const bool busy = Update();
    InstallerStatus next;
    // Drained after Update and before the busy test, so the statuses of the last jobs still reach
    // the answer.
    while (m_statuses.TryPop(&next)) {
      worst.Merge(next);
      next = InstallerStatus();
    }
    if (cancelRequested != nullptr && cancelRequested()) {
      // Passes on the message kept so far, so the cancel status carries it.
      worst.Merge(InstallerStatus::Cancelled(worst.Message()));
    }
    if (worst.IsFailure()) {
      WaitForAll();
      return worst;
    }
    if (!busy || (untilWithinBudget && !IsAbovePatchBudget())) return worst;
    // Until a job finishes (or a Wake); the cancel request is looked at again
    // at least this often.
    WaitForChange(seen, kCancelCheckMilliseconds);
  }
}

void InstallerJobController::CancelAllJobs() {
  WaitForAll();
  m_statuses.Clear();
}

InstallerJobController& GetInstallerJobController() {
  // A state with no controller, or with one of another type, gets a new one. The raw pointer is
  // taken before the move, since the state owns the controller afterwards.
  InstallerState& state = GetInstallerState();
  auto* controller = dynamic_cast<InstallerJobController*>(state.JobController());
  if (controller == nullptr) {
    auto made = std::make_unique<InstallerJobController>(state.Statuses());
    controller = made.get();
    state.SetJobController(std::move(made));
  }
  return *controller;
}

namespace {

std::mutex g_errorLogMutex;
std::string g_errorLogPath;  // guarded by g_errorLogMutex; empty until it is found

}  // namespace

std::string InstallerErrorLogPath() {
  std::lock_guard<std::mutex> lock(g_errorLogMutex);
  if (g_errorLogPath.empty()) {
    char shared[1025] = {};
    Quillmar::File::GetSharedDataFolder(shared, sizeof(shared));
    Quillmar::File::PathJoinString(g_errorLogPath, shared, "Quillmar");
    Quillmar::File::PathJoinString(g_errorLogPath, g_errorLogPath, "InstallerErrors");
    Quillmar::File::PathJoinString(g_errorLogPath, g_errorLogPath, "InstallerErrors.log");
  }
  return g_errorLogPath;
}

void ResetInstallerErrorLogPathForTesting() {
  std::lock_guard<std::mutex> lock(g_errorLogMutex);
  g_errorLogPath.clear();
}

void LogInstallerError(const std::string& text) {
  // The text goes in as an argument and not as the format, so percent signs in it are written as
  // they are.
  Quillmar::Log::Printf(0, InstallerErrorLogPath().c_str(), "%s\n", text.c_str());
}

}  // namespace Installer
