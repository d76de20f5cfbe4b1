// Loopback servers for the statistics and tracker tests (cpp-httplib, independent HTTP peers).
//
// ReportServer records every PUT (path, headers, body) and answers with a chosen status, or holds
// the answer until released. TrackerServer answers announces with a chosen status and bencoded
// body and records each announce's query.
#pragma once

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Testing/LoopbackServer.h"

namespace Shared::BitTorrent::Testing {

struct RecordedRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // by lower-case name
  std::string body;
};

class ReportServer {
 public:
  ReportServer() : m_server([this](httplib::Server& server) { Routes(server); }) {}
  ~ReportServer() {
    Release();
    m_server.Stop();
  }

  void SetStatus(int status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held = false;
    }
    m_changed.notify_all();
  }
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
  }
  std::vector<RecordedRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }

 private:
  void Routes(httplib::Server& server) {
    server.Put(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock<std::mutex> lock(m_mutex);
      RecordedRequest recorded{request.path, {}, request.body};
      for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        recorded.headers[lower] = value;
      }
      m_requests.push_back(std::move(recorded));
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return !m_held; });
      response.status = m_status;
    });
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<RecordedRequest> m_requests;  // guarded by m_mutex
  int m_status = 200;                       // guarded by m_mutex
  bool m_held = false;                      // guarded by m_mutex
  Quillmar::Testing::LoopbackServer m_server;
};

class TrackerServer {
 public:
  TrackerServer() : m_server([this](httplib::Server& server) { Routes(server); }) {}
  ~TrackerServer() { m_server.Stop(); }

  // The answer to every later announce.
  void Answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_body = body;
  }
  // A reply that names one peer.
  static std::string PeersReply(int port) {
    return "d8:intervali1800e5:peersld2:ip9:127.0.0.14:porti" + std::to_string(port) + "eeee";
  }
  static std::string FailureReply(const std::string& reason) {
    return "d14:failure reason" + std::to_string(reason.size()) + ":" + reason + "e";
  }
  std::vector<std::string> Queries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
  }
  bool WaitForAnnounces(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_queries.size() >= count; });
  }
  std::string URL() const { return m_server.URL("/announce"); }

 private:
  void Routes(httplib::Server& server) {
    server.Get("/announce", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queries.push_back(request.target);
      m_changed.notify_all();
      response.status = m_status;
      response.set_content(m_body, "text/plain");
    });
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_queries;  // each announce's path and query; guarded by m_mutex
  int m_status = 200;                  // guarded by m_mutex
  std::string m_body = "d8:intervali1800e5:peerslee";  // guarded by m_mutex
  Quillmar::Testing::LoopbackServer m_server;
};

}  // namespace Shared::BitTorrent::Testing
