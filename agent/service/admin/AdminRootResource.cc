#include "agent/service/admin/AdminRootResource.h"

#include <exception>
#include <memory>

#include "agent/service/admin/AdminGate.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/RemoteCommand.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/EventManager.h"
#include "agent/service/core/Options.h"
#include "agent/service/resources/JsonText.h"
#include "agent/service/resources/LogText.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {

namespace Admin {

std::vector<std::string> TextsOf(const json::Object& body, const char* name) {
  std::vector<std::string> texts;
  auto found = body.Find(name);
  if (found == body.end() || !found->element.IsArray()) return texts;
  for (const json::UnknownElement& element : found->element.ConstCast<json::Array>()) {
    if (element.IsString()) texts.push_back(element.ConstCast<json::String>().Value());
  }
  return texts;
}

std::string MaskSecrets(const char* text) {
  const std::string masked = MaskAuthorization(text);
  return MaskMember(masked.c_str(), "process_token_string");
}

}  // namespace Admin

void AdminRootResource::Post(const Request& request, Response& response) {
  const std::string logged = Admin::MaskSecrets(request.body);
  LogAndPrint(kLogGeneral, "Request Issued: POST %s\n%s\n",
              request.path != nullptr ? request.path : "", logged.c_str());
  json::Object body;
  if (!ReadRequestBody(request.body, body)) {
    WriteError(400, response, Shared::Codes::kUnreadableBody);
    return;
  }
  RequestContext context;
  context.caller = request.token;
  context.body = &body;
  ResourceResult result;
  try {
    HandlePost(context, result);
  } catch (const std::exception& fault) {
    // A command that cannot be rebuilt or run ends this request only, never the instance.
    LogAndPrint(kLogErrors, "The command posted to /admin failed: %s\n", fault.what());
    result.status = 500;
    result.body = std::make_unique<json::Object>();
  }
  WriteResponse(result.status, result.body.get(), response);
}

void AdminRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
  if (!Admin::IsParentToken(context.caller)) {
    LogAndPrint(kLogErrors, "Refused a command to /admin from a caller other than the parent.\n");
    result.status = 401;
    result.body.reset();
    return;
  }
  Scoped<Admin::BaseRemoteCommand> command =
      context.body != nullptr ? Admin::CreateCommand(*context.body) : nullptr;
  if (!command) {
    result.status = 400;
    (*result.body)["error"] = static_cast<double>(Shared::Codes::kUnreadableBody);
    return;
  }
  GetEventManager()->ResetTimer(Uri(Admin::kForcedShutdownEventName));
  Admin::SetParentProductFolders(Admin::TextsOf(*context.body, Admin::kProductFoldersMember));
  Admin::SetParentInstalledFolders(
      Admin::TextsOf(*context.body, Admin::kInstalledFoldersMember));
  if (!command->Execute()) {
    (*result.body)["error"] = static_cast<double>(Shared::Codes::kLaunchFailed);
    return;
  }
  if (GetOptions()->testAgentAdmin) GetAgentState()->RequestExit();
}

}  // namespace Vedev
