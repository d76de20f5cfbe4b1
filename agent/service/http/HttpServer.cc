#include "agent/service/http/HttpServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "agent/service/base/Log.h"
#include "agent/service/http/HttpJob.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Time/SystemInfo.h"
#include "core/System/Time/Time.h"

namespace Vedev {
namespace {

// How often the watch looks while every worker is busy.
constexpr auto kWatchLook = std::chrono::milliseconds(10);
// How long a worker that was added waits for a connection before it leaves. While added
// workers run, every accept waits at most this long (the wait of the listening socket is one
// for all of its waiters); afterwards they wait without end again.
constexpr uint32_t kAddedWorkerIdleMilliseconds = 1000;

void SetAcceptWait(int listener, uint32_t milliseconds) {
  timeval wait{static_cast<time_t>(milliseconds / 1000),
               static_cast<suseconds_t>(milliseconds % 1000 * 1000)};
  setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}
// At most one line a second about refused connections: a flood of them must not fill the log.
constexpr uint64_t kRefusalLogMicroseconds = 1000 * 1000;
// Bytes read and dropped before a refused connection is closed, so that the close does not
// reset the connection before the client has read the refusal.
constexpr uint32_t kDiscardLimit = 64 * 1024;

}  // namespace

HttpServer::HttpServer() : HttpServer(Config()) {}

HttpServer::HttpServer(const Config& config) : m_config(config) {
  // The reason-phrase table exists before the first answer is written on any worker.
  ReasonPhrase(200);
}

HttpServer::~HttpServer() {
  if (m_running.load() || m_watch != nullptr || m_listener != -1) Shutdown();
}

void HttpServer::SetBody(JobAnswer* answer, const char* text) {
  if (text != nullptr) answer->body += text;
  answer->status = 200;
}

bool HttpServer::ListenRange(uint16_t firstPort, uint16_t lastPort, bool loopbackOnly) {
  const bool reuse = firstPort == lastPort;
  for (uint32_t port = firstPort; port <= lastPort; ++port) {
    if (Quillmar::Net::Listen(static_cast<uint16_t>(port), &m_listener, reuse, kBacklog, 0, 0,
                              loopbackOnly, false)) {
      m_port = static_cast<uint16_t>(port);
      return true;
    }
  }
  return false;
}

bool HttpServer::Listen(RequestHandler handler, void* context, bool loopbackOnly,
                        uint16_t firstPort, uint16_t lastPort, uint16_t* boundPort) {
  if (m_running.load() || m_watch != nullptr || m_listener != -1) return false;
  if (firstPort == 0) firstPort = kDefaultPort;
  if (lastPort == 0) lastPort = kDefaultPort;
  if (!ListenRange(firstPort, lastPort, loopbackOnly)) return false;
  if (boundPort != nullptr) *boundPort = m_port;

  m_baseWorkers = m_config.workers > 0
                      ? m_config.workers
                      : std::max<int32_t>(2, Quillmar::System::GetProcessorCount());
  m_maximum = std::max(m_baseWorkers, m_config.maxConnections);
  m_perPeer = m_config.maxConnectionsPerPeer > 0 ? m_config.maxConnectionsPerPeer
                                                 : std::max<int32_t>(1, m_maximum / 2);
  m_slots = std::make_unique<Slot[]>(static_cast<size_t>(m_maximum));
  m_handler = handler;
  m_context = context;
  m_stop = false;
  m_running = true;

  bool started = true;
  for (int32_t i = 0; i < m_baseWorkers && started; ++i) started = StartWorker();
  if (started) {
    started = Quillmar::Thread::Create(&HttpServer::WatchEntry, this, &m_watch, kWatchThreadName,
                                       false, 0) != 0;
  }
  if (!started) {
    Log(kLogErrors, 0, "HTTP server on port %u could not start its threads\n", m_port);
    Shutdown();
    m_port = 0;
    return false;
  }
  return true;
}

bool HttpServer::Shutdown() {
  // Stop first, then wake every accept; the descriptor is closed only once the threads have
  // ended, so its number cannot be taken by another socket while they still use it.
  m_stop = true;
  if (m_listener != -1) Quillmar::Net::Socket::Shutdown(m_listener);
  StopThreads();
  Quillmar::Net::Socket::Close(&m_listener);
  m_running = false;
  return true;
}

void HttpServer::StopThreads() {
  {
    std::lock_guard<std::mutex> lock(m_watchMutex);
    m_watchWake.notify_all();
  }
  if (m_watch != nullptr) {
    Quillmar::Thread::Join(m_watch);
    Quillmar::Thread::Release(m_watch);
    m_watch = nullptr;
  }
  // No worker starts any more: the watch, which adds them, has ended.
  if (m_slots == nullptr) return;
  for (int32_t i = 0; i < m_maximum; ++i) {
    Quillmar::Thread::Record* thread = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_slotMutex);
      thread = m_slots[i].thread;
      m_slots[i].thread = nullptr;
    }
    if (thread == nullptr) continue;
    Quillmar::Thread::Join(thread);
    Quillmar::Thread::Release(thread);
  }
}

