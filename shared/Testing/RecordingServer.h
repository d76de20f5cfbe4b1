// An HTTP server for the tests of the shared services, built on cpp-httplib (LoopbackServer) so
// that our client code meets an independent peer on 127.0.0.1. Each path answers as
// its route says (GET and POST alike) and may fail a given number of times first, or never
// answer. Every request is recorded (method, path, headers, body).
//
// Threads: httplib's own; routes and the record are guarded by one mutex.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/System/URL/tests/LoopbackServer.h"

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
  int failFirst = 0;        // this many requests get failStatus first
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
        }) {}
  ~RecordingServer() { Stop(); }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  // Releases the requests held by silent routes, then stops the server.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_released.notify_all();
    m_server.Stop();
  }

  void Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(route);
  }

  std::string URL(const std::string& path) const { return m_server.URL(path); }

  std::vector<SeenRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  void Serve(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back({request.method, request.path, request.headers, request.body});
    auto found = m_routes.find(request.path);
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
  bool m_stopping = false;                // guarded by m_mutex
  std::map<std::string, Route> m_routes;  // guarded by m_mutex
  std::vector<SeenRequest> m_requests;    // guarded by m_mutex
  // Last: it stops (and its handlers end) before the members they use go.
  Quillmar::URL::Testing::LoopbackServer m_server;
};

}  // namespace Shared::Testing
