#include "agent/products/roots/ProductStartup.h"

#include <strings.h>

#include <utility>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/roots/RepairRootResource.h"
#include "agent/products/roots/UpdateRootResource.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {
namespace {

using HandlerMaker = std::function<Scoped<IAsyncHandler>(const Scoped<Product>&)>;

struct StoredTaskType {
  const char* type;
  int32_t kind;
  HandlerMaker ProductServices::*maker;
};
constexpr StoredTaskType kStoredTasks[] = {
    {"update", kOperationUpdate, &ProductServices::makeOnDemandUpdater},
    {"simple_update", kOperationUpdate, &ProductServices::makeSimpleUpdater},
    {"hdfile_repairondemand", kOperationRepair, &ProductServices::makeRepairHandler},
    {"backfill", kOperationBackfill, &ProductServices::makeBackfillHandler},
};

}  // namespace

void AddProductHooks(DatabaseHooks& hooks) {
  auto before = std::move(hooks.makeProductResource);
  hooks.makeProductResource = [before = std::move(before)](
                                  const std::string& word,
                                  const Uri& key) -> Scoped<CompositeResource> {
    if (strcasecmp(word.c_str(), "game") == 0) {
      return MakeScoped<GameResource>(key);
    }
    if (strcasecmp(word.c_str(), GameRootResource::kTypeWord) == 0) {
      return MakeScoped<GameRootResource>(key);
    }
    if (strcasecmp(word.c_str(), UpdateRootResource::kTypeWord) == 0) {
      return MakeScoped<UpdateRootResource>(key);
    }
    if (strcasecmp(word.c_str(), RepairRootResource::kTypeWord) == 0) {
      return MakeScoped<RepairRootResource>(key);
    }
    return before ? before(word, key) : nullptr;
  };
}

Scoped<IAsyncHandler> MakeStoredProductTask(const std::string& type, const std::string& uid,
                                            const json::Object* config) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (type == "install") {
    return services->makeInstallHandler ? services->makeInstallHandler(uid) : nullptr;
  }
  for (const StoredTaskType& stored : kStoredTasks) {
    if (type != stored.type) {
      continue;
    }
    const HandlerMaker& maker = (*services).*stored.maker;
    Scoped<Product> product = FindProductByUid(uid);
    if (!product || !maker) {
      return nullptr;
    }
    Scoped<Operation> operation = product->BeginOperation(stored.kind);
    if (operation->GetResult() != kAdmitStart) {
      return nullptr;
    }
    Scoped<IAsyncHandler> handler = maker(product);
    if (handler) {
      handler->SetOperation(Scoped<Quillmar::Lock::RefCounted>(operation.Get()));
    }
    return handler;
  }
  return nullptr;
}

void AddProductRoots(CompositeResource& root) {
  if (!root.GetChild(Uri("game"))) {
    root.AddChild(MakeScoped<GameRootResource>(Uri("game", true)).Get());
  }
  if (!root.GetChild(Uri("update"))) {
    root.AddChild(MakeScoped<UpdateRootResource>(Uri("update", true)).Get());
  }
  if (!root.GetChild(Uri("repair"))) {
    root.AddChild(MakeScoped<RepairRootResource>(Uri("repair", true)).Get());
  }
}

}  // namespace Vedev
