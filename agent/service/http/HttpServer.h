// The Vedev's local HTTP server: one listening port, the accept thread "Vedev HTTP accept", and
// a worker pool on which each connection is one job that reads one request, hands it to the
// request handler, writes one HTTP/1.0 answer and closes the connection (no keep-alive).
//
//   Vedev::HttpServer server;
//   uint16_t port = 0;
//   if (server.Listen(&Vedev::HandleHttpRequest, nullptr, !allowExternalIp, 1120, 1120, &port))
//     ...;  // serving until
//   server.Shutdown();
//
// The answer on the wire is "HTTP/1.0 <code> <reason>\r\n", the header "Content-Length" only
// when there is a body, "\r\n", then the body. A request that cannot be read or parsed, or that
// the handler declines, gets no answer at all; an exception thrown by the handler answers 500.
//
// Bounds: at most Config::maxConnections connections are in flight; one past that is answered
// "HTTP/1.0 408 Request Timeout\r\n\r\n" once no worker was free for about 100 ms. Each read of
// a request waits at most Config::readTimeoutMicroseconds, and the whole request at most
// Config::requestDeadlineMicroseconds, so a client that sends nothing or trickles bytes holds one
// worker until then and no longer; writing the answer has the same deadline of its own.
//
// Threads: Listen and Shutdown are called by one owning thread (the Vedev's main loop). The
// handler runs on the pool workers, several at once; it must lock its own data. The object is
// used once: created, Listen (again on the same object after a failed Listen), Shutdown, deleted.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "agent/service/http/HttpProtocol.h"
#include "agent/service/http/HttpRequest.h"
#include "core/System/Net/Socket.h"

class HTTPJob;

namespace Quillmar::Thread {
struct Pool;
struct Record;
}  // namespace Quillmar::Thread

namespace Vedev {

class HttpServer {
 public:
  // The answer the request handler fills: status 404 and no body until it sets them.
  struct JobAnswer {
    int32_t status = 404;
    std::string body;
  };

  // Runs on a pool worker. False: the connection is closed without any answer. True: the
  // answer is sent. The request view is valid only during the call.
  using RequestHandler = bool (*)(HttpRequest& request, JobAnswer* answer);

  struct Config {
    // Workers started with the pool; 0: max(2, processors).
    int32_t workers = 0;
    // Connections in flight (each holds one worker); at least `workers`.
    int32_t maxConnections = 256;
    // Each wait for request bytes, and for room to write the answer.
    uint64_t readTimeoutMicroseconds = HttpProtocol::kReceiveTimeoutMicroseconds;
    // Reading the whole request, and writing the whole answer, each.
    uint64_t requestDeadlineMicroseconds = HttpProtocol::kReceiveTimeoutMicroseconds;
    HttpProtocol::Limits limits;
  };

  // A port argument of 0 stands for this one.
  static constexpr uint16_t kDefaultPort = 1119;
  // Connections the system holds until the accept thread takes them. When that queue is full
  // the system drops the client's connection request and the client asks again only after a
  // second or more, so the queue takes a full load of clients connecting at once.
  static constexpr int kBacklog = SOMAXCONN;
  // Tries to hand a connection to the pool, 1 ms apart, before it gets the 408 answer.
  static constexpr int kQueueTries = 101;

  HttpServer();
  explicit HttpServer(const Config& config);
  // Shuts the server down when it still runs.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the first free port of firstPort..lastPort (address reuse only for a one-port range),
  // on 127.0.0.1 when `loopbackOnly`, else on every address; starts the pool and the accept
  // thread. `boundPort` (may be null) receives the port. False when the server already runs,
  // no port could be bound (the core's socket error word tells why) or the pool or the thread
  // could not start; the server is then unbound and Listen may be tried again.
  bool Listen(RequestHandler handler, void* context, bool loopbackOnly, uint16_t firstPort,
              uint16_t lastPort, uint16_t* boundPort);
  // Stops accepting, waits until every connection in flight has been answered and closed, then
  // stops the pool. Answers true. Blocks up to the request deadline for a client still sending.
  bool Shutdown();

  // Appends `text` (null: nothing) to the answer's body and makes the status 200.
  static void SetBody(JobAnswer* answer, const char* text);

  uint16_t GetBoundPort() const { return m_port; }
  bool IsRunning() const { return m_running.load(); }
  // Connection jobs created and not yet destroyed.
  int32_t GetActiveConnections() const { return m_active.load(); }

 private:
  friend class ::HTTPJob;

  bool ListenRange(uint16_t firstPort, uint16_t lastPort, bool loopbackOnly);
  static uint32_t AcceptEntry(void* server);
  void AcceptLoop();
  void Dispatch(int socket, const Quillmar::Net::Address& peer);
  void AnswerBusy(HTTPJob* job);
  static uint32_t RunJob(void* job);
  // Called by each job as it is destroyed.
  void JobEnded();
  void StopPool();

  const Config m_config;
  Quillmar::Thread::Pool* m_pool = nullptr;
  Quillmar::Thread::Record* m_acceptThread = nullptr;
  int m_listener = -1;
  uint16_t m_port = 0;
  int32_t m_maximum = 0;  // workers at most: connections in flight
  std::atomic<int32_t> m_active{0};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};
  std::atomic<uint32_t> m_counter{0};
  void* m_context = nullptr;
  RequestHandler m_handler = nullptr;
  std::mutex m_endedMutex;  // pairs with m_ended for the wait on m_active
  std::condition_variable m_ended;
};

}  // namespace Vedev
