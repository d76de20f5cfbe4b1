// A far server on loopback: a relay on 127.0.0.1 that passes each connection on to a port of
// this machine and holds every byte back for a fixed time in each direction, as a server a few
// milliseconds away would. Its bandwidth is the machine's; only the latency is added.
//
// Threads: two per direction of each connection, ended with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Net/Socket.h"

namespace Bench {

class DelayLine {
 public:
  // Relays to 127.0.0.1:`target`, each direction `oneWay` late.
  DelayLine(uint16_t target, std::chrono::milliseconds oneWay) : m_target(target), m_delay(oneWay) {
    Quillmar::Net::Address address{};
    if (Quillmar::Net::Listen(0, &m_listener, true, 16, -1, -1, true, false) &&
        Quillmar::Net::LocalAddress(m_listener, &address)) {
      m_port = ntohs(address.sin_port);
    }
    m_accepting = std::thread([this] { Accept(); });
  }
  ~DelayLine() {
    m_stopping = true;
    shutdown(m_listener, SHUT_RDWR);
    m_accepting.join();
    for (const auto& pipe : m_pipes) pipe->Stop();
    m_pipes.clear();
    for (const int socket : m_sockets) close(socket);
    close(m_listener);
  }
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

  uint16_t Port() const { return m_port; }

 private:
  using Clock = std::chrono::steady_clock;

  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  // One direction of a connection: what `from` sends reaches `to` a delay later.
  class Pipe {
   public:
    Pipe(int from, int to, std::chrono::milliseconds delay) : m_from(from), m_to(to), m_delay(delay) {
      m_reader = std::thread([this] { Read(); });
      m_writer = std::thread([this] { Write(); });
    }
    void Stop() {
      shutdown(m_from, SHUT_RDWR);
      shutdown(m_to, SHUT_RDWR);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
      }
      m_ready.notify_all();
      m_reader.join();
      m_writer.join();
    }

   private:
    void Read() {
      std::vector<char> buffer(256 * 1024);
      for (;;) {
        const ssize_t got = recv(m_from, buffer.data(), buffer.size(), 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (got <= 0) {
          m_ended = true;
          m_ready.notify_all();
          return;
        }
        m_queue.push_back({Clock::now() + m_delay, std::string(buffer.data(), static_cast<size_t>(got))});
        m_ready.notify_all();
      }
    }
    void Write() {
      std::unique_lock<std::mutex> lock(m_mutex);
      for (;;) {
        m_ready.wait(lock, [this] { return m_done || m_ended || !m_queue.empty(); });
        if (m_done) return;
        if (m_queue.empty()) {
          shutdown(m_to, SHUT_WR);  // the sender's end reaches the other side, late too
          return;
        }
        const Clock::time_point due = m_queue.front().first;
        if (m_ready.wait_until(lock, due, [this] { return m_done; })) return;
        std::string bytes = std::move(m_queue.front().second);
        m_queue.pop_front();
        lock.unlock();
        size_t sent = 0;
        while (sent < bytes.size()) {
          const ssize_t count = send(m_to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
          if (count <= 0) {
            shutdown(m_from, SHUT_RDWR);
            return;
          }
          sent += static_cast<size_t>(count);
        }
        lock.lock();
      }
    }

    const int m_from;
    const int m_to;
    const std::chrono::milliseconds m_delay;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<Clock::time_point, std::string>> m_queue;  // guarded by m_mutex
    bool m_ended = false;  // guarded by m_mutex
    bool m_done = false;   // guarded by m_mutex
    std::thread m_reader;
    std::thread m_writer;
  };

  void Accept() {
    while (!m_stopping) {
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = Loopback(m_target);
      if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(server);
        continue;
      }
      m_sockets.push_back(client);
      m_sockets.push_back(server);
      m_pipes.push_back(std::make_unique<Pipe>(client, server, m_delay));
      m_pipes.push_back(std::make_unique<Pipe>(server, client, m_delay));
    }
  }

  const uint16_t m_target;
  const std::chrono::milliseconds m_delay;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_accepting;
  std::vector<std::unique_ptr<Pipe>> m_pipes;  // the accept thread's until it ended
  std::vector<int> m_sockets;                  // the same
};

}  // namespace Bench
