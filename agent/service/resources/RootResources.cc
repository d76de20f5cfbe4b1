#include "agent/service/resources/RootResources.h"

namespace Vedev {

void BaseRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 405;
}

bool BaseRootResource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  if (result != nullptr) {
    result->status = 405;
  }
  return false;
}

}  // namespace Vedev