// ---- Workers ----

bool HttpServer::StartWorker() {
  JoinEnded();
  std::lock_guard<std::mutex> lock(m_slotMutex);
  int32_t slot = -1;
  for (int32_t i = 0; i < m_maximum && slot < 0; ++i) {
    if (m_slots[i].thread == nullptr) slot = i;
  }
  if (slot < 0) return false;
  // The start record is the worker's to free.
  auto* start = new (std::nothrow) WorkerStart{this, slot};
  if (start == nullptr) return false;
  m_slots[slot].ended = false;
  m_workers.fetch_add(1);
  // A worker counts as waiting from its start: until it has taken the connection it was added
  // for, the watch must not add another one for that same connection (on a loaded machine a
  // thread may take longer to start than the watch to look again).
  m_idle.fetch_add(1);
  const bool added = slot >= m_baseWorkers;
  if (added && m_added++ == 0) SetAcceptWait(m_listener, kAddedWorkerIdleMilliseconds);
  if (Quillmar::Thread::Create(&HttpServer::WorkerEntry, start, &m_slots[slot].thread,
                               kWorkerThreadName, false, 0) == 0) {
    m_slots[slot].thread = nullptr;
    m_workers.fetch_sub(1);
    m_idle.fetch_sub(1);
    if (added && --m_added == 0) SetAcceptWait(m_listener, 0);
    delete start;
    return false;
  }
  return true;
}

void HttpServer::JoinEnded() {
  if (m_slots == nullptr) return;
  for (int32_t i = 0; i < m_maximum; ++i) {
    Quillmar::Thread::Record* thread = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_slotMutex);
      if (!m_slots[i].ended || m_slots[i].thread == nullptr) continue;
      thread = m_slots[i].thread;
      m_slots[i].thread = nullptr;
      m_slots[i].ended = false;
    }
    // It has left its loop; the join waits only for its last instructions.
    Quillmar::Thread::Join(thread);
    Quillmar::Thread::Release(thread);
  }
}

uint32_t HttpServer::WorkerEntry(void* start) {
  const WorkerStart where = *static_cast<WorkerStart*>(start);
  delete static_cast<WorkerStart*>(start);
  where.server->WorkerLoop(where.slot);
  return 0;
}

