#include "launcher/agent/Transport.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "core/System/Log/Log.h"
#include "core/System/Log/Stamp.h"
#include "core/System/String/String.h"
#include "launcher/agent/CommandResults.h"
#include "shared/Json/Reader.h"

namespace Corvane {
namespace {

constexpr int32_t kClientLogChannel = 2;
constexpr size_t kHeaderSize = 1024;
constexpr size_t kMessageSize = 1024;
constexpr const char* kUserAgent = "corvane-agent/1.0";
constexpr long kFirstErrorStatus = 400;
// An error answer of the Vedev is a line or two of JSON; a larger one is not read for its code.
constexpr size_t kLargestErrorAnswer = 64 * 1024;

enum class Verb { kGet, kPost, kDelete };

std::mutex g_observerMutex;
Transport::ReplyObserver g_observer;  // guarded by g_observerMutex

void Observe(const char* verb, const std::string& url, int32_t status, const std::string& reply) {
  Transport::ReplyObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    observer = g_observer;
  }
  if (observer) observer(verb, url, status, reply);
}

// Frees the easy handle and the header list on every path.
struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    if (handle != nullptr) curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
};

bool Perform(Verb verb, const char* token, const std::string& url, const char* body,
             std::string* reply, CURLcode* result, int32_t* httpStatus) {
  *result = CURLE_FAILED_INIT;
  std::string collected;
  EasyHandle easy;
  if (easy.handle == nullptr) return false;
  if (token != nullptr && token[0] != '\0') {
    char line[kHeaderSize];
    Quillmar::String::Format(line, sizeof line, "Authorization: %s", token);
    easy.headers = curl_slist_append(nullptr, line);
    curl_easy_setopt(easy.handle, CURLOPT_HTTPHEADER, easy.headers);
  }
  // Several threads send at once: libcurl must not use signals for its waits.
  curl_easy_setopt(easy.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_PROXY, "");
  curl_easy_setopt(easy.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.handle, CURLOPT_USERAGENT, kUserAgent);
  switch (verb) {
    case Verb::kGet:
      curl_easy_setopt(easy.handle, CURLOPT_FOLLOWLOCATION, 1L);
      break;
    case Verb::kDelete:
      curl_easy_setopt(easy.handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case Verb::kPost:
      curl_easy_setopt(easy.handle, CURLOPT_POST, 1L);
      curl_easy_setopt(easy.handle, CURLOPT_POSTFIELDS, body != nullptr ? body : "");
      curl_easy_setopt(easy.handle, CURLOPT_POSTFIELDSIZE, -1L);
      break;
  }
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, &Transport::WriteCallback);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &collected);

  *result = curl_easy_perform(easy.handle);
  long status = 0;
  curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
  *httpStatus = static_cast<int32_t>(status);
  // An error status fails the request as libcurl's own check would, but its answer is kept: the
  // Vedev says there what went wrong.
  if (*result == CURLE_OK && status >= kFirstErrorStatus) *result = CURLE_HTTP_RETURNED_ERROR;
  double seconds = 0;
  curl_easy_getinfo(easy.handle, CURLINFO_TOTAL_TIME, &seconds);

  const std::string logged = HideTokens(collected);
  const char* verbName = verb == Verb::kGet ? "GET" : "DELETE";
  if (verb == Verb::kPost) {
    Quillmar::Log::Printf(kClientLogChannel, Transport::LogPath(),
                          "POST: %s\nCURL RESULT: %d HTTP RESULT: %d Total Time: %g seconds\n"
                          "FORM DATA: %s\nRESPONSE: %s\n\n",
                          url.c_str(), static_cast<int>(*result), static_cast<int>(*httpStatus),
                          seconds, body != nullptr ? body : "", logged.c_str());
  } else {
    Quillmar::Log::Printf(kClientLogChannel, Transport::LogPath(),
                          "%s: %s\nCURL RESULT: %d HTTP RESULT: %d Total Time: %g seconds\n"
                          "RESPONSE: %s\n\n",
                          verbName, url.c_str(), static_cast<int>(*result),
                          static_cast<int>(*httpStatus), seconds, logged.c_str());
  }
  Observe(verb == Verb::kPost ? "POST" : verbName, url, *httpStatus, collected);
  if (*result == CURLE_HTTP_RETURNED_ERROR) *reply = std::move(collected);
  if (*result != CURLE_OK) return false;
  *reply = std::move(collected);
  return true;
}

