#include "agent/service/admin/ElevatedStartup.h"

#include "agent/service/admin/AdminGate.h"
#include "agent/service/admin/AdminRootResource.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/resources/Database.h"
#include "agent/service/util/Util.h"

namespace Vedev::Admin {

void PrepareElevatedAdmission(AdmissionConfig* admission) {
  SetParentUser(ElevatingUser());
  ConfigureElevatedAdmission(admission);
}

bool BuildAdminResourceTree() {
  Scoped<Database> database = Database::Instance();
  if (!database) return false;
  const Uri rootKey("/", true);
  Scoped<UriNode> root = database->Find(rootKey);
  if (!root) {
    root = Scoped<UriNode>(new RootResource(rootKey));
    database->Insert(rootKey, root.Get());
  }
  auto* composite = dynamic_cast<CompositeResource*>(root.Get());
  if (composite == nullptr) return false;
  composite->AddChild(new AdminRootResource(Uri("admin", false)));
  Util::GetBuildChannel(*GetAgentChannel());
  return true;
}

}  // namespace Vedev::Admin
