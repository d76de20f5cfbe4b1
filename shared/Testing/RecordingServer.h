// An HTTP server for the tests, built on cpp-httplib (LoopbackServer) so that our client code
// meets an independent peer on 127.0.0.1. Each path answers as its route says (every method
// alike, unless a route is set for one method) and may fail a given number of times first, or
// never answer; Hold keeps every answer back until Release. Every request is recorded (method,
// path, headers, body).
//
// Threads: httplib's own; routes and the record are guarded by one mutex.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Testing/LoopbackServer.h"

namespace Shared::Testing {

struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Route {
  int status = 200;
  std::string body;
  std::string contentType = "text/xml";
  int failFirst = 0;  // this many requests get failStatus first
  int failStatus = 500;
  bool neverAnswer = false;  // hold every request until the server stops

  static Route Body(std::string text, int failFirst = 0) {
    Route route;
    route.body = std::move(text);
    route.failFirst = failFirst;
    return route;
  }
  static Route Status(int status) {
    Route route;
    route.status = status;
    return route;
  }
  static Route Answer(int status, std::string text, int failFirst = 0) {
    Route route = Body(std::move(text), failFirst);
    route.status = status;
    return route;
  }
  static Route Silent() {
    Route route;
    route.neverAnswer = true;
    return route;
  }
};

class RecordingServer {
 public:
  RecordingServer()
      : m_server([this](httplib::Server& server) {
          auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Serve(request, response);
          };
          server.Get(".*", handler);
          server.Post(".*", handler);
          server.Put(".*", handler);
          server.Patch(".*", handler);
          server.Delete(".*", handler);
        }) {}
  ~RecordingServer() { Stop(); }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  // Releases the requests held by silent routes and by Hold, then stops the server.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_released.notify_all();
    m_server.Stop();
  }

  // The route of a path for every method, or (SetFor) for one method ("GET", "DELETE", ...),
  // which comes first.
  void Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(route);
  }
  void SetFor(const std::string& method, const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[method + " " + path] = std::move(route);
  }

  // Requests are recorded at once but answered only after Release (or Stop).
  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_holding = false;
    }
    m_released.notify_all();
  }

  std::string URL(const std::string& path) const { return m_server.URL(path); }
  int Port() const { return m_server.Port(); }

  std::vector<SeenRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
  }
  // Waits (in real time, at most 10 s) until `count` requests have arrived.
  bool AwaitCount(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_requests.size() >= count; });
  }

 private:
  void Serve(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back({request.method, request.path, request.headers, request.body});
    m_arrived.notify_all();
    m_released.wait(lock, [this] { return !m_holding || m_stopping; });
    auto found = m_routes.find(request.method + " " + request.path);
    if (found == m_routes.end()) found = m_routes.find(request.path);
    if (found == m_routes.end()) {
      response.status = 404;
      return;
    }
    Route& route = found->second;
    if (route.neverAnswer) {
      m_released.wait(lock, [this] { return m_stopping; });
      response.status = 503;
      return;
    }
    if (route.failFirst > 0) {
      --route.failFirst;
      response.status = route.failStatus;
      response.set_content("failed", "text/plain");
      return;
    }
    response.status = route.status;
    if (!route.body.empty()) response.set_content(route.body, route.contentType);
  }

  std::mutex m_mutex;
  std::condition_variable m_released;
  std::condition_variable m_arrived;
  bool m_stopping = false;                // guarded by m_mutex
  bool m_holding = false;                 // guarded by m_mutex
  std::map<std::string, Route> m_routes;  // guarded by m_mutex
  std::vector<SeenRequest> m_requests;    // guarded by m_mutex
  // Last: it stops (and its handlers end) before the members they use go.
  Quillmar::Testing::LoopbackServer m_server;
};

}  // namespace Shared::Testing
