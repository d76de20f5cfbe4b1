// One connection of the local HTTP server: the accepted socket, its protocol state and the view
// of its request that the request handler receives.
//
// The worker that accepted the connection makes the job on its own stack (the server counts it
// as active), runs it once and destroys it; destroying closes the socket and uncounts the job.
// Everything runs on that one worker thread.
#pragma once

#include <cstdint>
#include <string>

#include "agent/service/http/HttpProtocol.h"
#include "agent/service/http/HttpRequest.h"
#include "agent/service/http/HttpServer.h"
#include "core/System/Net/Socket.h"

class HTTPJob : public HttpRequest {
 public:
  // Takes ownership of `socket`; the deadlines of the request count from now. `slot` is the
  // worker's place in the server (-1: none), told once the request has been read.
  HTTPJob(int socket, Vedev::HttpServer* server, uint32_t id, const Quillmar::Net::Address& peer,
          const ConnectionPeer& connection, int32_t slot = -1);
  ~HTTPJob() override;
  HTTPJob(const HTTPJob&) = delete;
  HTTPJob& operator=(const HTTPJob&) = delete;

  // Reads and parses the request, calls the handler, writes the answer. Never throws.
  void Run();

  uint32_t GetId() const override { return m_id; }
  std::string GetParam(const std::string& name) const override;
  std::string GetParamText() const override { return m_protocol.GetParamText(); }
  const char* GetUri() const override { return m_protocol.GetTarget().c_str(); }
  const char* GetPath() const override { return m_protocol.GetPath().c_str(); }
  void* GetContext() const override { return m_context; }
  const char* GetBody() const override { return m_protocol.GetBody().c_str(); }
  std::string GetHeaderText() const override { return m_protocol.GetHeaderText(); }
  int GetMethod() const override { return m_protocol.GetMethod(); }
  const sockaddr_in* GetPeerAddress() const override { return &m_peer; }
  const ConnectionPeer& GetConnectionPeer() const override { return m_connection; }

 private:
  // The protocol's routines: each wait lasts at most the read time-out and ends at the deadline
  // (the head's while the head is read).
  static int Receive(int socket, char* buffer, int length, void* context);
  static int Send(int socket, const char* buffer, int length, void* context);
  // A deadline `span` microseconds from now.
  static uint64_t DeadlineIn(uint64_t span);
  uint64_t WaitLimit() const;
  // The handler's answer; an exception becomes 500 with no body. False: no answer.
  bool CallHandler(Vedev::HttpServer::JobAnswer* answer);

  const uint32_t m_id;
  const int32_t m_slot;
  HttpProtocol m_protocol;
  int m_socket;
  Vedev::HttpServer* const m_server;
  void* const m_context;
  const Quillmar::Net::Address m_peer;
  const ConnectionPeer m_connection;
  const uint64_t m_headDeadline;  // monotonic microseconds
  uint64_t m_deadline;            // of the request, then of the answer
  bool m_answering = false;       // writing the handler's answer (not a refusal)
};
