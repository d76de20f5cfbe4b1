#include "agent/service/resources/RootResources.h"

#include <cstdio>

#include "agent/service/base/Log.h"

namespace Vedev {

void BaseRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 405;
}

bool BaseRootResource::GetUid(const json::Object& body, std::string& uid) {
  auto member = body.Find("uid");
  if (member != body.end() && member->element.IsString()) {
    uid = member->element.ConstCast<json::String>().Value();
    return true;
  }
  constexpr char kNoUid[] = "failed to find unique identifier";
  Log(kLogGeneral, 0, "%s", kNoUid);
  std::fputs(kNoUid, stdout);
  std::fflush(stdout);
  return false;
}

bool BaseRootResource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  if (result != nullptr) {
    result->status = 405;
  }
  return false;
}

}  // namespace Vedev
