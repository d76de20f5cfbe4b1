#include "agent/service/resources/RootResources.h"

namespace Vedev {

bool BaseRootResource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  if (result != nullptr) {
    result->status = 405;
  }
  return false;
}

}  // namespace Vedev
