/*
 * Turns a repair request into a product task: the product is looked up, the road describes the
 * repair, and StartProductTask does the rest. A null product ends the request with the answer the
 * lookup left.
 */
#include "agent/products/roots/RepairRootResource.h"

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

void RepairRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  std::string uid;
  Scoped<Product> product = FindRequestedProduct(context, result, uid);
  if (!product) return;
  TaskRoad road;
  road.kind = kOperationRepair;
  road.allowJoin = true;
  road.makeHandler = [](const Scoped<Product>& product) {
    const std::shared_ptr<const ProductServices> services = GetProductServices();
    // The services are asked only when a handler is wanted, and an unset maker gives a null
    // handler.
    return services->makeRepairHandler ? services->makeRepairHandler(product)
                                       : Scoped<IAsyncHandler>();
  };
  StartProductTask(*this, product, road, context, result);
}

}  // namespace Vedev
