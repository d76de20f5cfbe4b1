#include "agent/service/resources/Resource.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "agent/service/base/Log.h"
#include "agent/service/resources/JsonText.h"
#include "agent/service/resources/LogText.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Json/Writer.h"

namespace Vedev {
namespace {

constexpr char kMimeTypeName[] = "mimetype";
constexpr size_t kMimeTypeNameLength = sizeof(kMimeTypeName) - 1;

// The blanks of the acceptable-types text: no line is empty and none holds a line end.
bool IsBlank(char c) {
  return c == '\0' || c == '\t' || c == ' ' || c == '\r' || c == '\n';
}

// Cuts the acceptable-types text into lines: blanks before and after each line are skipped, a
// line runs up to the next carriage return or line feed.
class Lines {
 public:
  explicit Lines(const char* text) : m_text(text != nullptr ? text : ""), m_end(strlen(m_text)) {
    SkipBlanks();
  }
  bool Next(std::string& line) {
    if (m_at >= m_end) {
      return false;
    }
    const size_t start = m_at;
    while (m_at < m_end && m_text[m_at] != '\r' && m_text[m_at] != '\n') ++m_at;
    line.assign(m_text + start, m_at - start);
    SkipBlanks();
    return true;
  }

 private:
  void SkipBlanks() {
    while (m_at < m_end && IsBlank(m_text[m_at])) ++m_at;
  }
  const char* m_text;
  size_t m_end;
  size_t m_at = 0;
};

void LogRequest(const char* verb, const Request& request) {
  const std::string body = MaskAuthorization(request.body);
  LogAndPrint(kLogGeneral, "Request Issued: %s %s\n%s\n", verb,
              request.path != nullptr ? request.path : "", body.c_str());
}

RequestContext ContextOf(const Request* request, const json::Object* body) {
  RequestContext context;
  if (request != nullptr) {
    context.caller = request->token;
    if (request->headerText != nullptr) {
      context.headerText = request->headerText;
    }
  }
  context.body = body;
  return context;
}

}  // namespace

void Resource::Get(const Request& request, Response& response) {
  LogRequest("GET", request);
  ResourceResult result;
  HandleGet(ContextOf(&request, nullptr), result);
  WriteResponse(result.status, result.body.get(), response);
}

void Resource::Patch(const Request& request, Response& response) {
  LogRequest("PATCH", request);
  response.status = 405;
}

void Resource::Put(const Request& request, Response& response) {
  LogRequest("PUT", request);
  response.status = 405;
}

void Resource::Post(const Request& request, Response& response) {
  LogRequest("POST", request);
  json::Object body;
  if (!ReadRequestBody(request.body, body)) {
    WriteError(400, response, Shared::Codes::kUnreadableBody);
    return;
  }
  ResourceResult result;
  HandlePost(ContextOf(&request, &body), result);
  WriteResponse(result.status, result.body.get(), response);
}

bool Resource::Delete(const Request* request, Response* response) {
  LogAndPrint(kLogGeneral, "Request Issued: DELETE %s\n", GetFullUri().c_str());
  ResourceResult result;
  const bool allowed = HandleDelete(ContextOf(request, nullptr), &result);
  if (response != nullptr) {
    WriteResponse(result.status, result.body.get(), *response);
  }
  if (allowed) {
    UnregisterAll();
  }
  return allowed;
}

void Resource::HandleGet(const RequestContext& context, ResourceResult& result) {
  Serialize(*result.body, 1);
  result.status = 200;
}

void Resource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 405;
}

bool Resource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  if (result != nullptr) {
    result->status = 200;
  }
  return true;
}

void Resource::Serialize(json::Object& object, int32_t depth, const std::string& name) {
  json::Object link;
  link["link"] = GetFullUri().GetPath();
  object[name] = link;
}

void Resource::Serialize(json::Object& object, int32_t depth) {
  Serialize(object, depth, GetOwnUri().GetPath());
}

void Resource::WriteResponse(int32_t status, const json::Object* object, Response& response) {
  response.status = status;
  std::string text;
  if (!NegotiateMimeType(object, response.acceptableTypes, text)) {
    if (status < 400) {
      response.status = 406;
    }
    return;
  }
  const size_t needed = text.size() + 1;
  if (response.bodyCapacity < needed) {
    void* grown =
        response.reallocate != nullptr ? response.reallocate(response.body, needed) : nullptr;
    if (grown == nullptr) {
      response.status = 500;
      return;
    }
    response.body = static_cast<char*>(grown);
    response.bodyCapacity = needed;
  }
  memcpy(response.body, text.c_str(), needed);
}

bool Resource::NegotiateMimeType(const json::Object* object, const char* acceptableTypes,
                                 std::string& text) {
  Lines lines(acceptableTypes);
  std::string line;
  while (lines.Next(line)) {
    const size_t colon = line.find(':');
    std::string name = line;
    std::string value = line;
    if (colon != std::string::npos) {
      name = line.substr(0, colon);
      const size_t start = line.find_first_not_of(" \t", colon + 1);
      value = start != std::string::npos ? line.substr(start) : std::string();
    }
    if (name.size() < kMimeTypeNameLength ||
        strncasecmp(name.c_str(), kMimeTypeName, kMimeTypeNameLength) != 0) {
      continue;
    }
    if (strcasecmp(value.c_str(), "JSON") == 0) {
      text.clear();
      if (object != nullptr) {
        json::Writer::Write(*object, text);
      }
    } else if (strcasecmp(value.c_str(), "text") == 0) {
      text.clear();
    } else {
      return false;
    }
  }
  return true;
}

void Resource::WriteError(int32_t status, Response& response, int32_t code) {
  if (code == 0) {
    WriteResponse(status, nullptr, response);
    return;
  }
  json::Object error;
  error["error"] = static_cast<double>(code);
  WriteResponse(status, &error, response);
}

}  // namespace Vedev
