// The pipe server's loop: one thread, one event queue, every client served in turn. Requests are
// read in pieces as they come; replies wait in each client's own queue until its socket takes
// them, so a client that does not read holds up nobody but itself.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/System/Net/NamedPipe.h"
#include "core/System/Net/PipeInternal.h"
#include "core/System/Net/Socket.h"
#include "core/System/Time/Time.h"
#include "platform/EventQueue.h"

namespace Quillmar::NamedPipe {
namespace {

using Internal::Report;
using Quillmar::Platform::EventQueue;

constexpr uint32_t kWaitMilliseconds = 100;
constexpr uint64_t kStallNanoseconds = uint64_t{kReplyStallMilliseconds} * 1000000;

void Deliver(Dispatcher* dispatcher, const std::string& message) {
  size_t offset = 0;
  do {
    const size_t piece = std::min<size_t>(message.size() - offset, kReceiveBufferSize);
    offset += piece;
    dispatcher->OnMessage(message.data() + offset - piece, static_cast<uint32_t>(piece),
                          offset == message.size());
  } while (offset < message.size());
}

uint64_t Nanoseconds(uint32_t milliseconds) {
  return uint64_t{milliseconds} * 1000000;
}

class ServerLoop {
 public:
  ServerLoop(Dispatcher* dispatcher, std::string path, int listening)
      : m_dispatcher(dispatcher),
        m_path(std::move(path)),
        m_listening(listening),
        m_limits(dispatcher->GetClientLimits()) {}
  ~ServerLoop() {
    for (const std::unique_ptr<ClientRecord>& client : m_clients) close(client->socket);
  }
  ServerLoop(const ServerLoop&) = delete;
  ServerLoop& operator=(const ServerLoop&) = delete;

  int Run() {
    m_queue = Quillmar::Platform::CreateEventQueue();
    if (m_queue == nullptr || !m_queue->AddReader(m_listening)) {
      return Report(m_dispatcher, m_path, "Error with pipe (%s) event (1). Errno: %d\n");
    }
    while (m_dispatcher->KeepRunning()) {
      int fd = -1;
      uint32_t ready = 0;
      const int waited = m_queue->WaitOne(kWaitMilliseconds, &fd, &ready);
      if (waited < 0) {
        return Report(m_dispatcher, m_path, "Error with pipe (%s) event (2). Errno: %d\n");
      }
      if (waited > 0 && fd == m_listening) {
        ClientRecord* client = AcceptClient(m_listening, &m_clients);
        if (client != nullptr && !m_queue->AddReader(client->socket)) {
          return Report(m_dispatcher, m_path, "Error with pipe (%s) event (3). Errno: %d\n");
        }
        if (client != nullptr) client->lastMessage = Quillmar::Time::GetMonotonicNanoseconds2();
      } else if (waited > 0) {
        Serve(fd, ready);
      }
      DropStalled();
      DropSilent();
    }
    return 0;
  }

 private:
  ClientRecord* Find(int fd) const {
    const auto found =
        std::find_if(m_clients.begin(), m_clients.end(),
                     [&](const std::unique_ptr<ClientRecord>& c) { return c->socket == fd; });
    return found != m_clients.end() ? found->get() : nullptr;
  }

  void Serve(int fd, uint32_t ready) {
    ClientRecord* client = Find(fd);
    if (client == nullptr) return;
    if ((ready & EventQueue::kWritable) != 0 && !SendPending(client)) return;
    if ((ready & EventQueue::kReadable) == 0) return;
    const ReadOutcome outcome = ReadStep(client);
    const uint64_t now = Quillmar::Time::GetMonotonicNanoseconds2();
    if (outcome == ReadOutcome::kWait && client->messageStart == 0 &&
        (client->prefixBytes > 0 || client->remaining > 0)) {
      client->messageStart = now;
    } else if (outcome == ReadOutcome::kWait && client->prefixBytes == 0 &&
               client->remaining == 0) {
      client->lastMessage = now;  // an empty frame
    }
    if (outcome == ReadOutcome::kClosed) {
      RemoveClient(m_queue.get(), &m_clients, client);
    } else if (outcome == ReadOutcome::kComplete) {
      client->messageStart = 0;
      client->lastMessage = now;
      std::string message;
      message.swap(client->message);
      m_dispatcher->OnSender(client->peer);
      Deliver(m_dispatcher, message);
      std::string reply;
      m_dispatcher->GetMessage(&reply);
      Queue(client, reply);
    }
  }

