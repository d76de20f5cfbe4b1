#include "agent/service/tasks/AsyncTaskResource.h"

#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/resources/CompositeResource.h"
#include "agent/service/resources/Database.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

constexpr char kConfigMember[] = "config";
constexpr char kInstallPath[] = "/install";
constexpr char kUpdatePath[] = "/update";

bool IsSuccess(int32_t status) {
  return status >= 200 && status <= 299;
}

const std::string& StringMember(const json::Object& object, const char* name) {
  return object[name].ConstCast<json::String>().Value();
}

}  // namespace

Scoped<AsyncTaskResource> AsyncTaskResource::Create(const Uri& key,
                                                    Scoped<IAsyncHandler> handler) {
  return Scoped<AsyncTaskResource>(new AsyncTaskResource(key, std::move(handler)));
}

AsyncTaskResource::AsyncTaskResource(const Uri& key, Scoped<IAsyncHandler> handler)
    : Resource(key), m_handler(std::move(handler)) {}

AsyncTaskResource::AsyncTaskResource(const Uri& key, StoredTaskMaker maker)
    : Resource(key), m_maker(std::move(maker)) {}

AsyncTaskResource::~AsyncTaskResource() = default;

void AsyncTaskResource::Cancel(bool keep) {
  if (!m_handler) {
    return;
  }
  // A task whose work has ended ignores the cancel, and stays unstored.
  if (m_handler->Cancel()) {
    m_keep.store(keep, std::memory_order_release);
  }
}

void AsyncTaskResource::WriteJson(json::Object& object) {
  if (!m_handler || (m_handler->IsFinished() && !GetKeep())) {
    return;
  }
  json::Object task;
  task["type"] = m_handler->GetType();
  task["uid"] = GetOwnUri().GetPath();
  m_handler->WriteConfig(kConfigMember, task);
  object[kTypeWord] = task;
}

void AsyncTaskResource::HandleGet(const RequestContext& context, ResourceResult& result) {
  if (m_handler) {
    result.status = m_handler->GetStatus(*result.body);
  }
}

void AsyncTaskResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  if (!m_handler) {
    return;
  }
  const json::Object& body = context.BodyOrEmpty();
  json::Object& answer = *result.body;
  result.status = 200;
  if (m_handler->IsRunning()) {
    if (m_handler->AcceptsPostWhileRunning()) {
      result.status = m_handler->HandlePost(body, answer);
    } else {
      answer["error"] = Shared::Codes::kOperationBlocked;
      answer["state"] = kStateTakesNoInput;
    }
    return;
  }
  result.status = m_handler->HandlePost(body, answer);
  if (!IsSuccess(result.status)) {
    return;
  }
  if (!m_handler->ReadyToStart(answer)) {
    result.status = 201;  // the task still waits for input
    return;
  }
  if (!m_handler->Start()) {
    answer["error"] = Shared::Codes::kThreadNotStarted;
    LogAndPrint(kLogErrors, "AsyncTaskResource - Failed to Create Thread.\n");
    return;
  }
  // The answers that started the task go to agent.db now, so that a Vedev cut short during the
  // task finds them at its next start.
  if (Scoped<Database> database = Database::Instance()) database->RequestFlush();
}

bool AsyncTaskResource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  json::Object scratch;
  json::Object& answer = result != nullptr ? *result->body : scratch;
  int32_t status = 200;
  if (m_handler) {
    if (m_handler->IsRunning()) {
      status = m_handler->HandleDelete(answer);
    }
    // The product admits new operations at once, even while a cancelled body still finishes.
    m_handler->ReleaseResource();
  }
  RemoveFromParent();
  if (result != nullptr) {
    result->status = status;
  }
  return true;
}

void AsyncTaskResource::RemoveFromParent() {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return;
  }
  Scoped<UriNode> parent = database->Find(GetParentUri());
  if (auto* composite = dynamic_cast<CompositeResource*>(parent.Get())) {
    composite->RemoveChild(GetOwnUri());
  }
}

void AsyncTaskResource::MoveUnderUpdate() {
  Scoped<Database> database = Database::Instance();
  if (!database || GetParentUri() != Uri(kInstallPath)) {
    return;
  }
  Scoped<UriNode> update = database->Find(Uri(kUpdatePath));
  auto* composite = dynamic_cast<CompositeResource*>(update.Get());
  if (composite == nullptr) {
    return;
  }
  Scoped<UriNode> self(this);
  composite->AddChild(this);
  RemoveFromParent();  // the parent key still names /install
}

Scoped<IAsyncHandler> AsyncTaskResource::MakeHandler(const json::Object& stored) {
  const std::string uid = StringMember(stored, "uid");
  const std::string type = StringMember(stored, "type");
  if (!m_maker) {
    return nullptr;
  }
  if (type == "update") {
    Scoped<IAsyncHandler> handler = m_maker(type, uid, nullptr);
    if (handler) {
      MoveUnderUpdate();
    }
    return handler;
  }
  if (type == "simple_update" || type == "hdfile_repairondemand" || type == "uninstall") {
    return m_maker(type, uid, nullptr);
  }
  if (type == "register") {
    // The registration's URL is all it stores; the handler starts from it afresh.
    const json::Object& config = stored[kConfigMember].ConstCast<json::Object>();
    return m_maker(type, uid, &config);
  }
  if (type == "install" || type == "backfill") {
    const json::Object& config = stored[kConfigMember].ConstCast<json::Object>();
    Scoped<IAsyncHandler> handler = m_maker(type, uid, &config);
    if (handler) {
      const json::Object form = config;  // the handler gets a copy of the stored form
      json::Object scratch;
      handler->HandlePost(form, scratch);
    }
    return handler;
  }
  return nullptr;
}

bool AsyncTaskResource::Restore(const json::UnknownElement& stored) {
  try {
    const json::Object& object = stored.ConstCast<json::Object>();
    if (object.Empty()) {
      return false;
    }
    Scoped<IAsyncHandler> handler = MakeHandler(object);
    if (!handler) {
      return false;
    }
    m_handler = std::move(handler);
    json::Object scratch;
    if (m_handler->ReadyToStart(scratch)) {
      m_handler->Start();  // a failed start is not reported here
    }
    return true;
  } catch (...) {
    LogAndPrint(kLogErrors, "Database parse failure\n");
    return false;
  }
}

}  // namespace Vedev
