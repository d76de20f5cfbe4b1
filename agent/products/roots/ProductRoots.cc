/*
 * Finds the product a request names, has it admit an operation and passes that operation to the
 * handler of a new task, writing each outcome into the JSON answer. The lookups build on one
 * another: FindUpdatedProduct uses FindRequestedProduct, which uses FindProductByUid and adds the
 * error answer. StartProductTask takes the product they return and keeps a fixed order: admission,
 * handler, task resource, preparation, start. Its early returns depend on reference counting to
 * let go of an operation that no handler has taken over.
 */
#include "agent/products/roots/ProductRoots.h"

#include <utility>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/GameResource.h"
#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "core/System/String/String.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

// The upper end is inclusive: code 2700 still gives state 1200, while 2701 leaves the state alone.
constexpr int32_t kFailureHigh = 2700;

}  // namespace

std::string ReportUnreadAgentDb(const std::string& folder) {
  char path[1024];
  Quillmar::String::Format1024(path, "%s/.agent.db", folder.c_str());
  ReportProductStage(kRegisterStage, Shared::Codes::kAgentDbUnread);
  LogAndPrint(kLogErrors, "InstallRootResource - Failed to read file (%s).\n", path);
  return path;
}

bool MoveRegisteredProduct(const Scoped<Product>& product, const std::string& uid,
                           const std::string& folder, json::Object& answer) {
  ReportProductStage(kRegisterStage, 1);
  Scoped<Operation> operation = product->BeginOperation(kOperationMove);
  // Joining counts as a refusal here, since a move makes no task whose URI a second caller could
  // be given. True means that the answer is complete, not that the product has moved.
  if (operation->GetResult() != kAdmitStart) {
    AnswerRefused(*operation, answer);
    return true;
  }
  // The folder has to be set first, because LoadAgentDbFile is given the uid alone and reads from
  // the product's install folder.
  product->SetInstallDir(folder);
  if (product->LoadAgentDbFile(uid)) return true;
  RemoveGameResource(uid);
  return false;
}

void AddCallerUri(const RequestContext& context, const std::string& uri) {
  if (Scoped<Database> database = Database::Instance()) {
    database->GetProcessRegistry().AddUri(context.caller, uri);
  }
}

Scoped<Product> FindProductByUid(const std::string& uid) {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return nullptr;
  }
  char key[1024];
  Quillmar::String::Format1024(key, "/game/%s", uid.c_str());
  Scoped<UriNode> node = database->Find(Uri(key));
  // The cast gives null both for a missing node and for a node of another type, so one test covers
  // the two cases.
  auto* game = dynamic_cast<GameResource*>(node.Get());
  if (game == nullptr) {
    return nullptr;
  }
  Scoped<Product> product = game->GetProduct();
  if (!product) {
    return nullptr;
  }
  if (!product->IsInstallDirLocal()) {
    RemoveGameResource(product->GetUid());
    return nullptr;
  }
  return product;
}

Scoped<Product> FindRequestedProduct(const std::string& uid, ResourceResult& result) {
  // An unknown product keeps this 200 and shows its failure in "error" alone; the empty uid is the
  // case that changes the status.
  result.status = 200;
  if (uid.empty()) {
    result.status = 400;
    (*result.body)["error"] = Shared::Codes::kNoUid;
    return nullptr;
  }
  Scoped<Product> product = FindProductByUid(uid);
  if (!product) {
    (*result.body)["error"] = Shared::Codes::kUnknownProduct;
  }
  return product;
}

Scoped<Product> FindRequestedProduct(const RequestContext& context, ResourceResult& result,
                                     std::string& uid) {
  uid.clear();
  if (context.body == nullptr || !BaseRootResource::GetUid(*context.body, uid)) {
    // Clearing again drops whatever a failed GetUid may have left, so a missing body and a missing
    // uid end in the same 400 answer.
    uid.clear();
  }
  return FindRequestedProduct(uid, result);
}

