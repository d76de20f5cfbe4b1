#include "agent/service/http/HttpJob.h"

#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <string>

#include "agent/service/base/Log.h"
#include "core/System/Time/Time.h"

namespace {

constexpr uint32_t kDiscardLimit = 64 * 1024;

}  // namespace

HTTPJob::HTTPJob(int socket, Vedev::HttpServer* server, uint32_t id,
                 const Quillmar::Net::Address& peer, const ConnectionPeer& connection,
                 int32_t slot)
    : m_id(id),
      m_slot(slot),
      m_socket(socket),
      m_server(server),
      m_context(server->m_context),
      m_peer(peer),
      m_connection(connection),
      m_headDeadline(DeadlineIn(server->m_config.headDeadlineMicroseconds)),
      m_deadline(DeadlineIn(server->m_config.requestDeadlineMicroseconds)) {
  m_protocol.SetRoutines(&HTTPJob::Receive, &HTTPJob::Send);
  m_protocol.SetLimits(server->m_config.limits);
}

HTTPJob::~HTTPJob() {
  // No one may shut the socket down once it is closed (its number may be taken again).
  m_server->EndRequestRead(m_slot);
  // Bytes past the request (a refused head, a second request) must not turn the close into a
  // reset that could destroy the answer before the client has read it.
  Quillmar::Net::Socket::Discard(m_socket, kDiscardLimit);
  // The connection was never made non-blocking (its waits are polls and MSG_DONTWAIT), so it is
  // closed as it is: a flag change before the close would be one more call per request.
  Quillmar::Net::CloseIfValid(m_socket);
  m_socket = -1;
  m_server->JobEnded();
}

std::string HTTPJob::GetParam(const std::string& name) const {
  const auto& params = m_protocol.GetParams();
  const auto found = params.find(name);
  return found != params.end() ? found->second : std::string();
}

uint64_t HTTPJob::DeadlineIn(uint64_t span) {
  const uint64_t now = Quillmar::Time::GetMicroseconds();
  return span > UINT64_MAX - now ? UINT64_MAX : now + span;
}

uint64_t HTTPJob::WaitLimit() const {
  const uint64_t now = Quillmar::Time::GetMicroseconds();
  const uint64_t deadline =
      m_protocol.IsHeadComplete() ? m_deadline : std::min(m_deadline, m_headDeadline);
  const uint64_t left = deadline > now ? deadline - now : 0;
  const uint64_t perRead = m_server->m_config.readTimeoutMicroseconds;
  return left < perRead ? left : perRead;
}

int HTTPJob::Receive(int socket, char* buffer, int length, void* context) {
  const HTTPJob* job = static_cast<const HTTPJob*>(context);
  const uint64_t limit = job->WaitLimit();
  if (limit == 0) return -2;
  return Quillmar::Net::ReceiveWithin(socket, buffer, static_cast<uint32_t>(length), limit);
}

int HTTPJob::Send(int socket, const char* buffer, int length, void* context) {
  const HTTPJob* job = static_cast<const HTTPJob*>(context);
  // One wait for room may last the read time-out, the whole answer until the deadline.
  const uint64_t limit = job->WaitLimit();
  if (limit == 0) return -1;
  // The handler's answer is sent as "more to come": its last bytes wait for the close, which
  // sends them with the connection's end in one segment, so the client is woken once for both
  // (sent and then closed, a client that runs at once reads the answer, sleeps, and is woken
  // again by the end). The close follows the last send at once (~HTTPJob). Refusals go out as
  // they are written: more of a refused request may still be on its way, and a close with
  // unread bytes resets the connection, dropping what still waits to be sent.
  if (job->m_answering) {
    const ssize_t sent =
        send(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
    if (sent > 0) return static_cast<int>(sent);
  }
  uint32_t written = 0;
  const bool all =
      Quillmar::Net::WriteWithin(socket, buffer, static_cast<uint32_t>(length), &written, limit);
  if (!all && written == 0) return -1;
  return static_cast<int>(written);
}

bool HTTPJob::CallHandler(Vedev::HttpServer::JobAnswer* answer) {
  const Vedev::HttpServer::RequestHandler handler = m_server->m_handler;
  if (handler == nullptr) return true;
  const char* failure = nullptr;
  std::string what;
  try {
    return handler(*this, answer);
  } catch (const std::exception& e) {
    what = e.what();
    failure = what.c_str();
  } catch (...) {
    failure = "unknown exception";
  }
  Vedev::Log(Vedev::kLogErrors, 0, "HTTP request %u for %s failed: %s\n", m_id, GetPath(), failure);
  answer->status = 500;
  answer->body.clear();
  return true;
}

void HTTPJob::Run() {
  try {
    const int handled = m_protocol.HandleConnection(m_socket, this);
    // Read whole (or refused): from here on a slow handler is no stalled client.
    m_server->EndRequestRead(m_slot);
    if (handled != 0) return;
    Vedev::HttpServer::JobAnswer answer;
    if (!CallHandler(&answer)) return;
    if (!answer.body.empty()) {
      m_protocol.ResponseHeaders().emplace("Content-Length", std::to_string(answer.body.size()));
      m_protocol.ResponseText() += answer.body;
    }
    m_deadline = DeadlineIn(m_server->m_config.requestDeadlineMicroseconds);
    m_answering = true;
    m_protocol.WriteResponse(Vedev::StatusLine(answer.status));
  } catch (...) {
    // Out of memory while reading or answering: the connection ends without (more of) an
    // answer, the worker goes on.
  }
}
