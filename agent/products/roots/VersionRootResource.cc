/*
 * Answers a POST by finding the product, starting its version task and handing back the URI where
 * the client reads the outcome. The task's node is kept under the uid, and later requests start
 * its handler again. The handler refreshes the product on its own thread and shares two atomics,
 * the state and the refresh's code, with the requests that read its status; the product's own
 * values are read anew for each status answer.
 */
#include "agent/products/roots/VersionRootResource.h"

#include "agent/products/Product.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {

void VersionRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  json::Object& answer = *result.body;
  std::string uid;
  // This root's member name has a blank, unlike the update root's.
  Scoped<Product> product = FindUpdatedProduct(context, result, uid, "update method");
  if (!product) {
    return;
  }
  if (!StartTask(uid, product)) {
    answer["error"] = Shared::Codes::kOperationBlocked;
  }
  answer["response_uri"] = GetFullUri().GetPath() + "/" + uid;
}

bool VersionRootResource::StartTask(const std::string& uid, const Scoped<Product>& product) {
  const Uri key(uid, false);
  Scoped<IAsyncHandler> handler;
  if (Scoped<UriNode> child = GetChild(key)) {
    if (auto* task = dynamic_cast<AsyncTaskResource*>(child.Get())) {
      handler = task->GetHandler();
    }
  } else {
    handler = MakeScoped<AsyncVersionHandler>(uid, product);
    AddChild(AsyncTaskResource::Create(key, handler).Get());
  }
  if (!handler) {
    return false;
  }
  // A refresh that runs already is joined: Start then returns false, which is no error for the
  // caller.
  handler->Start();
  return true;
}

AsyncVersionHandler::AsyncVersionHandler(const std::string& uid, Scoped<Product> product)
    : IAsyncHandler("Version " + uid, false), m_product(std::move(product)) {}

// Joined here and not left to the base: Work is virtual and uses m_product, so the thread has to
// end before this part of the object is destroyed.
AsyncVersionHandler::~AsyncVersionHandler() { Join(); }

bool AsyncVersionHandler::Start() {
  if (IsRunning()) {
    return false;
  }
  // The old values are taken out before the thread exists, so a GET right after the POST reads
  // 1007 and no old error.
  const int32_t state = m_state.exchange(kStateRunning);
  const int32_t result = m_result.exchange(0);
  if (IAsyncHandler::Start()) {
    return true;
  }
  // Put back only while nothing runs: if another request's Start won in between, its running state
  // has to stand.
  if (!IsRunning()) {
    m_state = state;
    m_result = result;
  }
  return false;
}

uint32_t AsyncVersionHandler::Work() {
  m_result = 0;
  m_state = kStateRunning;
  m_result = m_product->Refresh(kRefreshRemoteVersion | kRefreshLocalConfig);
  m_state = kStateEnded;
  return 0;
}

int32_t AsyncVersionHandler::GetStatus(json::Object& result) {
  const int32_t code = m_result;
  if (code != 0) {
    result["error"] = code;
  }
  result["state"] = m_state.load();
  result["local_version"] = m_product->GetVersionString(true);
  const ProductFields fields = m_product->Snapshot();
  result["playable"] = fields.playable;
  result["needs_rebase"] = m_product->NeedsRebase();
  result["current_version"] = fields.currentVersion;
  result["build"] = m_product->ConfigSnapshot().build;
  result["patch_application_complete"] = fields.patchApplicationComplete;
  result["download_complete"] = fields.downloadComplete;
  result["background_download_available"] = fields.backgroundDownloadAvailable;
  result["background_download_complete"] = fields.backgroundDownloadComplete;
  return 200;
}

}  // namespace Vedev