  // Appends the reply's frame to the client's queue and sends what the socket takes now.
  void Queue(ClientRecord* client, const std::string& reply) {
    if (client->outgoing.size() - client->outgoingSent > kMaxUnsentReplyBytes) {
      Drop(client, ENOBUFS);
      return;
    }
    if (client->outgoingSent == client->outgoing.size()) {
      client->outgoing.clear();
      client->outgoingSent = 0;
      client->lastProgress = Quillmar::Time::GetMonotonicNanoseconds2();
    }
    Internal::AppendFrame(&client->outgoing, reply);
    SendPending(client);
  }

  // Sends queued bytes until the socket is full; false when the client was dropped.
  bool SendPending(ClientRecord* client) {
    while (client->outgoingSent < client->outgoing.size()) {
      const ssize_t sent =
          send(client->socket, client->outgoing.data() + client->outgoingSent,
               client->outgoing.size() - client->outgoingSent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        client->outgoingSent += static_cast<size_t>(sent);
        client->lastProgress = Quillmar::Time::GetMonotonicNanoseconds2();
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Drop(client, sent < 0 ? errno : EPIPE);
      return false;
    }
    const bool pending = client->outgoingSent < client->outgoing.size();
    if (!pending) {
      client->outgoing.clear();
      client->outgoingSent = 0;
    } else if (client->outgoingSent > client->outgoing.size() / 2) {
      client->outgoing.erase(0, client->outgoingSent);  // keep the queue from only growing
      client->outgoingSent = 0;
    }
    if (pending != client->watchingWrites) {
      if (!m_queue->WatchWrites(client->socket, pending)) {
        Drop(client, errno);
        return false;
      }
      client->watchingWrites = pending;
    }
    return true;
  }

  void DropStalled() {
    const uint64_t now = Quillmar::Time::GetMonotonicNanoseconds2();
    std::vector<ClientRecord*> stalled;
    for (const std::unique_ptr<ClientRecord>& client : m_clients) {
      if (client->outgoingSent < client->outgoing.size() &&
          now - client->lastProgress >= kStallNanoseconds) {
        stalled.push_back(client.get());
      }
    }
    for (ClientRecord* client : stalled) Drop(client, ETIMEDOUT);
  }

  // Clients silent between their messages for the idle limit, and clients whose message did
  // not come whole within the message limit: their places go to others.
  void DropSilent() {
    const uint64_t now = Quillmar::Time::GetMonotonicNanoseconds2();
    const uint64_t idle = Nanoseconds(m_limits.idleMilliseconds);
    const uint64_t message = Nanoseconds(m_limits.messageMilliseconds);
    std::vector<ClientRecord*> silent;
    std::vector<ClientRecord*> halfSent;
    for (const std::unique_ptr<ClientRecord>& client : m_clients) {
      if (client->messageStart != 0) {
        if (now - client->messageStart >= message) halfSent.push_back(client.get());
      } else if (client->outgoingSent == client->outgoing.size() &&
                 now - client->lastMessage >= idle) {
        silent.push_back(client.get());
      }
    }
    for (ClientRecord* client : silent) RemoveClient(m_queue.get(), &m_clients, client);
    for (ClientRecord* client : halfSent) {
      errno = ETIMEDOUT;
      Report(m_dispatcher, m_path, "Error reading from pipe (%s). Errno: %d\n");
      RemoveClient(m_queue.get(), &m_clients, client);
    }
  }

  // The reply cannot reach the client whole: report it and end the connection, so the client
  // never reads a cut frame as the start of the next.
  void Drop(ClientRecord* client, int error) {
    errno = error;
    Report(m_dispatcher, m_path, "Error writing to pipe (%s). Errno: %d\n");
    RemoveClient(m_queue.get(), &m_clients, client);
  }

  Dispatcher* const m_dispatcher;
  const std::string m_path;
  const int m_listening;
  const ClientLimits m_limits;
  std::unique_ptr<EventQueue> m_queue;
  ClientList m_clients;
};

}  // namespace

int Server(Dispatcher* dispatcher) {
  const std::string path = dispatcher->GetPipePath();
  const int listening = Quillmar::Net::UnixSocketListen(path.c_str());
  if (listening < 0) return Report(dispatcher, path, "Error creating pipe (%s). Errno: %d\n");
  int answer = 0;
  {
    ServerLoop loop(dispatcher, path, listening);
    answer = loop.Run();
  }
  close(listening);
  unlink(path.c_str());
  return answer;
}

}  // namespace Quillmar::NamedPipe
