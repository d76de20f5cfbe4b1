// The Vedev: the background service of the installer and patcher.
#include "agent/service/app/RunningInstance.h"
#include "agent/service/app/Startup.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/root/AgentStartup.h"
#include "agent/service/util/Util.h"

int main() {
  Vedev::ServiceSteps steps;
  // The start-up in its order (agent/service/app/Startup.h). Steps in brackets come with the
  // modules that build them.
  //
  // Wired in later: the child Vedev root (makeSpawnedRoot), the concurrency guard
  // (waitForSerializedTasks and Vedev::SetSerializedRunGuard), the self update
  // (AgentRootServices::makeSelfUpdater), the permission repair, and the products that rebuild
  // stored tasks (the StoredTaskMaker).
  // agent.db and the port file in the base folder, the parent of the bundle's folder.
  Vedev::AgentRootServices agent;
  agent.baseFolder = Vedev::Util::GetBaseDir();
  agent.bundleName = Vedev::Util::GetBundleName();
  Vedev::DatabaseHooks hooks;
  hooks.makeProcessRegistry = &Vedev::MakeProcessRegistry;

  // ---- Preparation ----
  Vedev::AddCrashReporterStep(steps);
  Vedev::AddArchiveStep(steps);
  // [download engine: made and held]
  Vedev::AddGarbageCollectorStep(steps);

  // ---- Initialization, after the options ----
  // The elevated instance's "/admin" and the child Vedevs' "/spawned" come with their modules;
  // until the child-to-parent link exists, a Vedev with a parent port ends its start-up at the
  // parent registration.
  Vedev::AddErrorCallbackStep(steps);
  Vedev::AddAdminCheckStep(steps);
  Vedev::AddDatabaseStep(steps, hooks, agent, Vedev::StoredTaskMaker());
  Vedev::AddAgentFactsStep(steps);
  Vedev::AddAgentRootStep(steps, agent);
  Vedev::AddResourceTreeStep(steps);
  Vedev::AddStatusTrackerStep(steps);
  Vedev::AddRunningInstanceStep(steps);
  Vedev::AddStoredTasksStep(steps, agent);
  Vedev::AddHttpServerStep(steps);
  // A beta Vedev's take-over of the Vedev in the port file comes with the child-to-parent link.
  Vedev::AddPublishPortStep(steps, {});
  // [download engine woken]
  Vedev::AddValidationStep(steps);
  // Child and elevated Vedevs: their registration comes with the child-to-parent link.
  Vedev::AddParentRegistrationStep(steps, {});
  return Vedev::RunApplication(steps);
}
