#include "agent/service/http/HttpServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "agent/service/base/Log.h"
#include "agent/service/http/HttpJob.h"
#include "core/System/Thread/Pool.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/SystemInfo.h"

namespace Vedev {
namespace {

constexpr const char* kAcceptThreadName = "Vedev HTTP accept";
// How often the accept thread looks at the count of active connections while it waits for it
// to reach 0, should a wake-up be missed.
constexpr auto kEndedPoll = std::chrono::milliseconds(25);

}  // namespace

HttpServer::HttpServer() : HttpServer(Config()) {}

HttpServer::HttpServer(const Config& config) : m_config(config) {
  // The reason-phrase table exists before the first answer is written on any worker.
  ReasonPhrase(200);
}

HttpServer::~HttpServer() {
  if (m_acceptThread != nullptr || m_pool != nullptr) Shutdown();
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
  if (m_pool != nullptr || m_acceptThread != nullptr || m_listener != -1) return false;
  if (firstPort == 0) firstPort = kDefaultPort;
  if (lastPort == 0) lastPort = kDefaultPort;
  if (!ListenRange(firstPort, lastPort, loopbackOnly)) return false;
  if (boundPort != nullptr) *boundPort = m_port;
  m_running = true;
  m_stop = false;

  const int32_t workers = m_config.workers > 0
                              ? m_config.workers
                              : std::max<int32_t>(2, Quillmar::System::GetProcessorCount());
  m_maximum = std::max(workers, m_config.maxConnections);
  m_handler = handler;
  m_context = context;
  if (Quillmar::Thread::PoolCreate(&m_pool, workers, m_maximum, 0, 0) == 0 ||
      Quillmar::Thread::Create(&HttpServer::AcceptEntry, this, &m_acceptThread, kAcceptThreadName,
                               false, 0) == 0) {
    Log(kLogErrors, 0, "HTTP server on port %u could not start its %s\n", m_port,
        m_pool == nullptr ? "worker pool" : "accept thread");
    StopPool();
    Quillmar::Net::Socket::Close(&m_listener);
    m_port = 0;
    m_running = false;
    return false;
  }
  return true;
}

bool HttpServer::Shutdown() {
  // Stop first, then wake the accept call; the descriptor is closed only once the accept thread
  // has ended, so its number cannot be taken by another socket while the thread still uses it.
  m_stop = true;
  if (m_listener != -1) Quillmar::Net::Socket::Shutdown(m_listener);
  if (m_acceptThread != nullptr) {
    Quillmar::Thread::Join(m_acceptThread);
    Quillmar::Thread::Release(m_acceptThread);
    m_acceptThread = nullptr;
  }
  Quillmar::Net::Socket::Close(&m_listener);
  StopPool();
  m_running = false;
  return true;
}

void HttpServer::StopPool() {
  Quillmar::Thread::PoolDelete(m_pool);
  m_pool = nullptr;
}

uint32_t HttpServer::AcceptEntry(void* server) {
  static_cast<HttpServer*>(server)->AcceptLoop();
  return 0;
}

void HttpServer::AcceptLoop() {
  while (!m_stop.load()) {
    int socket = -1;
    Quillmar::Net::Address peer{};
    if (!Quillmar::Net::Accept(m_listener, &socket, &peer)) {
      // Out of descriptors, the listener would fail at once again and again: give the jobs
      // a moment to close theirs instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        Quillmar::Thread::Sleep(1);
      }
      continue;
    }
    Quillmar::Net::Socket::SetBlocking(socket);
    Dispatch(socket, peer);
  }
  std::unique_lock<std::mutex> lock(m_endedMutex);
  while (m_active.load() != 0) m_ended.wait_for(lock, kEndedPoll);
}

void HttpServer::Dispatch(int socket, const Quillmar::Net::Address& peer) {
  m_active.fetch_add(1);
  const uint32_t id = m_counter.fetch_add(1) + 1;
  HTTPJob* job = new (std::nothrow) HTTPJob(socket, this, id, peer);
  if (job == nullptr) {
    Quillmar::Net::Socket::Close(&socket);
    JobEnded();
    return;
  }
  for (int attempt = 0; attempt < kQueueTries; ++attempt) {
    if (attempt > 0) Quillmar::Thread::Sleep(1);
    Quillmar::Thread::Record* task = nullptr;
    if (Quillmar::Thread::CreateInPool(m_pool, &HttpServer::RunJob, job, &task, false, 0) != 0) {
      Quillmar::Thread::Release(task);
      return;
    }
  }
  AnswerBusy(job);
}

void HttpServer::AnswerBusy(HTTPJob* job) {
  Log(kLogErrors, 0, "HTTP connection %u refused: all %d workers are busy\n", job->GetId(),
      m_maximum);
  job->SendAtOnce(StatusLine(408) + "\r\n");
  delete job;
}

uint32_t HttpServer::RunJob(void* job) {
  HTTPJob* connection = static_cast<HTTPJob*>(job);
  connection->Run();
  delete connection;
  return 0;
}

void HttpServer::JobEnded() {
  if (m_active.fetch_sub(1) == 1) {
    std::lock_guard<std::mutex> lock(m_endedMutex);
    m_ended.notify_all();
  }
}

}  // namespace Vedev
