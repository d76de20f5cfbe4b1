/*
 * Turns an install request into one of two actions: registering a product that already lies in a
 * folder, or starting an install task. An "install_dir" in the body selects the first, which loads
 * the product from the folder and publishes it under the game root. Otherwise the product JSON is
 * built from the body, a fetched document or fetched instructions, and is passed as the body to
 * the task for that uid. Most refusals are answered with status 200 and an "error" member, so the
 * status alone does not tell success.
 */
#include "agent/products/roots/InstallRootResource.h"

#include <strings.h>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/ProductValues.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/String/String.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

bool Is(const std::string& name, const char* word) { return strcasecmp(name.c_str(), word) == 0; }

// The report on the folder also supplies the file name that the answer shows.
void AnswerUnreadAgentDb(const std::string& folder, json::Object& answer) {
  answer["file"] = ReportUnreadAgentDb(folder);
  answer["error"] = Shared::Codes::kAgentDbUnread;
}

// Three cases: the uid is registered at this folder and nothing changes, it is registered
// elsewhere and is moved, or it is unknown and is loaded from the folder.
void AttachExistingInstall(ResourceResult& result, const InstallRequest& request) {
  json::Object& answer = *result.body;
  if (!FindGameRoot()) {
    result.status = 404;
    return;
  }
  result.status = 200;
  const std::string& folder = request.installDir;
  if (Scoped<Product> product = FindProductByUid(request.uid)) {
    // An exact comparison, case included, against the path that ParseInstallRequest has
    // normalised.
    if (product->GetInstallDir() == folder) {
      return;
    }
    if (!MoveRegisteredProduct(product, request.uid, folder, answer)) {
      AnswerUnreadAgentDb(folder, answer);
    }
    return;
  }
  ReportProductStage(kRegisterStage, 0);
  // Tested before a product is made, so a missing folder gives the error code alone, without the
  // "file" member.
  if (!Quillmar::File::IsDirectory(folder.c_str())) {
    answer["error"] = Shared::Codes::kAgentDbUnread;
    return;
  }
  auto product = MakeScoped<Product>(request.uid, false);
  product->SetInstallDir(folder);
  // The folder must be set first, as the load works on the product's own folder. Publishing comes
  // last, so a product whose file cannot be read never appears under the game root.
  if (!product->LoadAgentDbFile(request.uid)) {
    AnswerUnreadAgentDb(folder, answer);
    return;
  }
  AddGameResource(product);
}

// Rejects an unusable folder name before anything is looked up, and returns that name in the
// answer.
void RegisterExistingInstall(ResourceResult& result, const InstallRequest& request) {
  if (!Util::IsValidFileName(request.installDir.c_str())) {
    (*result.body)["error"] = Shared::Codes::kFolderUnusable;
    (*result.body)["install_dir"] = request.installDir;
    return;
  }
  AttachExistingInstall(result, request);
  // Requested whatever the outcome of the attach, so a new or moved registration need not wait for
  // a later save.
  if (Scoped<Database> database = Database::Instance()) {
    database->RequestFlush();
  }
}

json::Object BuildFromDocument(const json::Object& document,
                               const std::vector<std::string>& tags) {
  // The service hook decides alone when it is set. Without it the tags have no effect and the
  // "config" object is taken as it stands; a document lacking one gives an empty object, not an
  // error.
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (services->buildInstructionsConfig) {
    return services->buildInstructionsConfig(document, tags);
  }
  auto config = document.Find("config");
  return config != document.end() && config->element.IsObject()
             ? config->element.ConstCast<json::Object>()
             : json::Object();
}

// The product JSON of the install; false with the code.
bool BuildProductJson(const InstallRequest& request, const json::Object& body,
                      json::Object& product, int32_t& code) {
  // Preset for the failures below that set no code of their own, such as a document that does not
  // parse.
  code = Shared::Codes::kUnreadableBody;
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  // Sources in order: with neither URL the request body itself is the document, then "blob_url",
  // then "instructions_patch_url". When both URLs are given the blob is used and the patch URL is
  // ignored.
  if (request.blobUrl.empty() && request.instructionsPatchUrl.empty()) {
    product = BuildFromDocument(body, request.instructionsDataset);
    return true;
  }
  if (!request.blobUrl.empty()) {
    std::string text;
    TextFetch fetch;
    fetch.path = request.blobUrl;
    fetch.kind = TextFetch::Kind::kDocument;
    // No fetch service, a failed fetch and an empty text all end in the same code.
    if (!services->fetchText || !services->fetchText(fetch, text) || text.empty()) {
      code = Shared::Codes::kDownloadEmpty;
      return false;
    }
    json::Object document;
    if (!Database::ParseJson(document, text)) {
      return false;
    }
    // Tags from the request are not applied to a fetched document; it is built with an empty list.
    product = BuildFromDocument(document, {});
    return true;
  }
  // Without the service the result is false with the preset code. Otherwise the service gets the
  // code by reference and may put its own there.
  return services->fetchInstructions &&
         services->fetchInstructions(request.instructionsPatchUrl, request.instructionsProduct,
                                     request.instructionsDataset, product, code);
}

}  // namespace

