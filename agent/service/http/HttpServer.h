// The Vedev's local HTTP server: one listening port and a set of workers that accept for
// themselves; each accepted connection is one job that reads one request, hands it to the
// request handler, writes one HTTP/1.0 answer and closes the connection (no keep-alive).
//
//   Vedev::HttpServer server;
//   uint16_t port = 0;
//   if (server.Listen(&Vedev::HandleHttpRequest, nullptr, !allowExternalIp, 1120, 1120, &port))
//     ...;  // serving until
//   server.Shutdown();
//
// The answer on the wire is "HTTP/1.0 <code> <reason>\r\n", the header "Content-Length" only
// when there is a body, "\r\n", then the body; its last bytes leave with the connection's end.
// A request that cannot be read or parsed, or that the handler declines, gets no answer at all;
// an exception thrown by the handler answers 500.
//
// The accept path. Every worker ("Vedev HTTP worker") waits in accept on the listening socket
// itself, and the system hands each connection to one waiting worker, so a connection costs no
// hand-over between threads. The worker first asks the connection filter (Config) about the
// client, before it reads a byte: a client the filter refuses (a program of another user) is
// closed at once and holds nothing. A client past its peer's share of the connections
// (Config::maxConnectionsPerPeer, peers as the filter names them) gets
// "HTTP/1.0 408 Request Timeout\r\n\r\n" at once, so no peer can take the workers of the others,
// unless one of that peer's connections is stalled (its worker waits for the rest of its request
// and no byte of it waits to be read): the oldest such connection is then closed unanswered and
// the new one served in its place, so that a client's half-sent requests cannot starve its
// other clients (the Launcher beside a program of the same user that holds connections open).
// Then the request is read: its head within Config::headDeadlineMicroseconds of the accept, the
// whole request within Config::requestDeadlineMicroseconds, each wait for bytes at most
// Config::readTimeoutMicroseconds; writing the answer has the request deadline of its own.
//
// The workers' number. The set starts with Config::workers and grows by one worker whenever all
// of them are busy, a connection waits and one of them has been held up by its request for
// Config::slowRequestMicroseconds (a slow handler or a slow client), up to
// Config::maxConnections; a worker that was added leaves again once it has waited a second
// for a connection in vain. The thread "Vedev HTTP accept" watches for that: it sleeps
// while any worker waits in accept, and looks every 10 ms while none does. With every worker
// busy and none to add, it closes the oldest stalled connection, whose worker then takes the
// waiting connection; only when there is none does it answer a connection that waited about
// 100 ms with the 408 line.
//
// Threads: Listen and Shutdown are called by one owning thread (the Vedev's main loop). The
// filter and the handler run on the workers, several at once; they must lock their own data.
// The object is used once: created, Listen (again on the same object after a failed Listen),
// Shutdown, deleted.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "agent/service/http/HttpProtocol.h"
#include "agent/service/http/HttpRequest.h"
#include "core/System/Net/Socket.h"

class HTTPJob;

namespace Quillmar::Thread {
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

  // Runs on a worker. False: the connection is closed without any answer. True: the answer is
  // sent. The request view is valid only during the call.
  using RequestHandler = bool (*)(HttpRequest& request, JobAnswer* answer);

  // What the filter found of a client, and the peer it counts against.
  struct ConnectionCheck {
    ConnectionPeer peer;   // handed to the request (HttpRequest::GetConnectionPeer)
    uint64_t peerKey = 0;  // connections of one key share one peer's part of the workers
  };
  // Judges a client on its connection (`client` as accepted, to our `serverPort`) before any of
  // its bytes are read; runs on a worker with the handler context, several at once. False: the
  // connection is closed at once, unanswered.
  using ConnectionFilter = bool (*)(const sockaddr_in& client, uint16_t serverPort, void* context,
                                    ConnectionCheck* check);

  struct Config {
    // Workers started with the server; 0: max(2, processors).
    int32_t workers = 0;
    // Connections in flight at most (each holds a worker); at least `workers`.
    int32_t maxConnections = 256;
    // Connections in flight of one peer; 0: half of maxConnections (at least 1).
    int32_t maxConnectionsPerPeer = 0;
    // Each wait for request bytes, and for room to write the answer.
    uint64_t readTimeoutMicroseconds = HttpProtocol::kReceiveTimeoutMicroseconds;
    // Reading the request head, from the accept.
    uint64_t headDeadlineMicroseconds = 5ull * 1000 * 1000;
    // Reading the whole request, and writing the whole answer, each.
    uint64_t requestDeadlineMicroseconds = HttpProtocol::kReceiveTimeoutMicroseconds;
    // A worker busy with one connection this long is held up (another worker may be added).
    uint64_t slowRequestMicroseconds = 50 * 1000;
    HttpProtocol::Limits limits;
    // Null: every client is served, each client address one peer.
    ConnectionFilter connectionFilter = nullptr;
  };

  // A port argument of 0 stands for this one.
  static constexpr uint16_t kDefaultPort = 1119;
  // Connections the system holds until a worker takes them. When that queue is full the system
  // drops the client's connection request and the client asks again only after a second or
  // more, so the queue takes a full load of clients connecting at once.
  static constexpr int kBacklog = SOMAXCONN;
  // How long a connection waits, with every worker busy and none to add, before the busy answer.
  static constexpr uint32_t kBusyAnswerMilliseconds = 100;

