// The Vedev: the background service of the installer and patcher.
#include "agent/service/app/RunningInstance.h"
#include "agent/service/app/Startup.h"
#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"

int main() {
  Vedev::ServiceSteps steps;
  // The start-up in its order (agent/service/app/Startup.h). Steps in brackets come with the
  // modules that build them.

  // ---- Preparation ----
  Vedev::AddCrashReporterStep(steps);
  Vedev::AddArchiveStep(steps);
  // [download engine: made and held]
  // [garbage collector]

  // ---- Initialization, after the options ----
  Vedev::AddErrorCallbackStep(steps);
  Vedev::AddAdminCheckStep(steps);
  // [database]
  Vedev::AddAgentFactsStep(steps);
  // ["/" and "/agent"]
  Vedev::AddResourceTreeStep(steps);
  Vedev::AddStatusTrackerStep(steps);
  // [running-instance check, once "/agent" exists]
  // [stored tasks and the self update]
  // Until request admission comes, requests go to the router as they are.
  Vedev::AddHttpServerStep(steps, {&Vedev::RouteWithoutAdmission, {}});
  // The port goes into "/agent" once it exists; a beta Vedev's take-over of the Vedev in the
  // port file comes with the child-to-parent link.
  Vedev::AddPublishPortStep(steps, {});
  // [download engine woken]
  // [periodic events: the authorization validation]
  // Child and elevated Vedevs: their registration comes with the child-to-parent link.
  Vedev::AddParentRegistrationStep(steps, {});
  return Vedev::RunApplication(steps);
}
