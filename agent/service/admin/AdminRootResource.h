// The resource /admin of the elevated instance: where its parent posts the commands to run.
//
//   POST /admin  {"create_folder": {"folder_path": "/Games/Quest"}}
//     200 {}                 the command ran and succeeded
//     200 {"error": 2115}    the command ran and failed
//     400 {"error": 2311}    the body names no command (not an object, no key, a key whose value
//                            is not an object)
//     401                    the request does not carry the parent's token (AdminGate.h)
//     500                    the command could not be rebuilt or run (a list of non-strings:
//                            "Bad cast"); the instance goes on serving
//
// Every command, ping_task included, first restarts the idle period of the instance's forced-
// shutdown event ("forced shutdown event"), so that the instance lives another full period.
// With --testagentadmin the first command that succeeds sets the exit flag. DELETE answers 405;
// GET and PUT are those of a composite. The key is not persistent: /admin is never written to
// agent.db and is made again at every start of an elevated instance.
//
// Every command names the parent's product folders ("product_folders", AllowedRoots.h): the
// folders the command may touch besides the base folder.
//
// The request line is logged with the values of "authorization" and "process_token_string"
// masked.
//
// Threads: posts run on the server's workers, several at once, each command on its own worker.
#pragma once

#include <string>
#include <vector>

#include "agent/service/resources/RootResources.h"

namespace Vedev {

class AdminRootResource : public BaseRootResource {
 public:
  explicit AdminRootResource(const Uri& key) : BaseRootResource(key, "adminroot") {}

  void Post(const Request& request, Response& response) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
};

namespace Admin {

// The name of the idle-shutdown event that every command restarts.
inline constexpr const char* kForcedShutdownEventName = "forced shutdown event";

// The texts of the array `name` of the body (other elements skipped); none without one.
std::vector<std::string> TextsOf(const json::Object& body, const char* name);

// A copy of `text` with the values of "authorization" and "process_token_string" masked, for
// the log lines that carry request bodies.
std::string MaskSecrets(const char* text);

}  // namespace Admin
}  // namespace Vedev
