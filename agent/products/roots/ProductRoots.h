// What every root resource of the products shares: the uid of a request, the product registered
// under it, the answers and error codes, and the common road of a POST that starts a task.
//
// The road (StartProductTask): read "uid" (BaseRootResource::GetUid; 400 {"error": 2312} without
// it), find the product
// through /game/<uid> (2421 when none, or its folder is gone), ask the product to admit the
// root's operation kind, and then
//   refused   {"error": 2410, "conflict_uri": <task URI of the running kind in the way>}
//   joined    {"response_uri": <the running task's URI>, "result_uri": "/game/<uid>"} (roots
//             that allow joining) or the refusal answer (the others)
//   start     the root's handler, holding the operation for as long as it lives, wrapped in a
//             task resource "<root>/<uid>" (persistent, so agent.db keeps it) added to the root;
//             not added: {"error": 500}; added: the root's preparation, the task's start, the
//             caller's interest in the task URI, {"response_uri", "result_uri"}.
//
// Threads: request workers, several at once. The lookups hold references for as long as they
// answer; admission is atomic per product (Product::BeginOperation).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"
#include "shared/Json/Elements.h"

namespace Vedev {

class IAsyncHandler;
class Operation;
class Product;

// The error codes of the root resources.
inline constexpr int32_t kErrorTaskNotAdded = 500;

// The failure states of ClassifyErrorState.
inline constexpr int32_t kStateFailedFixable = 1100;
inline constexpr int32_t kStateFailed = 1200;

// The product of /game/<uid>, with a reference; null when none is registered there. A product
// whose install folder is no longer a local folder loses its game resource and gives null.
Scoped<Product> FindProductByUid(const std::string& uid);

// The product of a request's uid, answering the request when there is none: an empty uid gives
// 400 {"error": 2312}, a uid without a product {"error": 2421}; null then. Sets the status to
// 200 otherwise.
Scoped<Product> FindRequestedProduct(const std::string& uid, ResourceResult& result);
// The same for the body's "uid" (BaseRootResource::GetUid, which logs a missing one); `uid`
// receives it.
Scoped<Product> FindRequestedProduct(const RequestContext& context, ResourceResult& result,
                                     std::string& uid);

// The opening of a POST that updates the product of the body's "uid": the product as
// FindRequestedProduct finds it, refused with {"error": 2426, <methodMember>: its update method}
// when the client updates it itself ("manual update"). Null when the POST is answered.
Scoped<Product> FindUpdatedProduct(const RequestContext& context, ResourceResult& result,
                                   std::string& uid, const char* methodMember);

// The watch record of a task's failure state.
struct ErrorWatch {
  const void* task = nullptr;                  // nothing is done while it is null
  std::function<int32_t()> lastErrorCode;      // the watched source's last error code
  int32_t state = 0;
  int32_t lastCode = 0;
};
// Codes 800 to 809 lead to state 1100, 2100 to 2700 to 1200, others keep the state; the state
// only rises. Answers whether it is 1200 or more.
bool ClassifyErrorState(ErrorWatch& watch);

// The status tracker's stage of registering a folder.
inline constexpr int32_t kRegisterStage = 6;
// Reports a folder whose ".agent.db" could not be read for its product (the status tracker's
// registration stage, the error log, standard output); answers the file's path.
std::string ReportUnreadAgentDb(const std::string& folder);
// Moves a registered product to `folder` (reported at the registration stage with code 1),
// admitted as a move: refused, the refusal answer; admitted, the product reads the folder's
// ".agent.db". False when that could not be read: the product's resource is gone and the caller
// answers in its own form (ReportUnreadAgentDb).
bool MoveRegisteredProduct(const Scoped<Product>& product, const std::string& uid,
                           const std::string& folder, json::Object& answer);

// Adds the URI to the record of the requesting process.
void AddCallerUri(const RequestContext& context, const std::string& uri);

// Answers of the road.
void AnswerRefused(const Operation& operation, json::Object& answer);
void AnswerStarted(const std::string& taskUri, const std::string& gameUri, json::Object& answer);

// The common road of a root's POST that starts a task. `makeHandler` makes the handler for the
// admitted product (null: `noHandler` writes the answer, {"error": 500} without one; nothing
// stays admitted); `prepare` runs once the task resource is added, before the task starts, and
// may hand the handler the request (its answer members stay). Joins are answered with the
// running task's URI when `allowJoin` (and, with `registerJoin`, that URI is added to the
// caller's record), else refused. A task whose thread cannot be made is answered as started,
// with "error": 2151 (the task resource stays, and a POST to it starts it).
struct TaskRoad {
  int32_t kind = 0;
  bool allowJoin = false;
  bool registerJoin = false;
  std::function<Scoped<IAsyncHandler>(const Scoped<Product>& product)> makeHandler;
  std::function<void(const Scoped<Product>& product, json::Object& answer)> noHandler;
  std::function<void(const Scoped<Product>& product, IAsyncHandler& handler,
                     json::Object& answer)>
      prepare;
};
void StartProductTask(BaseRootResource& root, const Scoped<Product>& product,
                      const TaskRoad& road, const RequestContext& context,
                      ResourceResult& result);

}  // namespace Vedev
