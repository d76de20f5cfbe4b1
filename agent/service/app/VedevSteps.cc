#include "agent/service/app/VedevSteps.h"

#include "agent/service/app/RunningInstance.h"
#include "agent/service/app/Startup.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/children/AgentLink.h"
#include "agent/service/children/ChildStartup.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/root/AgentStartup.h"
#include "agent/service/util/Util.h"

namespace Vedev {

void AddVedevSteps(ServiceSteps& steps) {
  // Steps in brackets come with the modules that build them.
  //
  // Wired in later: the concurrency guard (waitForSerializedTasks and
  // Vedev::SetSerializedRunGuard), the self update (AgentRootServices::makeSelfUpdater), the
  // permission repair, the products that rebuild stored tasks (the StoredTaskMaker), and the
  // elevated instance (its "/admin", and ChildRegistryServices::ensureHelper).
  // agent.db and the port file in the base folder, the parent of the bundle's folder.
  AgentRootServices agent;
  agent.baseFolder = Util::GetBaseDir();
  agent.bundleName = Util::GetBundleName();
  const ChildRegistryServices children = RegistryServicesOfThisVedev();
  DatabaseHooks hooks;
  hooks.makeProcessRegistry = &MakeProcessRegistry;
  hooks.makeSpawnedRoot = SpawnedRootMaker(children);

  // ---- Preparation ----
  AddCrashReporterStep(steps);
  AddArchiveStep(steps);
  // [download engine: made and held]
  AddGarbageCollectorStep(steps);

  // ---- Initialization, after the options ----
  AddErrorCallbackStep(steps);
  AddAdminCheckStep(steps);
  AddDatabaseStep(steps, hooks, agent, StoredTaskMaker());
  AddAgentFactsStep(steps);
  AddAgentRootStep(steps, agent);
  AddResourceTreeStep(steps);
  AddChildRegistryStep(steps, children);
  AddStatusTrackerStep(steps);
  AddRunningInstanceStep(steps);
  AddStoredTasksStep(steps, agent);
  AddHttpServerStep(steps);
  // A beta Vedev that found another Vedev's port in the port file asks a retail one there to
  // shut down.
  AddPublishPortStep(steps, {&Communication::ForceShutdownRetail});
  // [download engine woken]
  AddValidationStep(steps);
  // Child and elevated Vedevs register with their parent and end themselves when left idle.
  AddParentRegistrationStep(steps, &RegisterWithParentAtStartUp);
}

}  // namespace Vedev
