#include "agent/service/children/ChildStartup.h"

#include "agent/service/base/Log.h"
#include "agent/service/core/Options.h"
#include "agent/service/core/ServiceSteps.h"
#include "agent/service/resources/Database.h"

namespace Vedev {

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
