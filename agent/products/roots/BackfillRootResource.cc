/*
 * Starts a product's backfill as a task. The request handler finds the product and fills a
 * TaskRoad with two callbacks, one that makes the downloader and one that hands it the request
 * body, and StartProductTask takes it from there. The engine's shared configuration is set up
 * inside the first callback.
 */
#include "agent/products/roots/BackfillRootResource.h"

#include <strings.h>

#include "agent/download/Configuration.h"
#include "agent/products/DownloadSettings.h"
#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/service/resources/Database.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

// The name is matched without regard to case, and the first match decides: if its value is no
// boolean the result is false, even when a later member of that name holds true.
bool BackfillRootResource::IsBackgroundDownload(const json::Object& body) {
  for (const json::Object::Member& member : body) {
    if (strcasecmp(member.name.c_str(), "background_download") == 0) {
      return member.element.IsBool() && member.element.ConstCast<json::Boolean>().Value();
    }
  }
  return false;
}

Scoped<IAsyncHandler> BackfillRootResource::CreateBackfillDownloader(
    const Scoped<Product>& product, bool background) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  Scoped<::Downloader::Configuration> configuration = GetDownloadSettings()->GetConfiguration();
  // Both checks come before the first setter, so a request that can get no downloader leaves the
  // shared configuration as it was.
  if (!configuration || !services->makeBackfillHandler) {
    return nullptr;
  }
  const ProductFields fields = product->Snapshot();
  configuration->SetDataPath(product->GetPriorityFilePath());
  configuration->SetAddTorrentOption(static_cast<uint8_t>(fields.useSparse & 1));
  configuration->SetForceFullFileCheck(false);
  // A copy, so the next release's tag goes only to the configuration: active sets {A} give the
  // tags {A, NEXT} when background is true.
  std::vector<std::string> tags = fields.activeDataSets;
  if (background) {
    tags.emplace_back(kNextTag);
  }
  configuration->SetTags(tags);
  configuration->ClearChangeLog();
  return services->makeBackfillHandler(product);
}

void BackfillRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  std::string uid;
  Scoped<Product> product = FindRequestedProduct(context, result, uid);
  if (!product) {
    return;
  }
  const bool background = IsBackgroundDownload(*context.body);
  TaskRoad road;
  road.kind = kOperationBackfill;
  road.allowJoin = true;
  road.registerJoin = true;
  road.makeHandler = [background](const Scoped<Product>& product) {
    return CreateBackfillDownloader(product, background);
  };
  // The context is captured by reference, so this callback may run only until HandlePost returns;
  // background above is copied and has no such limit.
  road.prepare = [&context](const Scoped<Product>&, IAsyncHandler& handler,
                            json::Object& answer) {
    handler.HandlePost(*context.body, answer);
    if (Scoped<Database> database = Database::Instance()) {
      database->RequestFlush();
    }
  };
  StartProductTask(*this, product, road, context, result);
}

}  // namespace Vedev