// Names are compared ignoring case, and members of another name or type are skipped. A uid sent as
// a number therefore stays empty and is refused by HandlePost.
InstallRequest InstallRootResource::ParseInstallRequest(const json::Object& body) {
  InstallRequest request;
  for (const json::Object::Member& member : body) {
    const std::string& name = member.name;
    const json::UnknownElement& value = member.element;
    if (value.IsString()) {
      const std::string& text = value.ConstCast<json::String>().Value();
      if (Is(name, "uid")) request.uid = text;
      else if (Is(name, "install_dir")) request.installDir = NormalizeProductPath(text);
      else if (Is(name, "blob_url")) request.blobUrl = text;
      else if (Is(name, "instructions_patch_url")) request.instructionsPatchUrl = text;
      else if (Is(name, "instructions_product")) request.instructionsProduct = text;
    } else if (value.IsArray() && Is(name, "instructions_dataset")) {
      // A repeated member replaces the earlier list instead of adding to it. Elements that are not
      // texts become empty tags and keep their place: ["a", 5, "b"] is read as "a", "", "b".
      request.instructionsDataset.clear();
      for (const json::UnknownElement& tag : value.ConstCast<json::Array>()) {
        request.instructionsDataset.push_back(
            tag.IsString() ? tag.ConstCast<json::String>().Value() : std::string());
      }
    } else if (value.IsBool() && Is(name, "force_install")) {
      request.forceInstall = value.ConstCast<json::Boolean>().Value();
    }
  }
  return request;
}

void InstallRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
  json::Object& answer = *result.body;
  const json::Object& body = context.BodyOrEmpty();
  const InstallRequest request = ParseInstallRequest(body);
  if (request.uid.empty()) {
    answer["error"] = Shared::Codes::kNoUid;
    return;
  }
  // The folder decides the path: once it is given, the URLs and "force_install" play no part.
  if (!request.installDir.empty()) {
    RegisterExistingInstall(result, request);
    return;
  }
  json::Object product;
  int32_t code = Shared::Codes::kUnreadableBody;
  if (!BuildProductJson(request, body, product, code)) {
    answer["error"] = code;
    json::Object details;
    details["url"] = request.blobUrl;
    answer["error_details"] = details;
    return;
  }
  // A copy of the context keeps the caller's details while the body is exchanged. It points at the
  // local product JSON, so it is valid only until this method returns.
  RequestContext install = context;
  install.body = &product;
  CreateInstallTask(install, result, request);
}

void InstallRootResource::CreateInstallTask(const RequestContext& context, ResourceResult& result,
                                            const InstallRequest& request) {
  result.status = 200;
  json::Object& answer = *result.body;
  const Uri key(request.uid, true);
  // A task that exists for the uid gets the POST again, without the check for a registered game.
  // That check is made only before a new task is created.
  if (Scoped<UriNode> child = GetChild(key)) {
    auto* task = dynamic_cast<AsyncTaskResource*>(child.Get());
    if (task == nullptr) {
      answer["error"] = kErrorTaskNotAdded;
      return;
    }
    task->HandlePost(context, result);
  } else {
    char game[1024];
    Quillmar::String::Format1024(game, "/game/%s", request.uid.c_str());
    Scoped<Database> database = Database::Instance();
    // A registered game blocks a new install unless "force_install" is set: for uid "abc" the
    // answer names "/game/abc" as the conflict.
    if (!request.forceInstall && database && database->Find(Uri(game))) {
      answer["error"] = Shared::Codes::kOperationBlocked;
      answer["conflict_uri"] = std::string(game);
      return;
    }
    const std::shared_ptr<const ProductServices> services = GetProductServices();
    Scoped<IAsyncHandler> handler =
        services->makeInstallHandler ? services->makeInstallHandler(request.uid) : nullptr;
    Scoped<AsyncTaskResource> task =
        handler ? AsyncTaskResource::Create(key, handler) : Scoped<AsyncTaskResource>();
    // The order matters: the task must exist before it is added, and is asked whether it is
    // registered only after that. A missing handler service ends here too, as no handler means no
    // task.
    if (!task || !AddChild(task.Get()) || !task->IsRegistered()) {
      answer["error"] = kErrorTaskNotAdded;
      return;
    }
    task->HandlePost(context, result);
  }
  auto uri = answer.Find("response_uri");
  // Only an accepted request with a text "response_uri" ties the task to the caller; a refusal by
  // the task leaves nothing recorded.
  if ((result.status == 200 || result.status == 201) && uri != answer.end() &&
      uri->element.IsString()) {
    AddCallerUri(context, uri->element.ConstCast<json::String>().Value());
  }
}

}  // namespace Vedev
