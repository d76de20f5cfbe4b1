// The router: every request the Vedev accepts, over HTTP or the named pipe, ends here.
#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/LogText.h"
#include "agent/service/resources/UriNode.h"

namespace Vedev {
namespace {

const char* VerbName(int32_t method) {
  switch (method) {
    case kMethodGet:
      return "GET";
    case kMethodPost:
      return "POST";
    case kMethodPut:
      return "PUT";
    case kMethodDelete:
      return "DELETE";
    case kMethodPatch:
      return "PATCH";
    default:
      return "UNKNOWN VERB";
  }
}

}  // namespace

int32_t Database::Route(const Request& request, Response& response) {
  const char* path = request.path != nullptr ? request.path : "";
  // The path is hashed as it came: letter case does not matter, a trailing "/" does.
  Scoped<UriNode> node = Find(Uri(path));
  if (!node) {
    LogAndPrint(kLogGeneral, "Request Issued to non-existent Uri: %s - %s\n",
                VerbName(request.method), path);
    response.status = 404;
    return -1;
  }
  switch (request.method) {
    case kMethodGet:
      node->Get(request, response);
      break;
    case kMethodPost:
      node->Post(request, response);
      break;
    case kMethodPut:
      node->Put(request, response);
      break;
    case kMethodDelete:
      node->Delete(&request, &response);
      break;
    case kMethodPatch:
      node->Patch(request, response);
      break;
    default:
      LogAndPrint(kLogGeneral, "Unrecognized request type: %d\n", request.method);
      return -1;
  }
  const std::string body = MaskAuthorization(response.body);
  LogAndPrint(kLogGeneral, "Response: %d\n%s\n", response.status, body.c_str());
  return 0;
}

int32_t RouteRequest(const Request& request, Response& response) {
  Scoped<Database> database = Database::Instance();
  return database ? database->Route(request, response) : -1;
}

}  // namespace Vedev
