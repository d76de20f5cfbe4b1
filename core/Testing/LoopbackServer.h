// The one test HTTP server (library `quillmar_testing_loopback_server`): a cpp-httplib server for
// tests of any floor that need an independent HTTP peer. It listens on 127.0.0.1 on a free port
// and serves on its own thread from construction until Stop, by default one request per
// connection (a kept-alive connection holds Stop until its idle time-out, a second here).
// Servers that must break HTTP on purpose (lie, stall, cut a reply) stay raw sockets of their own.
//
// The owner sets the routes in the constructor's callback, before the server listens. Handlers
// that block must be released by the owner before Stop, which waits for them.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace Quillmar::Testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                          size_t requestsPerConnection = 1) {
    m_server.set_keep_alive_max_count(requestsPerConnection);
    if (requestsPerConnection > 1) m_server.set_keep_alive_timeout(1);
    routes(m_server);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() before the accept loop runs would be lost.
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Stops listening and waits for the handlers; a second call does nothing.
  void Stop() {
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
  }

  int Port() const { return m_port; }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  httplib::Server m_server;
  int m_port = -1;
  std::thread m_thread;
};

}  // namespace Quillmar::Testing
