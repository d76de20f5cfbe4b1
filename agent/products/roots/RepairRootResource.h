// "/repair": how a client asks the Vedev to check and mend an installed game.
//
//   POST /repair {"uid": <uid>}
//     no uid                      400 {"error": 2312}
//     unknown uid or folder gone  {"error": 2421}
//     otherwise                   the repair (kind 5): the task /repair/<uid> of the product's
//                                 repair handler ({"response_uri", "result_uri"}); a running
//                                 repair is joined; refused {"error": 2410, "conflict_uri"};
//                                 no handler {"error": 500}
//
// Threads: request workers; the task runs on its own thread.
#pragma once

#include "agent/service/resources/RootResources.h"

namespace Vedev {

class RepairRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "repairroot";
  static constexpr const char* kPath = "/repair";

  explicit RepairRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;
};

}  // namespace Vedev
