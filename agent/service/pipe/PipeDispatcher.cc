/*
 * Gathers the pieces of a request in m_message, turns the whole payload into one encoded answer
 * and queues that for GetMessage. OnSender has to run before the last piece arrives, because
 * Handle reads m_sender and OnMessage resets it afterwards. The message and the sender are used
 * without a lock; the answer queue and the running flag are changed under m_mutex, which lets Stop
 * wake a waiting GetMessage.
 */
#include "agent/service/pipe/PipeDispatcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/request/Interface.h"
#include "agent/service/request/RequestPath.h"
#include "agent/service/pipe/PipeMessage.h"
#include "agent/service/status/StatusTracker.h"

namespace Vedev::NamedPipe {
namespace {

// The status tracker's stage of a request the authorization refused.
constexpr int32_t kStageRefused = 7;

// Frees the answer's buffers however the request ends.
struct ResponseHolder {
  Response response;
  ~ResponseHolder() { response.Free(); }
};

// Routes the request; the status the answer goes out with.
int32_t Route(const Request& request, Response& response) {
  // Read once into a local, so the null check and the call use the same hook even if it is
  // replaced in between.
  const RouterHook route = GetRouterHook();
  if (route == nullptr) return 404;
  try {
    // The hook's return value is not used; the outcome is read from response.status alone.
    route(request, response);
  } catch (const std::exception& error) {
    Log(kLogErrors, 0, "Pipe request for %s failed: %s\n", request.path, error.what());
    return 500;
  } catch (...) {
    Log(kLogErrors, 0, "Pipe request for %s failed: unknown exception\n", request.path);
    return 500;
  }
  // Only a method the router does not know leaves the status unset.
  return response.status != 0 ? response.status : 405;
}

}  // namespace

Dispatcher::Dispatcher(std::string path, Authorizer authorize,
                       Quillmar::NamedPipe::ClientLimits limits)
    : m_path(std::move(path)), m_authorize(std::move(authorize)), m_limits(limits) {}

void Dispatcher::OnSender(const Quillmar::NamedPipe::PeerCredentials& sender) {
  m_sender = sender;
}

void Dispatcher::OnMessage(const char* bytes, uint32_t length, bool complete) {
  m_message.append(bytes, length);
  if (!complete) return;
  std::string answer;
  try {
    answer = Handle();
  } catch (...) {
    // Out of memory on the way: the client still gets one answer for its request.
    answer = EncodeAnswer(500, {});
  }
  // Only now may the request go, since Handle reads both members. Shrinking asks for a long
  // request's memory back, and resetting the sender keeps the next request from inheriting this
  // client's credentials.
  m_message.clear();
  m_message.shrink_to_fit();
  m_sender = Quillmar::NamedPipe::PeerCredentials();
  QueueReply(std::move(answer));
}

std::string Dispatcher::Handle() {
  PipeRequest fields = ParseRequest(m_message);
  // Done before admission, so the authorizer and the router both see the kernel's process id.
  fields.headerText = WithSender(fields.headerText, m_sender.pid);

  // Admission, the router and the resources see the path in its one form only.
  std::string path;
  if (!NormalizeRequestPath(fields.path, &path)) return EncodeAnswer(400, {});
  Request request;
  request.method = fields.method;
  request.path = path.c_str();
  request.body = fields.body.c_str();
  ResponseHolder holder;
  Response& response = holder.response;
  if (!response.Init(&realloc)) return EncodeAnswer(500, {});

  // An empty std::function tests false, which skips the check. An exception from the authorizer is
  // not caught here but in OnMessage, which answers 500.
  if (m_authorize &&
      !m_authorize(m_sender, fields.method, request.path, fields.headerText, request.token)) {
    StatusTracker::Instance().ReportStage(kStageRefused, 0);
    return EncodeAnswer(401, {});
  }
  // Taken only after the authorizer has run: it may append to the string, and a reallocation would
  // leave an earlier pointer dangling.
  request.headerText = fields.headerText.c_str();
  const int32_t status = Route(request, response);
  const char* body = response.body != nullptr ? response.body : "";
  return EncodeAnswer(status, std::string_view(body, strlen(body)));
}

void Dispatcher::QueueReply(std::string answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers.push_back(std::move(answer));
  m_queued.notify_one();
}

void Dispatcher::GetMessage(std::string* out) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is tested under the lock before sleeping, so an answer queued earlier is found
  // at once and a spurious wakeup just waits again.
  m_queued.wait(lock, [this] { return !m_answers.empty() || !m_running.load(); });
  // Answers still queued at Stop are handed out first; an empty result means stopped with nothing
  // left.
  if (m_answers.empty()) {
    out->clear();
    return;
  }
  *out = std::move(m_answers.front());
  m_answers.pop_front();
}

void Dispatcher::LogError(const char* format, const char* path, int error) {
  Log(kLogErrors, 0, format, path, error);
}

Quillmar::NamedPipe::ClientLimits ClientLimitsFromEnvironment() {
  Quillmar::NamedPipe::ClientLimits limits;
  const char* text = getenv(kClientWaitVariable);
  if (text == nullptr || *text == '\0') return limits;
  char* end = nullptr;
  const unsigned long value = strtoul(text, &end, 10);
  // The whole text has to be a number of at least 1: "250" lowers a bound that is above 250, while
  // "250ms" and "0" leave both bounds as they were.
  if (*end != '\0' || value < 1) return limits;
  limits.idleMilliseconds =
      static_cast<uint32_t>(std::min<unsigned long>(value, limits.idleMilliseconds));
  limits.messageMilliseconds =
      static_cast<uint32_t>(std::min<unsigned long>(value, limits.messageMilliseconds));
  return limits;
}

void Dispatcher::Stop() {
  // The flag is atomic, yet it changes under the mutex: otherwise Stop could fall between
  // GetMessage's test and its sleep, and the wakeup would be lost.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_queued.notify_all();
}

}  // namespace Vedev::NamedPipe