  static constexpr const char* kWorkerThreadName = "Vedev HTTP worker";
  static constexpr const char* kWatchThreadName = "Vedev HTTP accept";

  HttpServer();
  explicit HttpServer(const Config& config);
  // Shuts the server down when it still runs.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the first free port of firstPort..lastPort (address reuse only for a one-port range),
  // on 127.0.0.1 when `loopbackOnly`, else on every address; starts the workers and the watch.
  // `boundPort` (may be null) receives the port. False when the server already runs, no port
  // could be bound (the core's socket error word tells why) or no thread could start; the
  // server is then unbound and Listen may be tried again.
  bool Listen(RequestHandler handler, void* context, bool loopbackOnly, uint16_t firstPort,
              uint16_t lastPort, uint16_t* boundPort);
  // Stops accepting, waits until every connection in flight has been answered and closed, then
  // ends the threads. Answers true. Blocks up to the request deadline for a client still sending.
  bool Shutdown();

  // Appends `text` (null: nothing) to the answer's body and makes the status 200.
  static void SetBody(JobAnswer* answer, const char* text);

  uint16_t GetBoundPort() const { return m_port; }
  bool IsRunning() const { return m_running.load(); }
  // Connection jobs created and not yet destroyed.
  int32_t GetActiveConnections() const { return m_active.load(); }
  // Workers running now.
  int32_t GetWorkerCount() const { return m_workers.load(); }

 private:
  friend class ::HTTPJob;

  // One place of a worker.
  struct Slot {
    Quillmar::Thread::Record* thread = nullptr;  // guarded by m_slotMutex
    bool ended = false;                          // its worker left; guarded by m_slotMutex
    std::atomic<uint64_t> busySince{0};          // monotonic microseconds; 0 while it waits
    // The connection while its request is still read (-1 otherwise), its peer and its accept
    // time; guarded by m_requestMutex. The worker clears it before it closes the socket, so a
    // connection closed from outside (EvictStalled) is always the one still held.
    int requestSocket = -1;
    uint64_t requestPeer = 0;
    uint64_t requestSince = 0;
  };
  struct WorkerStart {
    HttpServer* server;
    int32_t slot;
  };

  bool ListenRange(uint16_t firstPort, uint16_t lastPort, bool loopbackOnly);
  // Starts a worker in a free slot; false when none is free or the thread did not start.
  bool StartWorker();
  static uint32_t WorkerEntry(void* start);
  void WorkerLoop(int32_t slot);
  // Serves one accepted connection on the calling thread, the worker of `slot` (-1: the watch,
  // whose connection is never closed from outside).
  void Serve(int socket, const Quillmar::Net::Address& client, int32_t slot);
  // The request of the worker of `slot` has been read (or will not be): it is no longer closed
  // from outside. Any slot, -1 included.
  void EndRequestRead(int32_t slot);
  // Shuts the oldest stalled connection down (its request not read whole, none of its bytes
  // waiting), of the peer `key` only when `samePeer`; false when there is none. Its worker then
  // ends it.
  bool EvictStalled(uint64_t key, bool samePeer);
  static uint32_t WatchEntry(void* server);
  void WatchLoop();
  // Whether a connection waits in the listening socket's queue.
  bool ConnectionWaiting() const;
  bool AnyWorkerHeldUp() const;
  // Takes one waiting connection and answers it busy (or serves it, should a worker have come
  // free meanwhile).
  void AnswerOneBusy();
  void SendBusy(int socket, uint32_t id, const char* why);
  bool TakePeerSlot(uint64_t key);
  void ReleasePeerSlot(uint64_t key);
  // Called by each job as it is destroyed.
  void JobEnded();
  void JoinEnded();
  void StopThreads();

  const Config m_config;
  int m_listener = -1;
  uint16_t m_port = 0;
  int32_t m_baseWorkers = 0;
  int32_t m_maximum = 0;  // workers at most: connections in flight
  int32_t m_perPeer = 0;
  std::unique_ptr<Slot[]> m_slots;  // m_maximum of them
  std::atomic<int32_t> m_workers{0};
  std::atomic<int32_t> m_idle{0};   // workers waiting in accept, or started and on their way
  std::atomic<int32_t> m_active{0};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};
  std::atomic<uint32_t> m_counter{0};
  std::atomic<uint64_t> m_lastRefusalLog{0};
  void* m_context = nullptr;
  RequestHandler m_handler = nullptr;

  std::mutex m_slotMutex;
  int32_t m_added = 0;  // workers beyond the first ones; guarded by m_slotMutex
  Quillmar::Thread::Record* m_watch = nullptr;
  std::mutex m_watchMutex;  // pairs with m_watchWake
  std::condition_variable m_watchWake;
  std::atomic<bool> m_watchWaiting{false};  // the watch sleeps until no worker waits
  std::mutex m_requestMutex;  // guards the request fields of the slots
  std::mutex m_peerMutex;
  std::map<uint64_t, int32_t> m_peers;  // connections in flight per peer; guarded by m_peerMutex
};

}  // namespace Vedev
