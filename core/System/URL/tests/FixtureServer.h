// An HTTP server for the client's tests, built on the loopback test server (cpp-httplib) so that
// the client is checked against an independent peer. It listens on 127.0.0.1 on a free port and
// serves:
//   /data/N          N bytes of the pattern byte i = i mod 251 (Range requests answer 206)
//   /status/N        status N with a short body
//   /echo            any method: 200 "ok"; the request is recorded
//   /lastmod         200 with "Last-Modified" and "Content-Length"
//   /chunked         200 with a chunked body and no "Content-Length"
//   /huge            200 declaring 5 GiB (meant for HEAD)
//   /cut             "Content-Length: 1000", 500 bytes, then the connection closes
//   /cut-chunked     a chunked body that stops after one chunk
//   /hang            nothing until the server stops (a server that never answers)
//   /delay/MS        200 "late" after MS milliseconds
//   /redirect?to=U   302 to U
//   /blocks/N        N blocks of 1024 bytes, sent one by one
//   /trickle/N/MS    N bytes, one every MS milliseconds (a server that never quite stops)
// Every request is recorded (method, path, headers, body). Threads: httplib's own; the record
// is guarded by a mutex.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Testing/LoopbackServer.h"

namespace Quillmar::URL::Testing {

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;

  bool Has(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline std::string PatternBytes(uint64_t offset, size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((offset + i) % 251);
  return out;
}

class FixtureServer {
 public:
  // kSilent takes every request and answers none until the server stops.
  enum class Mode { kNormal, kSilent };

  explicit FixtureServer(Mode mode = Mode::kNormal)
      : m_mode(mode), m_server([this](httplib::Server& server) { Routes(server); }) {}
  ~FixtureServer() { Stop(); }
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_released.notify_all();
    m_server.Stop();
  }

  int Port() const { return m_server.Port(); }
  std::string Base() const { return m_server.URL(""); }
  std::string URL(const std::string& path) const { return Base() + path; }

  std::vector<SeenRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  SeenRequest Last() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.empty() ? SeenRequest{} : m_requests.back();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
  }
  // Requests that reached the server, answered or not.
  size_t Arrived() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrived;
  }

 private:
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back({req.method, req.path, req.headers, req.body});
  }

  void Routes(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_arrived;
      if (m_mode == Mode::kNormal) return httplib::Server::HandlerResponse::Unhandled;
      m_released.wait(lock, [this] { return m_stopping; });
      res.status = 503;
      return httplib::Server::HandlerResponse::Handled;
    });
    // After the handler, so that the body has been read; before the answer goes out.
    server.set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response&) { Record(req); });
    server.Get(R"(/data/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      uint64_t size = std::stoull(req.matches[1]);
      res.set_content_provider(size, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 size_t n = std::min<size_t>(length, 1 << 20);
                                 std::string block = PatternBytes(offset, n);
                                 return sink.write(block.data(), block.size());
                               });
    });
    auto status = [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status != 304) res.set_content("status body", "text/plain");
    };
    server.Get(R"(/status/(\d+))", status);
    server.Post(R"(/status/(\d+))", status);
    auto echo = [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    };
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Delete("/echo", echo);
    server.Patch("/echo", echo);
    server.Options("/echo", echo);
    server.Get("/lastmod", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT");
      res.set_content("0123456789", "text/plain");
    });
    server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 30) {
          sink.done();
          return true;
        }
        return sink.write("0123456789", 10);
      });
    });
    server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(uint64_t{5} << 30, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink&) { return false; });
    });
    server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= 500) return false;
                                 std::string half = PatternBytes(0, 500);
                                 return sink.write(half.data(), half.size());
                               });
    });
    server.Get("/cut-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset > 0) return false;
        return sink.write("first chunk", 11);
      });
    });
    server.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_released.wait(lock, [this] { return m_stopping; });
      res.status = 503;
    });
    server.Get(R"(/delay/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_released.wait_for(lock, std::chrono::milliseconds(std::stoi(req.matches[1])),
                          [this] { return m_stopping; });
      res.set_content("late", "text/plain");
    });
    auto redirect = [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("to"), 302);
    };
    server.Get("/redirect", redirect);
    server.Post("/redirect", redirect);
    server.Get(R"(/blocks/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      size_t blocks = std::stoul(req.matches[1]);
      res.set_content_provider(blocks * 1024, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::string block = PatternBytes(offset, 1024);
                                 return sink.write(block.data(), block.size());
                               });
    });
    Trickle(server);
  }

  void Trickle(httplib::Server& server) {
    server.Get(R"(/trickle/(\d+)/(\d+))", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
      const size_t count = std::stoul(req.matches[1]);
      const auto every = std::chrono::milliseconds(std::stoi(req.matches[2]));
      res.set_content_provider(count, "application/octet-stream",
                               [this, every](size_t, size_t, httplib::DataSink& sink) {
                                 std::unique_lock<std::mutex> lock(m_mutex);
                                 if (m_released.wait_for(lock, every, [this] { return m_stopping; }))
                                   return false;
                                 lock.unlock();
                                 return sink.write("t", 1);
                               });
    });
  }

  const Mode m_mode;
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_stopping = false;              // guarded by m_mutex
  size_t m_arrived = 0;                 // guarded by m_mutex
  std::vector<SeenRequest> m_requests;  // guarded by m_mutex
  // Last: it stops, and waits for its handlers, before the members they use go.
  Quillmar::Testing::LoopbackServer m_server;
};

}  // namespace Quillmar::URL::Testing
