#include "agent/app/VedevSteps.h"

#include <functional>
#include <optional>
#include <string>

#include "agent/download/BackfillProduct.h"
#include "agent/patcher/ComponentLinks.h"
#include "agent/patcher/ProductLinks.h"
#include "agent/patcher/RepairLinks.h"
#include "agent/products/roots/ProductStartup.h"
#include "agent/products/update/UpdateServices.h"
#include "agent/service/admin/AdminGate.h"
#include "agent/service/admin/ElevatedClient.h"
#include "agent/app/InstallerEngineLink.h"
#include "agent/app/RunningInstance.h"
#include "agent/app/Startup.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/children/AgentLink.h"
#include "agent/service/children/ChildStartup.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/root/AgentStartup.h"
#include "agent/service/util/Util.h"

namespace Vedev {
namespace {

std::optional<Admin::HelperRecord> FindElevatedInstance(const std::string& version) {
  Scoped<SpawnedRootResource> registry = FindSpawnedRoot();
  if (!registry) return std::nullopt;
  Scoped<SpawnedAgent> found = registry->FindAdmin(version);
  if (!found) return std::nullopt;
  Admin::HelperRecord record;
  record.serverAddress = found->GetServerAddress();
  record.token = found->GetToken();
  record.version = found->GetVersion();
  record.admin = found->IsAdmin();
  return record;
}

std::string IssueAdminPermit() {
  Scoped<SpawnedRootResource> registry = FindSpawnedRoot();
  return registry ? registry->Permits().Issue(ChildKind::kAdmin) : std::string();
}

void WithdrawAdminPermit(const std::string& secret) {
  if (Scoped<SpawnedRootResource> registry = FindSpawnedRoot()) {
    registry->Permits().Withdraw(secret);
  }
}

}  // namespace

void AddVedevSteps(ServiceSteps& steps) {
  // Steps in brackets come with the modules that build them.
  //
  // The products' versioners, downloads, configuration reader, update events and simple updater;
  // the on-demand updater of installs and patch-on-demand updates with its versioner and the
  // products' installer, rebase and old-updater components; the backfill downloader; the
  // installer's run behind the update components.
  ProductServices products;
  InstallUpdateServices(products);
  AddOnDemandProductServices(products, ProductComponentServices());
  products.makeBackfillHandler = [](const Scoped<Product>& product) {
    return Scoped<IAsyncHandler>(CreateBackfillDownloader(product, false).Get());
  };
  SetProductServices(std::move(products));
  // The repair's archive and loose-file patchers.
  SetRepairParts(MakeRepairParts());
  SetInstallerEngine(MakeInstallerEngineLink());
  // agent.db and the port file in the base folder, the parent of the bundle's folder.
  AgentRootServices agent;
  agent.baseFolder = Util::GetBaseDir();
  agent.bundleName = Util::GetBundleName();
  // The Vedev's own update, started by the "stored tasks" step, relaunches the running bundle
  // (in its channel's folder, below the base folder).
  agent.makeSelfUpdater = &MakeSelfUpdater;
  agent.bundleFolder = Util::GetBundleDir();
  ChildRegistryServices children = RegistryServicesOfThisVedev();
  // The elevated instance: found among the registered children, started with a permit of theirs.
  children.ensureHelper = &Admin::EnsureHelper;
  Admin::SetHelperFinder(&FindElevatedInstance);
  Admin::SetAdminPermits({&IssueAdminPermit, &WithdrawAdminPermit});
  DatabaseHooks hooks;
  hooks.makeProcessRegistry = &MakeProcessRegistry;
  // Serialised tasks run one at a time under the concurrency guard; the last save waits for them
  // (for a bounded time).
  SetSerializedRunGuard(&AcquireConcurrencyGuard);
  hooks.waitForSerializedTasks = &WaitForSerializedTasks;
  hooks.makeSpawnedRoot = SpawnedRootMaker(children);
  AddProductHooks(hooks);

  // ---- Preparation ----
  AddCrashReporterStep(steps);
  AddArchiveStep(steps);
  AddDownloadEngineStep(steps);
  AddGarbageCollectorStep(steps);

  // ---- Initialization, after the options ----
  AddErrorCallbackStep(steps);
  AddServiceHooksStep(steps);
  AddAdminCheckStep(steps);
  AddDatabaseStep(steps, hooks, agent, &MakeStoredProductTask);
  AddAgentFactsStep(steps);
  AddAgentRootStep(steps, agent);
  AddResourceTreeStep(steps);
  AddChildRegistryStep(steps, children);
  AddStatusTrackerStep(steps);
  AddRunningInstanceStep(steps);
  // Only the Vedev that serves makes what is missing.
  AddLauncherProductStep(steps);
  AddStoredTasksStep(steps, agent);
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