// The number after "error" in a JSON answer, 0 when it names none.
int32_t AgentErrorOf(const std::string& reply) {
  json::Object answer;
  if (reply.empty() || reply.size() > kLargestErrorAnswer) return 0;
  try {
    json::Reader::Read(reply, answer);
    const json::UnknownElement& error = answer["error"];
    const double code = error.ConstCast<json::Number>().Value();
    return code >= INT32_MIN && code <= INT32_MAX ? static_cast<int32_t>(code) : 0;
  } catch (const json::Exception&) {
    return 0;
  }
}

}  // namespace

void Transport::SetReplyObserverForTesting(ReplyObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}

bool Transport::Get(const char* token, const std::string& url, std::string* reply,
                    CURLcode* result, int32_t* httpStatus) {
  return Perform(Verb::kGet, token, url, nullptr, reply, result, httpStatus);
}

bool Transport::Post(const char* token, const std::string& url, const char* body,
                     std::string* reply, CURLcode* result, int32_t* httpStatus) {
  return Perform(Verb::kPost, token, url, body, reply, result, httpStatus);
}

bool Transport::Delete(const char* token, const std::string& url, std::string* reply,
                       CURLcode* result, int32_t* httpStatus) {
  return Perform(Verb::kDelete, token, url, nullptr, reply, result, httpStatus);
}

size_t Transport::WriteCallback(char* data, size_t size, size_t count, void* collector) {
  const size_t bytes = size * count;
  try {
    static_cast<std::string*>(collector)->append(data, bytes);
  } catch (const std::bad_alloc&) {
    // No exception may cross libcurl; without memory the Launcher cannot go on.
    std::fputs("not enough memory (realloc returned NULL)\n", stdout);
    std::fflush(stdout);
    std::exit(1);
  }
  return bytes;
}

void Transport::ReportError(CURLcode result, const std::string& url, const char* verb,
                            int32_t httpStatus, const std::string& reply) {
  char text[kMessageSize];
  Quillmar::String::Format(text, sizeof text, "AgentClient %s Error - URL: %s", verb, url.c_str());
  const size_t used = strlen(text);
  char* tail = text + used;
  const size_t room = sizeof text - used;
  int32_t code = kErrorUnknownFailure;
  switch (result) {
    case CURLE_HTTP_RETURNED_ERROR:
      if (strcmp(verb, "POST") == 0) {
        Quillmar::String::Format(tail, room, " - HTTP Error: %d", static_cast<int>(httpStatus));
        code = kErrorConnection;
      } else if (httpStatus == 401) {
        Quillmar::String::Format(tail, room, " - Bad Authentication: %d",
                                 static_cast<int>(httpStatus));
        code = kErrorAuthentication;
      } else {
        return;  // a quiet failure: the caller goes on as if its reader answered false
      }
      break;
    case CURLE_OPERATION_TIMEDOUT:
      Quillmar::String::Copy(tail, " - Connection Timeout", room);
      code = kErrorTimeout;
      break;
    case CURLE_COULDNT_CONNECT:
      Quillmar::String::Copy(tail, " - Could not connect", room);
      code = kErrorConnection;
      break;
    default:
      Quillmar::String::Copy(tail, " - Unknown Failure", room);
      code = kErrorUnknownFailure;
      break;
  }
  const int32_t agentError = result == CURLE_HTTP_RETURNED_ERROR ? AgentErrorOf(reply) : 0;
  throw EngineException(code, text, result == CURLE_HTTP_RETURNED_ERROR ? httpStatus : 0,
                        agentError);
}

const char* Transport::LogPath() {
  static char path[Quillmar::Log::kLogFileNameSize];
  static std::once_flag once;
  std::call_once(once, [] { Quillmar::Log::MakeLogFileName("Logs/agentclient.log", path, sizeof path); });
  return path;
}

void Transport::GlobalInit() { curl_global_init(CURL_GLOBAL_ALL); }

void Transport::GlobalCleanup() { curl_global_cleanup(); }

std::string HideTokens(const std::string& text) {
  static constexpr char kKey[] = "\"authorization\"";
  std::string out = text;
  size_t at = 0;
  while ((at = out.find(kKey, at)) != std::string::npos) {
    size_t i = at + sizeof kKey - 1;
    while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r' ||
                              out[i] == '\n' || out[i] == ':')) {
      ++i;
    }
    at = i;
    if (i >= out.size() || out[i] != '"') continue;
    size_t end = i + 1;
    while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
    end = std::min(end, out.size());
    out.replace(i + 1, end - (i + 1), "********");
    at = i + 1;
  }
  return out;
}

}  // namespace Corvane