void HttpServer::WorkerLoop(int32_t slot) {
  Slot& mine = m_slots[slot];
  const bool added = slot >= m_baseWorkers;
  bool counted = true;  // as waiting, by StartWorker
  while (!m_stop.load()) {
    int socket = -1;
    Quillmar::Net::Address client{};
    if (!counted) m_idle.fetch_add(1);
    counted = false;
    const bool accepted = Quillmar::Net::Accept(m_listener, &socket, &client);
    const int error = errno;
    mine.busySince = Quillmar::Time::GetMicroseconds();
    if (m_idle.fetch_sub(1) == 1 && m_watchWaiting.load()) {
      // The last waiting worker is busy now: the watch looks after the queue.
      std::lock_guard<std::mutex> lock(m_watchMutex);
      m_watchWake.notify_all();
    }
    if (!accepted) {
      mine.busySince = 0;
      // An added worker that waited in vain is no longer needed.
      if (added && (error == EAGAIN || error == EWOULDBLOCK)) break;
      // Out of descriptors the listener fails at once again and again: give the jobs a moment
      // to close theirs instead of spinning.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        Quillmar::Thread::Sleep(1);
      }
      continue;
    }
    if (m_stop.load()) {
      Quillmar::Net::Socket::Close(&socket);
      break;
    }
    Serve(socket, client, slot);
    mine.busySince = 0;
  }
  mine.busySince = 0;
  if (counted) m_idle.fetch_sub(1);
  m_workers.fetch_sub(1);
  std::lock_guard<std::mutex> lock(m_slotMutex);
  if (added && --m_added == 0) SetAcceptWait(m_listener, 0);
  mine.ended = true;
}

void HttpServer::Serve(int socket, const Quillmar::Net::Address& client, int32_t slot) {
  ConnectionCheck check;
  check.peerKey = client.sin_addr.s_addr;
  if (m_config.connectionFilter != nullptr &&
      !m_config.connectionFilter(client, m_port, m_context, &check)) {
    Quillmar::Net::Socket::Close(&socket);
    return;
  }
  const uint32_t id = m_counter.fetch_add(1) + 1;
  if (!TakePeerSlot(check.peerKey)) {
    if (!EvictStalled(check.peerKey, true)) {
      SendBusy(socket, id, "its peer already holds all of its connections");
      return;
    }
    // The stalled connection's place passes to this one; its worker gives it back as it ends.
    std::lock_guard<std::mutex> lock(m_peerMutex);
    ++m_peers[check.peerKey];
  }
  if (slot >= 0) {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_slots[slot].requestSocket = socket;
    m_slots[slot].requestPeer = check.peerKey;
    m_slots[slot].requestSince = Quillmar::Time::GetMicroseconds();
  }
  {
    m_active.fetch_add(1);
    HTTPJob job(socket, this, id, client, check.peer, slot);
    job.Run();
  }
  ReleasePeerSlot(check.peerKey);
}

void HttpServer::EndRequestRead(int32_t slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(m_requestMutex);
  m_slots[slot].requestSocket = -1;
}

bool HttpServer::EvictStalled(uint64_t key, bool samePeer) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  Slot* oldest = nullptr;
  for (int32_t i = 0; i < m_maximum; ++i) {
    Slot& slot = m_slots[i];
    if (slot.requestSocket < 0 || (samePeer && slot.requestPeer != key)) continue;
    if (oldest != nullptr && slot.requestSince >= oldest->requestSince) continue;
    // Bytes that wait to be read belong to a request that is arriving: its worker is at it.
    pollfd entry{slot.requestSocket, POLLIN, 0};
    if (poll(&entry, 1, 0) != 0) continue;
    oldest = &slot;
  }
  if (oldest == nullptr) return false;
  // Its worker's wait for bytes ends at once; the worker closes the socket, after it has
  // cleared the slot under this lock.
  Quillmar::Net::Socket::Shutdown(oldest->requestSocket);
  oldest->requestSocket = -1;
  const uint64_t now = Quillmar::Time::GetMicroseconds();
  uint64_t last = m_lastRefusalLog.load();
  if (now - last >= kRefusalLogMicroseconds && m_lastRefusalLog.compare_exchange_strong(last, now)) {
    Log(kLogErrors, 0, "HTTP connection closed: its request was still not sent when another "
        "client needed its place\n");
  }
  return true;
}

bool HttpServer::TakePeerSlot(uint64_t key) {
  std::lock_guard<std::mutex> lock(m_peerMutex);
  int32_t& count = m_peers[key];
  if (count >= m_perPeer) {
    if (count == 0) m_peers.erase(key);
    return false;
  }
  ++count;
  return true;
}

