/*
 * Starts games on request and keeps a resource for each one that runs. A POST is read into a
 * request, resolved to a product, admitted as an operation and handed to the product, which
 * launches the program and returns a session number. That number then becomes a session resource
 * below the product's tracker, made on first use. The session data itself stays in the product;
 * the resources hold only the number and a reference to the product and pass their calls on.
 */
#include "agent/products/roots/GameSessionRootResource.h"

#include <strings.h>

#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/service/base/Log.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

// The status tracker's stage of a game that did not start.
constexpr int32_t kSessionStage = 5;

// The defaults stand for members that are missing: the 32-bit choice, no extra arguments, and an
// empty uid.
struct SessionRequest {
  std::string uid;
  bool use64 = false;
  std::vector<std::string> arguments;
};

// Members by kind and name; false for an argument that is not a text.
bool ReadSessionRequest(const json::Object& body, SessionRequest& request) {
  // Members of another name or type are skipped, so "run64bit": 1 leaves use64 false. A repeated
  // "uid" keeps the last value, while repeated "launch_arguments" are appended.
  for (const json::Object::Member& member : body) {
    const char* name = member.name.c_str();
    if (member.element.IsBool() && strcasecmp(name, "run64bit") == 0) {
      request.use64 = member.element.ConstCast<json::Boolean>().Value();
    } else if (member.element.IsString() && strcasecmp(name, "uid") == 0) {
      request.uid = member.element.ConstCast<json::String>().Value();
    } else if (member.element.IsArray() && strcasecmp(name, "launch_arguments") == 0) {
      for (const json::UnknownElement& argument : member.element.ConstCast<json::Array>()) {
        if (!argument.IsString()) {
          return false;
        }
        request.arguments.push_back(argument.ConstCast<json::String>().Value());
      }
    }
  }
  return true;
}

}  // namespace

void GameSessionRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
  json::Object& answer = *result.body;
  SessionRequest request;
  if (context.body == nullptr || !ReadSessionRequest(*context.body, request)) {
    result.status = 400;
    answer["error"] = Shared::Codes::kUnreadableBody;
    return;
  }
  // On null the answer is left as FindRequestedProduct set it, so nothing is added here.
  Scoped<Product> product = FindRequestedProduct(request.uid, result);
  if (!product) {
    return;
  }
  // Followed for one step only: if A names B and B names C, a request for A starts B. An override
  // that names no registered product is ignored and A starts. From here on the operation, the
  // session and the tracker belong to the product chosen.
  const std::string overrideUid = product->GetUidOverride();
  if (!overrideUid.empty()) {
    if (Scoped<Product> other = FindProductByUid(overrideUid)) {
      product = other;
    }
  }
  Scoped<Operation> operation = product->BeginOperation(kOperationGameSession);
  if (operation->GetResult() != kAdmitStart) {
    AnswerRefused(*operation, answer);
    return;
  }
  int32_t number = -1;
  std::string refusal;
  // The session resource is added only after a successful start, so a failed launch leaves none
  // behind.
  if (product->StartSession(operation, request.use64, request.arguments, number, &refusal)) {
    AddSession(*product, number);
    answer["response_uri"] = operation->GetOwnTaskUri();
    return;
  }
  // Asked with the same 64-bit choice as the start, so the answer and the log name the program for
  // that choice.
  const std::string launchPath = product->GetBinaryLaunchPath(request.use64);
  answer["error"] = Shared::Codes::kLaunchFailed;
  answer["launch_path"] = launchPath;
  if (!refusal.empty()) answer["message"] = refusal;
  ReportProductStage(kSessionStage, Shared::Codes::kLaunchFailed);
  LogAndPrint(kLogErrors, "GameSessionRootResource - Failed to execute (%s).\n",
              launchPath.c_str());
}

// The lock covers both the search for the tracker and its creation. Without it, two starts of one
// product could each find no tracker and both try to add one.
void GameSessionRootResource::AddSession(Product& product, int32_t number) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_mutex);
  const Uri key(product.GetUid(), false);
  Scoped<UriNode> node = GetChild(key);
  auto* tracker = dynamic_cast<SessionTracker*>(node.Get());
  if (tracker == nullptr) {
    auto made = MakeScoped<SessionTracker>(key, Scoped<Product>(&product));
    if (!AddChild(made.Get())) {
      return;
    }
    // Keeps the new tracker referenced beyond this block, since the raw pointer is still used
    // below.
    node = made;
    tracker = made.Get();
  }
  tracker->AddSession(number);
}

void GameSessionRootResource::RemoveProductSessions(Product& product) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_mutex);
  RemoveChild(Uri(product.GetUid(), false));
}

SessionTracker::SessionTracker(const Uri& key, Scoped<Product> product)
    : CompositeResource(key), m_product(std::move(product)) {}

// Children get a null result, so only the tracker writes to the answer. Their games are ended one
// by one through each session's own delete.
bool SessionTracker::HandleDelete(const RequestContext& context, ResourceResult* result) {
  for (const Uri& name : ChildNames()) {
    Scoped<UriNode> child = GetChild(name);
    if (auto* session = dynamic_cast<SessionInstance*>(child.Get())) {
      session->HandleDelete(context, nullptr);
    }
  }
  if (result != nullptr) {
    result->status = 200;
  }
  return true;
}

// A number that already has a resource is left as it is, so publishing the same session again does
// not make a second one.
void SessionTracker::AddSession(int32_t number) {
  const Uri key(std::to_string(number), false);
  if (!GetChild(key)) {
    AddChild(new SessionInstance(key, number, m_product));
  }
}

SessionInstance::SessionInstance(const Uri& key, int32_t number, Scoped<Product> product)
    : Resource(key), m_number(number), m_product(std::move(product)) {}

// Also runs after a delete, so EndSession is called twice for a killed game: first with true, then
// with false when the resource is released.
SessionInstance::~SessionInstance() { m_product->EndSession(m_number, false); }

void SessionInstance::HandleGet(const RequestContext&, ResourceResult& result) {
  m_product->WriteSessionJson(m_number, *result.body);
  result.status = 200;
}

void SessionInstance::HandlePost(const RequestContext&, ResourceResult& result) {
  result.status = 405;
}

bool SessionInstance::HandleDelete(const RequestContext&, ResourceResult* result) {
  m_product->EndSession(m_number, true);
  if (result != nullptr) {
    result->status = 200;
  }
  // Reports the delete as done without looking at an outcome of EndSession.
  return true;
}

void SessionInstance::Serialize(json::Object& object, int32_t, const std::string& name) {
  json::Object session;
  m_product->WriteSessionJson(m_number, session);
  object[name] = session;
}

}  // namespace Vedev
