// A direct HTTP server on 127.0.0.1 for the direct web seed tests: cpp-httplib answering range
// requests for files by path, as a test scripts it.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Testing/LoopbackServer.h"

namespace Shared::BitTorrent::Testing {

// A direct HTTP server: files by path, answered by a scripted kind. Every request is kept as
// "<target> <range>", the target as the request line gave it, and the client port it came from.
// By default a connection carries one request; `requestsPerConnection` keeps them alive.
class DirectServer {
 public:
  enum class Kind { kRanges, kWhole, kBackwardsRange, kRedirect, kUnavailable };

  explicit DirectServer(size_t requestsPerConnection = 1)
      : m_server([this](httplib::Server& server) { Routes(server); }, requestsPerConnection) {}
  ~DirectServer() { m_server.Stop(); }

  void Serve(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = content;
  }
  void Answer(Kind kind, std::string location = {}) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kind = kind;
    m_location = std::move(location);
  }
  // Serves `path` with the byte at `offset` flipped.
  void Damage(const std::string& path, size_t offset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path][offset] = static_cast<char>(~m_files[path][offset]);
  }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  // The connections the requests came on (each has a client port of its own).
  size_t Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clientPorts.size();
  }
  std::string URL(const std::string& path) const { return m_server.URL(path); }
  int Port() const { return m_server.Port(); }

 private:
  void Routes(httplib::Server& server) {
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard<std::mutex> lock(m_mutex);
      const std::string range = request.get_header_value("Range");
      // The answers below are the server's own: cpp-httplib is kept from cutting them again.
      const_cast<httplib::Request&>(request).ranges.clear();
      m_requests.push_back(request.target + " " + range);
      m_clientPorts.insert(request.remote_port);
      // Through a proxy the target is the whole URL: the path follows the host.
      std::string path = request.path;
      if (path.compare(0, 7, "http://") == 0) path = path.substr(path.find('/', 7));
      switch (m_kind) {
        case Kind::kRedirect:
          response.status = 302;
          if (!m_location.empty()) response.set_header("Location", m_location);
          return;
        case Kind::kUnavailable:
          response.status = 503;
          response.set_header("Retry-After", "20");
          return;
        default:
          break;
      }
      const auto file = m_files.find(path);
      if (file == m_files.end()) {
        response.status = 404;
        return;
      }
      const std::string& content = file->second;
      long long first = 0;
      long long last = 0;
      if (m_kind == Kind::kWhole ||
          std::sscanf(range.c_str(), "bytes=%lld-%lld", &first, &last) != 2) {
        response.status = 200;
        response.set_content(content, "application/octet-stream");
        return;
      }
      response.status = 206;
      const std::string shown = m_kind == Kind::kBackwardsRange
                                    ? "bytes 10-5/" + std::to_string(content.size())
                                    : "bytes " + std::to_string(first) + "-" +
                                          std::to_string(last) + "/" +
                                          std::to_string(content.size());
      response.set_header("Content-Range", shown);
      response.set_content(content.substr(static_cast<size_t>(first),
                                          static_cast<size_t>(last - first + 1)),
                           "application/octet-stream");
    });
  }

  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_files;  // guarded by m_mutex
  Kind m_kind = Kind::kRanges;                 // guarded by m_mutex
  std::string m_location;                      // guarded by m_mutex
  std::vector<std::string> m_requests;         // guarded by m_mutex
  std::set<int> m_clientPorts;                 // guarded by m_mutex
  Quillmar::Testing::LoopbackServer m_server;
};

}  // namespace Shared::BitTorrent::Testing
