/*
 * Connects the installer engine to the process-wide conflict manager and job controller through
 * two thin services without state of their own. InstallEngineServices hands these to the engine,
 * and the command adapter and run hooks to their users, as references to objects that outlive the
 * run. The engine's later calls then go through the interfaces to the single instances behind
 * them.
 */
#include "agent/installer/engine/EngineServices.h"

#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/jobs/InstallerJobController.h"
#include "agent/installer/run/RunServices.h"

namespace Installer {

namespace {

class ConflictService final : public IConflictManager {
 public:
  void CreateAll(StatusVector& statuses) override {
    ConflictManager::Instance().CreateAll(statuses);
  }
  void UncreateAll(StatusVector& statuses) override {
    ConflictManager::Instance().UncreateAll(statuses);
  }
  bool ResolveConflicts(StatusVector& statuses) override {
    return ConflictManager::Instance().ResolveConflicts(statuses);
  }
  void ReportChanges() override { ConflictManager::Instance().ReportChanges(); }
  void Reset() override { ConflictManager::Instance().Reset(); }
};

class JobService final : public IInstallerJobs {
 public:
  // The pools are set up before the limits are given. The controller takes its limits as int32_t,
  // so values above 2147483647 do not fit.
  void SetupPools(size_t lowLimit, size_t highLimit) override {
    InstallerJobController& controller = GetInstallerJobController();
    controller.SetupPools();
    controller.SetQueueLimits(static_cast<int32_t>(lowLimit), static_cast<int32_t>(highLimit));
  }
  bool Update() override { return GetInstallerJobController().Update(); }
  size_t LongestQueue() override {
    return static_cast<size_t>(GetInstallerJobController().LargestQueueLength());
  }
  void WaitForAll() override { GetInstallerJobController().WaitForAll(); }
  uint64_t ChangeCount() override { return GetInstallerJobController().ChangeCount(); }
  void WaitForChange(uint64_t seen, uint32_t timeoutMs) override {
    GetInstallerJobController().WaitForChange(seen, timeoutMs);
  }
  void Wake() override { GetInstallerJobController().Wake(); }
  bool IsAboveMemoryBudget() override { return GetInstallerJobController().IsAbovePatchBudget(); }
};

}  // namespace

// The services are function statics, so a second call sets the same pointers again and builds
// nothing new.
void InstallEngineServices() {
  static ConflictService conflicts;
  static JobService jobs;
  SetConflictManager(&conflicts);
  SetInstallerJobs(&jobs);
  SetCommandConflicts(&ManagerCommandConflicts());
  SetRunHooks(&EngineRunHooks());
}

}  // namespace Installer
