// "/update": how a client asks the Vedev to bring an installed product up to date.
//
//   POST /update {"uid": <uid>}
//     no uid                         400 {"error": 2312}
//     unknown uid or folder gone     {"error": 2421}
//     "manual update"                {"error": 2426, "update_method": <method>}
//     "migrate update"               a game session of the product's own program (kind 4):
//                                    {"hint_check": "install"}, or {"error": 2115,
//                                    "launch_path"} when it cannot start, or the refusal
//     any other method               the update (kind 2): the task /update/<uid> of the
//                                    product's updater ({"response_uri", "result_uri"}); a
//                                    running update is joined (its "response_uri"); refused
//                                    {"error": 2410, "conflict_uri"}; a method without an
//                                    updater {"error": 2426, "update_method"}
//
// Before the task starts, the access rights of the install folder are repaired (a missing folder
// is only logged). Other members of the body are ignored. Stored state: the names of its
// persistent children under "updateroot".
//
// Threads: request workers; the task runs on its own thread.
#pragma once

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"

namespace Vedev {

class IAsyncHandler;
class Product;

class UpdateRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "updateroot";
  static constexpr const char* kPath = "/update";

  explicit UpdateRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;

  // The on-demand updater of a "patch on demand" product, else the simple updater (null for
  // methods it does not update).
  static Scoped<IAsyncHandler> CreateUpdateHandler(const Scoped<Product>& product);
  // False (logged) when the install folder is not a folder; otherwise whether its access rights
  // could be repaired.
  static bool CheckGameFolder(Product& product);
};

}  // namespace Vedev
