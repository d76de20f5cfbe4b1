/*
 * Starts the update of a product in one of two ways. A product marked for migration runs its own
 * program as a game session and gets no task here. The others go to StartProductTask with a road
 * whose callbacks choose the updater, check the folder and answer when there is no updater.
 */
#include "agent/products/roots/UpdateRootResource.h"

#include <utility>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/service/base/Log.h"
#include "agent/service/tasks/AsyncHandler.h"
#include "core/System/File/File.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

// The status tracker's stage of an update request that did not start.
constexpr int32_t kUpdateStage = 8;

// The member that names the update method of a refused product.
constexpr char kMethodMember[] = "update_method";

void AnswerMethod(const Product& product, json::Object& answer) {
  answer["error"] = Shared::Codes::kManualUpdate;
  answer[kMethodMember] = product.Snapshot().updateMethod;
}

// "migrate update": the product's own program migrates it, as a game session.
void StartMigration(const Scoped<Product>& product, json::Object& answer) {
  Scoped<Operation> operation = product->BeginOperation(kOperationGameSession);
  // Only a fresh start is accepted. Unlike the update task below, a migration never joins an
  // operation that is already running.
  if (operation->GetResult() != kAdmitStart) {
    AnswerRefused(*operation, answer);
    return;
  }
  int32_t number = -1;
  if (product->StartSession(operation, false, {}, number)) {
    // The answer carries no task URI on this road, only the hint where to look.
    answer["hint_check"] = "install";
    return;
  }
  const std::string launchPath = product->GetBinaryLaunchPath(false);
  answer["error"] = Shared::Codes::kLaunchFailed;
  answer["launch_path"] = launchPath;
  ReportProductStage(kUpdateStage, Shared::Codes::kLaunchFailed);
  LogAndPrint(kLogErrors, "UpdateRootResource - Failed to execute (%s).\n", launchPath.c_str());
}

}  // namespace

Scoped<IAsyncHandler> UpdateRootResource::CreateUpdateHandler(const Scoped<Product>& product) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  // The product decides which updater is asked for, and one kind does not stand in for the other.
  // An unset maker gives null, which leads to the noHandler answer.
  if (product->IsPatchOnDemand()) {
    return services->makeOnDemandUpdater ? services->makeOnDemandUpdater(product) : nullptr;
  }
  return services->makeSimpleUpdater ? services->makeSimpleUpdater(product) : nullptr;
}

bool UpdateRootResource::CheckGameFolder(Product& product) {
  // Tested before the access check, so a missing folder gets its own log line.
  if (!Quillmar::File::IsDirectory(product.GetInstallDir().c_str())) {
    LogAndPrint(kLogErrors, "UpdateRootResource - Game folder does not exist.\n");
    return false;
  }
  return product.CheckFolderAccess(true);
}

void UpdateRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  json::Object& answer = *result.body;
  std::string uid;
  Scoped<Product> product = FindUpdatedProduct(context, result, uid, kMethodMember);
  if (!product) {
    return;
  }
  // Must be decided before the road is built, since a migration needs no updater.
  if (product->IsMigrateUpdate()) {
    StartMigration(product, answer);
    return;
  }
  TaskRoad road;
  road.kind = kOperationUpdate;
  road.allowJoin = true;
  road.makeHandler = &CreateUpdateHandler;
  // Without an updater the client gets the manual update error and the product's update method.
  road.noHandler = [](const Scoped<Product>& product, json::Object& answer) {
    AnswerMethod(*product, answer);
  };
  road.prepare = [](const Scoped<Product>& product, IAsyncHandler&, json::Object&) {
    CheckGameFolder(*product);
  };
  StartProductTask(*this, product, road, context, result);
}

}  // namespace Vedev
