#include "agent/service/children/ChildStartup.h"

#include "agent/service/auth/ClientToken.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/base/Log.h"
#include "agent/service/children/AgentLink.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/resources/Database.h"
#include "platform/ProcessInfo.h"

namespace Vedev {

ChildRegistryServices RegistryServicesOfThisVedev() {
  ChildRegistryServices services;
  services.callerPid = [](const ClientToken& caller) -> int32_t {
    RegistryRef clients = FindProcessRegistry();
    return clients.registry != nullptr ? clients.registry->ProcessOf(caller) : -1;
  };
  services.processUser = [](int32_t pid, uint32_t* user) {
    uid_t uid = 0;
    if (!Quillmar::Platform::GetProcessEffectiveUserId(pid, &uid)) return false;
    *user = uid;
    return true;
  };
  services.markChildAgent = [](int32_t pid) {
    RegistryRef clients = FindProcessRegistry();
    if (clients.registry == nullptr) return;
    ProcessRegistryBase::LockGuard guard(*clients.registry, ProcessRegistryBase::kLockWrite);
    clients.registry->MarkChildAgent(pid);
  };
  return services;
}

bool RegisterWithParentAtStartUp(int32_t parentPort,
                                 std::function<void(const ClientToken&)> parentToken) {
  Communication::ParentRegistration registration =
      Communication::ParentRegistration::OfThisProcess();
  registration.createParentRecord = [parentToken = std::move(parentToken)](
                                        int32_t parentPid, const std::string& processName,
                                        ClientToken& token) {
    RegistryRef clients = FindProcessRegistry();
    if (clients.registry == nullptr) return false;
    {
      ProcessRegistryBase::LockGuard guard(*clients.registry, ProcessRegistryBase::kLockWrite);
      clients.registry->CreateRecord(guard, processName, token, parentPid);
    }
    if (IsEmptyToken(token)) return false;
    if (parentToken) parentToken(token);
    return true;
  };
  return Communication::StartParentLink(parentPort, registration);
}

std::function<Scoped<CompositeResource>(const Uri& key)> SpawnedRootMaker(
    ChildRegistryServices services) {
  return [services = std::move(services)](const Uri& key) {
    return Scoped<CompositeResource>(new SpawnedRootResource(key, services));
  };
}

bool EnsureSpawnedRoot(const ChildRegistryServices& services) {
  Scoped<Database> database = Database::Instance();
  if (!database) return false;
  Scoped<UriNode> node = database->Find(Uri("/"));
  auto* root = dynamic_cast<CompositeResource*>(node.Get());
  if (root == nullptr) return false;
  const Uri name("spawned", true);
  if (!root->GetChild(name)) {
    root->AddChild(new SpawnedRootResource(name, services), true);
  }
  return true;
}

void AddChildRegistryStep(ServiceSteps& steps, ChildRegistryServices services) {
  steps.Add(StepPhase::kInitialize, "child registry", [services = std::move(services)] {
    if (GetOptions()->adminInstance) return true;
    if (!EnsureSpawnedRoot(services)) {
      LogAndPrint(kLogErrors, "The child Vedev registry has no resource tree to join.\n");
      return false;
    }
    return true;
  });
}

}  // namespace Vedev
