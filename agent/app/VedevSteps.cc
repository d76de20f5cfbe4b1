#include "agent/app/VedevSteps.h"

#include <functional>
#include <utility>

#include "agent/app/RunningInstance.h"
#include "agent/app/Startup.h"
#include "agent/app/VedevServices.h"
#include "agent/products/roots/ProductStartup.h"
#include "agent/service/admin/AdminGate.h"
#include "agent/service/children/AgentLink.h"
#include "agent/service/children/ChildStartup.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/root/AgentStartup.h"

namespace Vedev {

void AddVedevSteps(ServiceSteps& steps) {
  // Every slot of the modules, filled in one place (VedevServices.h).
  VedevServices services = MakeVedevServices();
  InstallVedevServices(services);

  // ---- Preparation ----
  AddCrashReporterStep(steps);
  AddArchiveStep(steps);
  AddDownloadEngineStep(steps);
  AddGarbageCollectorStep(steps);

  // ---- Initialization, after the options ----
  AddErrorCallbackStep(steps);
  AddServiceHooksStep(steps);
  AddAdminCheckStep(steps);
  AddDatabaseStep(steps, services.database, services.agent, &MakeStoredProductTask);
  AddAgentFactsStep(steps);
  AddAgentRootStep(steps, services.agent);
  AddResourceTreeStep(steps);
  AddChildRegistryStep(steps, services.children);
  AddStatusTrackerStep(steps);
  AddRunningInstanceStep(steps);
  // Only the Vedev that serves makes what is missing.
  AddLauncherProductStep(steps);
  AddStoredTasksStep(steps, services.agent);
  AddHttpServerStep(steps);
  // A beta Vedev that found another Vedev's port in the port file asks a retail one there to
  // shut down.
  AddPublishPortStep(steps, {&Communication::ForceShutdownRetail});
  AddDownloadEngineWakeStep(steps);
  AddValidationStep(steps);
  // Child and elevated Vedevs register with their parent and end themselves when left idle;
  // the elevated instance's /admin answers the token it issues its parent there.
  AddParentRegistrationStep(steps, [](int32_t parentPort) {
    std::function<void(const ClientToken&)> parentToken;
    if (GetOptions()->adminInstance) parentToken = &Admin::SetParentToken;
    return RegisterWithParentAtStartUp(parentPort, std::move(parentToken));
  });
}

}  // namespace Vedev
