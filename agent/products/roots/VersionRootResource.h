// "/version": how a client asks the Vedev to check a product's versions.
//
//   POST /version {"uid": <uid>}
//     no uid                        400 {"error": 2312}
//     unknown uid or folder gone    {"error": 2421}
//     "manual update"               {"error": 2426, "update method": <method>}
//     otherwise                     the version task /version/<uid> starts (unless it runs
//                                   already) and the answer is {"response_uri": "/version/<uid>"};
//                                   a child there that is no task adds "error": 2410
//   GET  /version/<uid>             the task's answer: "error" (the refresh's code, when not 0),
//                                   "state" (1007 while it runs, 1004 once it ended), the product's
//                                   version state and flags
//
// The check admits no operation on the product: it may run beside an update or a repair. One
// task per product, kept (not stored in agent.db) and started again by later POSTs.
//
// Threads: request workers; the refresh runs on the task's thread "Version <uid>".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

class Product;

class VersionRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "versionroot";

  explicit VersionRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  // Starts the product's version task (made on first use); false when the child under the uid
  // is not a task.
  bool StartTask(const std::string& uid, const Scoped<Product>& product);
};

class AsyncVersionHandler : public IAsyncHandler {
 public:
  static constexpr int32_t kStateRunning = 1007;
  static constexpr int32_t kStateEnded = 1004;

  AsyncVersionHandler(const std::string& uid, Scoped<Product> product);
  ~AsyncVersionHandler() override;

  // Reads as running from the start on, so that the answer after a later POST is never the last
  // refresh's; false when a refresh runs already or no thread could be made.
  bool Start() override;
  uint32_t Work() override;
  void OnCancel() override {}
  int32_t GetStatus(json::Object& result) override;

 private:
  const Scoped<Product> m_product;
  std::atomic<int32_t> m_state{kStateRunning};
  std::atomic<int32_t> m_result{0};
};

}  // namespace Vedev
