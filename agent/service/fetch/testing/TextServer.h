// An HTTP server for tests of text downloads, an independent peer (cpp-httplib): it answers GET of
// any path set with Serve with that text (404 for others) and counts the requests per path. A
// held path takes its requests and answers them only once released (a server that is slow to
// answer). Threads: the server's own; the texts and counts are guarded by a mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/Testing/LoopbackServer.h"

namespace Vedev::Testing {

class TextServer {
 public:
  TextServer() : m_server([this](httplib::Server& server) { Routes(server); }) {}
  ~TextServer() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held.clear();
    }
    m_changed.notify_all();
    m_server.Stop();
  }
  TextServer(const TextServer&) = delete;
  TextServer& operator=(const TextServer&) = delete;

  void Serve(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts[path] = text;
  }
  void Hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.insert(path);
  }
  void Release(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held.erase(path);
    }
    m_changed.notify_all();
  }
  // Waits, at most `limit`, until `count` requests of `path` have arrived.
  bool WaitForRequests(const std::string& path, int count,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_requests[path] >= count; });
  }
  int Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests[path];
  }
  std::string URL(const std::string& path) const { return m_server.URL(path); }

 private:
  void Routes(httplib::Server& server) {
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_requests[request.path];
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_held.count(request.path) == 0; });
      auto it = m_texts.find(request.path);
      if (it == m_texts.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "text/xml");
    });
    // A post is counted under its path and answered with its body after "posted: ".
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_requests[request.path];
      m_changed.notify_all();
      if (m_texts.count(request.path) == 0) {
        response.status = 404;
        return;
      }
      response.set_content("posted: " + request.body, "text/plain");
    });
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, std::string> m_texts;  // guarded by m_mutex
  std::map<std::string, int> m_requests;       // guarded by m_mutex
  std::set<std::string> m_held;                // guarded by m_mutex
  // Last: it starts serving once the members above exist and stops before they go.
  Quillmar::Testing::LoopbackServer m_server;
};

}  // namespace Vedev::Testing
