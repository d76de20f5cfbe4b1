// A maker's server that lies, for the program tests: an HTTP server on 127.0.0.1 written on bare
// sockets, so that it can send what no real server would (a body that never ends, half a body,
// no answer at all, the wrong bytes). Each request's head is read, then the route whose path
// prefix it starts with answers it on the connection as it likes; a path without a route is
// closed unanswered.
//
//   LyingServer server;
//   server.Route("/endless", [](LyingServer::Exchange& exchange) {
//     exchange.Send("HTTP/1.1 200 OK\r\n\r\n");
//     while (exchange.Send(std::string(65536, '{'))) {}
//   });
//   ... server.Url("/endless/doc.json") ...
//
// Threads: one accepting thread and one thread per connection; routes are set before the
// first request. The destructor ends every connection (a route blocked in Send returns false)
// and joins the threads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Vedev::Testing {

class LyingServer {
 public:
  // One request and its connection.
  class Exchange {
   public:
    Exchange(int socket, std::string head, const std::atomic<bool>& stop)
        : m_socket(socket), m_head(std::move(head)), m_stop(stop) {}
    // The request line and headers, as sent.
    const std::string& Head() const { return m_head; }
    // The request's path (the target without its query).
    std::string Path() const {
      const size_t start = m_head.find(' ') + 1;
      const size_t end = m_head.find_first_of(" ?", start);
      return m_head.substr(start, end - start);
    }
    // The first and last byte of a "Range: bytes=<first>-<last>" header; false without one.
    bool Range(uint64_t* first, uint64_t* last) const {
      const size_t at = m_head.find("\r\nRange: bytes=");
      if (at == std::string::npos) return false;
      const char* text = m_head.c_str() + at + 15;
      char* end = nullptr;
      *first = std::strtoull(text, &end, 10);
      if (end == nullptr || *end != '-') return false;
      *last = std::strtoull(end + 1, nullptr, 10);
      return true;
    }
    // Sends all of `bytes`; false once the peer is gone or the server stops.
    bool Send(const std::string& bytes) {
      size_t sent = 0;
      while (sent < bytes.size()) {
        if (m_stop.load()) return false;
        pollfd entry{m_socket, POLLOUT, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        const ssize_t count =
            send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
      }
      return true;
    }
    // Holds the connection open, sending nothing, until the server stops or the peer closes.
    void Hold() {
      while (!m_stop.load()) {
        pollfd entry{m_socket, POLLIN, 0};
        if (poll(&entry, 1, 100) > 0) {
          char byte;
          if (recv(m_socket, &byte, 1, 0) <= 0) return;
        }
      }
    }

   private:
    int m_socket;
    std::string m_head;
    const std::atomic<bool>& m_stop;
  };
  using Answer = std::function<void(Exchange& exchange)>;

  LyingServer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_port = ntohs(address.sin_port);
    m_accepting = std::thread([this] { AcceptLoop(); });
  }
  ~LyingServer() {
    m_stop = true;
    if (m_listener >= 0) shutdown(m_listener, SHUT_RDWR);
    if (m_accepting.joinable()) m_accepting.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      connections.swap(m_connections);
    }
    for (std::thread& connection : connections) connection.join();
    if (m_listener >= 0) close(m_listener);
  }
  LyingServer(const LyingServer&) = delete;
  LyingServer& operator=(const LyingServer&) = delete;

  void Route(const std::string& prefix, Answer answer) { m_routes[prefix] = std::move(answer); }
  uint16_t Port() const { return m_port; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // The requests whose path starts with `prefix` so far.
  int Requests(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const std::string& path : m_paths) count += path.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

 private:
  void AcceptLoop() {
    while (!m_stop.load()) {
      const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (m_stop.load()) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connections.emplace_back([this, client] { Serve(client); });
    }
  }
  void Serve(int client) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !m_stop.load()) {
      pollfd entry{client, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = recv(client, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      head.append(buffer, static_cast<size_t>(count));
    }
    Exchange exchange(client, head, m_stop);
    const std::string path = head.find(' ') != std::string::npos ? exchange.Path() : "";
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_paths.push_back(path);
    }
    // The longest prefix that matches.
    const Answer* answer = nullptr;
    size_t best = 0;
    for (const auto& [prefix, route] : m_routes) {
      if (path.rfind(prefix, 0) == 0 && prefix.size() >= best) {
        answer = &route;
        best = prefix.size();
      }
    }
    if (answer != nullptr && !m_stop.load()) (*answer)(exchange);
    close(client);
  }

  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::map<std::string, Answer> m_routes;
  std::thread m_accepting;
  mutable std::mutex m_mutex;
  std::vector<std::thread> m_connections;  // guarded by m_mutex
  std::vector<std::string> m_paths;        // guarded by m_mutex
};

}  // namespace Vedev::Testing