void HttpServer::ReleasePeerSlot(uint64_t key) {
  std::lock_guard<std::mutex> lock(m_peerMutex);
  const auto found = m_peers.find(key);
  if (found != m_peers.end() && --found->second <= 0) m_peers.erase(found);
}

void HttpServer::SendBusy(int socket, uint32_t id, const char* why) {
  const uint64_t now = Quillmar::Time::GetMicroseconds();
  uint64_t last = m_lastRefusalLog.load();
  if (now - last >= kRefusalLogMicroseconds && m_lastRefusalLog.compare_exchange_strong(last, now)) {
    Log(kLogErrors, 0, "HTTP connection %u refused: %s\n", id, why);
  }
  const std::string line = StatusLine(408) + "\r\n";
  Quillmar::Net::WriteWithin(socket, line.data(), static_cast<uint32_t>(line.size()), nullptr, 0);
  Quillmar::Net::Socket::Discard(socket, kDiscardLimit);
  Quillmar::Net::Socket::Close(&socket);
}

void HttpServer::JobEnded() {
  m_active.fetch_sub(1);
}

// ---- The watch ----

uint32_t HttpServer::WatchEntry(void* server) {
  static_cast<HttpServer*>(server)->WatchLoop();
  return 0;
}

bool HttpServer::ConnectionWaiting() const {
  pollfd entry{m_listener, POLLIN, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

bool HttpServer::AnyWorkerHeldUp() const {
  const uint64_t now = Quillmar::Time::GetMicroseconds();
  for (int32_t i = 0; i < m_maximum; ++i) {
    const uint64_t since = m_slots[i].busySince.load();
    if (since != 0 && now > since && now - since >= m_config.slowRequestMicroseconds) return true;
  }
  return false;
}

void HttpServer::WatchLoop() {
  std::unique_lock<std::mutex> lock(m_watchMutex);
  uint64_t fullSince = 0;  // since when every worker is busy and none can be added
  while (!m_stop.load()) {
    m_watchWaiting = true;
    m_watchWake.wait(lock, [this] { return m_stop.load() || m_idle.load() == 0; });
    m_watchWaiting = false;
    if (m_stop.load()) break;
    m_watchWake.wait_for(lock, kWatchLook, [this] { return m_stop.load(); });
    if (m_stop.load()) break;
    if (m_idle.load() != 0 || !ConnectionWaiting()) {
      fullSince = 0;
      continue;
    }
    if (m_workers.load() < m_maximum) {
      fullSince = 0;
      if (AnyWorkerHeldUp()) {
        lock.unlock();
        StartWorker();
        lock.lock();
      }
      continue;
    }
    // A connection that keeps a worker waiting for its request makes room: its worker takes
    // the waiting connection once it has let go of it.
    if (EvictStalled(0, false)) {
      fullSince = 0;
      continue;
    }
    const uint64_t now = Quillmar::Time::GetMicroseconds();
    if (fullSince == 0) fullSince = now;
    if (now - fullSince < uint64_t{kBusyAnswerMilliseconds} * 1000) continue;
    lock.unlock();
    AnswerOneBusy();
    lock.lock();
  }
}

void HttpServer::AnswerOneBusy() {
  int socket = -1;
  Quillmar::Net::Address client{};
  if (!Quillmar::Net::Accept(m_listener, &socket, &client)) return;
  if (m_stop.load()) {
    Quillmar::Net::Socket::Close(&socket);
    return;
  }
  // A worker may have come free since the look, and taken the connection that was waiting:
  // this one, which came later, is then served here like any other.
  if (m_idle.load() > 0 || m_workers.load() < m_maximum) {
    Serve(socket, client, -1);
    return;
  }
  ConnectionCheck check;
  if (m_config.connectionFilter != nullptr &&
      !m_config.connectionFilter(client, m_port, m_context, &check)) {
    Quillmar::Net::Socket::Close(&socket);
    return;
  }
  char why[64];
  snprintf(why, sizeof why, "all %d workers are busy", static_cast<int>(m_maximum));
  SendBusy(socket, m_counter.fetch_add(1) + 1, why);
}

}  // namespace Vedev