Scoped<Product> FindUpdatedProduct(const RequestContext& context, ResourceResult& result,
                                   std::string& uid, const char* methodMember) {
  Scoped<Product> product = FindRequestedProduct(context, result, uid);
  if (product && product->IsManualUpdate()) {
    (*result.body)["error"] = Shared::Codes::kManualUpdate;
    (*result.body)[methodMember] = product->Snapshot().updateMethod;
    return nullptr;
  }
  return product;
}

bool ClassifyErrorState(ErrorWatch& watch) {
  if (watch.task == nullptr) {
    return watch.state >= kStateFailed;
  }
  // Calling an empty std::function would throw, so an unset source counts as code 0, which lies in
  // neither range and keeps the state.
  const int32_t code = watch.lastErrorCode ? watch.lastErrorCode() : 0;
  watch.lastCode = code;
  int32_t candidate = watch.state;
  if (code >= Shared::Codes::kFirstImpediment && code <= Shared::Codes::kLastImpediment) {
    candidate = kStateFailedFixable;
  } else if (code >= Shared::Codes::kFirstFailure && code <= kFailureHigh) {
    candidate = kStateFailed;
  }
  // From state 0, code 805 raises the state to 1100 and the answer is false. From state 1200 the
  // same code proposes 1100, which is lower, so 1200 stays and the answer is true.
  if (candidate > watch.state) {
    watch.state = candidate;
  }
  return watch.state >= kStateFailed;
}

void AnswerRefused(const Operation& operation, json::Object& answer) {
  answer["error"] = Shared::Codes::kOperationBlocked;
  answer["conflict_uri"] = operation.GetConflictUri();
}

void AnswerStarted(const std::string& taskUri, const std::string& gameUri, json::Object& answer) {
  answer["response_uri"] = taskUri;
  answer["result_uri"] = gameUri;
}

void StartProductTask(BaseRootResource& root, const Scoped<Product>& product,
                      const TaskRoad& road, const RequestContext& context,
                      ResourceResult& result) {
  json::Object& answer = *result.body;
  Scoped<Operation> operation = product->BeginOperation(road.kind);
  if (operation->GetResult() == kAdmitRefused ||
      (operation->GetResult() == kAdmitJoin && !road.allowJoin)) {
    AnswerRefused(*operation, answer);
    return;
  }
  if (operation->GetResult() == kAdmitJoin) {
    if (road.registerJoin) {
      AddCallerUri(context, operation->GetOwnTaskUri());
    }
    AnswerStarted(operation->GetConflictUri(), operation->GetGameUri(), answer);
    return;
  }
  // A missing maker and a maker that returns null are handled alike. The return then drops the
  // local reference to the operation, and no handler holds another.
  Scoped<IAsyncHandler> handler = road.makeHandler ? road.makeHandler(product) : nullptr;
  if (!handler) {
    if (road.noHandler) {
      road.noHandler(product, answer);
    } else {
      answer["error"] = kErrorTaskNotAdded;
    }
    return;
  }
  // The handler needs its own reference, because the local one ends with this function while the
  // task may still be running.
  handler->SetOperation(Scoped<Quillmar::Lock::RefCounted>(operation.Get()));
  Scoped<AsyncTaskResource> task =
      AsyncTaskResource::Create(Uri(product->GetUid(), true), handler);
  // This check comes before Start, so a task that could not be added never gets a thread.
  if (!root.AddChild(task.Get()) || !task->IsRegistered()) {
    answer["error"] = kErrorTaskNotAdded;
    return;
  }
  if (road.prepare) {
    road.prepare(product, *handler, answer);
  }
  // There is no return here: the task resource is already under the root, so the caller still gets
  // both URIs beside the error and the task URI still goes into its record.
  if (!handler->Start()) {
    answer["error"] = Shared::Codes::kThreadNotStarted;
    LogAndPrint(kLogErrors, "AsyncTaskResource - Failed to Create Thread.\n");
  }
  const std::string taskUri = operation->GetOwnTaskUri();
  AddCallerUri(context, taskUri);
  AnswerStarted(taskUri, operation->GetGameUri(), answer);
}

}  // namespace Vedev
