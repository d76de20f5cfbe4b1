// The Vedev's side of its named pipe: the dispatcher that the core's pipe server
// (Quillmar::NamedPipe::Server, on "NamedPipe Server Thread") hands every request to.
//
// A request through the pipe is admitted by the same authorization as one over HTTP and routed
// by the same router hook (Interface.h); only the framing differs (PipeMessage.h). For each
// request, once its last piece has come:
//   1. the fields are split and the path brought into its one form (RequestPath.h; 400 without
//      one); the header text's "pid:" lines are replaced by the sender's process
//      id as the kernel gives it (the pipe has no peer address, so admission identifies a new
//      client by that line, which the client must never be able to choose);
//   2. the authorizer admits it (with a client token) or refuses it: a refusal answers 401 with
//      no body and reports stage 7 to the status tracker;
//   3. an admitted request goes to the router hook, which fills status and body; no hook
//      answers 404, an exception out of the router 500, and a request the router leaves without
//      a status (a method outside the table) 405;
//   4. one answer (status, body) is queued, which the server takes at once and frames.
//
// Ownership: made by the server start with the pipe's path, which must outlive the thread that
// serves it; Stop ends the server loop at its next check (within about 100 ms), then the owner
// joins the thread and deletes the dispatcher.
//
// Threads: OnSender, OnMessage, GetMessage, KeepRunning, GetPipePath and LogError run on the
// pipe's server thread only, one request at a time; Stop from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "agent/service/request/AgentRequest.h"
#include "core/System/Net/NamedPipe.h"

namespace Vedev::NamedPipe {

class Dispatcher final : public Quillmar::NamedPipe::Dispatcher {
 public:
  // Admits a request: the sender as the kernel named it, the method, the path, the header text
  // (with the sender's "pid:" line first; admission may append to it, and the router receives
  // it as left) and the client token that admitted it (all zero for none). True admits.
  using Authorizer =
      std::function<bool(const Quillmar::NamedPipe::PeerCredentials& sender, int32_t method,
                         const char* path, std::string& headerText, ClientToken& token)>;

  // An empty authorizer admits every request with no token.
  explicit Dispatcher(std::string path, Authorizer authorize = {},
                      Quillmar::NamedPipe::ClientLimits limits = {});
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void OnSender(const Quillmar::NamedPipe::PeerCredentials& sender) override;
  // Collects a request; on its last piece, handles it and queues the answer.
  void OnMessage(const char* bytes, uint32_t length, bool complete) override;
  // The next queued answer (waits while none is queued and the pipe runs).
  void GetMessage(std::string* out) override;
  bool KeepRunning() override { return m_running.load(); }
  std::string GetPipePath() override { return m_path; }
  Quillmar::NamedPipe::ClientLimits GetClientLimits() override { return m_limits; }
  // The server's failures, into Logs/ZozuvEzaroz.log.
  void LogError(const char* format, const char* path, int error) override;

  // Ends the server loop at its next check.
  void Stop();

 private:
  // The answer payload of the request in m_message.
  std::string Handle();
  void QueueReply(std::string answer);

  const std::string m_path;
  const Authorizer m_authorize;
  const Quillmar::NamedPipe::ClientLimits m_limits;
  std::atomic<bool> m_running{true};
  Quillmar::NamedPipe::PeerCredentials m_sender;  // of the request being received
  std::string m_message;                          // the request being received
  std::mutex m_mutex;
  std::condition_variable m_queued;
  std::deque<std::string> m_answers;  // guarded by m_mutex
};

// The bounds on the pipe's clients: the core's, both shortened to the milliseconds of
// kClientWaitVariable when it holds a number below them (the program tests' way to wait less).
inline constexpr const char* kClientWaitVariable = "VEDEV_PIPE_CLIENT_WAIT_MS";
Quillmar::NamedPipe::ClientLimits ClientLimitsFromEnvironment();

}  // namespace Vedev::NamedPipe
