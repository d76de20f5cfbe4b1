// A cpp-httplib server on 127.0.0.1 that plays the Vedev's side of the local interface for the
// agent access tests: it answers each method and path as the test sets it (a sequence of answers,
// the last repeated), records every request, registers clients at GET /agent with a token, can
// refuse requests without the current token (401) and delay answers. HangUpPeer closes every
// connection without an answer.
//
// Threads: httplib's own; the routes and the record are guarded by one mutex.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/System/Net/testing/RefusingPort.h"
#include "core/Testing/LoopbackServer.h"
#include "shared/Testing/RecordingServer.h"

namespace Corvane::Testing {

using Shared::Testing::SeenRequest;

struct Answer {
  int status = 200;
  std::string body;
  int delayMs = 0;
  std::string location;  // a "Location" header

  static Answer With(int status, std::string body, int delayMs = 0, std::string location = "") {
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.delayMs = delayMs;
    answer.location = std::move(location);
    return answer;
  }
  static Answer Json(std::string text) {
    Answer answer;
    answer.body = std::move(text);
    return answer;
  }
  static Answer Status(int status) {
    Answer answer;
    answer.status = status;
    return answer;
  }
};

class FakeVedev {
 public:
  FakeVedev()
      : m_server([this](httplib::Server& server) {
          auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Serve(request, response);
          };
          server.Get(".*", handler);
          server.Post(".*", handler);
          server.Delete(".*", handler);
        }) {}
  ~FakeVedev() { m_server.Stop(); }
  FakeVedev(const FakeVedev&) = delete;
  FakeVedev& operator=(const FakeVedev&) = delete;

  int Port() const { return m_server.Port(); }

  // Answers for one method and path, in turn; the last one repeats.
  void Set(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[method + " " + path] = std::move(answers);
  }
  void Set(const std::string& method, const std::string& path, Answer answer) {
    Set(method, path, std::vector<Answer>{std::move(answer)});
  }

  // With this set, every request but GET /agent needs "Authorization: <current token>".
  void RequireToken(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requireToken = on;
  }
  // Forgets the registered client, as a restarted Vedev would: the next GET /agent hands out a
  // new token.
  void ForgetClients() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
  }
  std::string CurrentToken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return TokenLocked();
  }
  // The answer of GET /agent when no route replaces it: pid, version, type and the token.
  void SetAgentType(std::string type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = std::move(type);
  }

  std::vector<SeenRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  // The recorded requests other than GET /agent.
  std::vector<SeenRequest> RequestsBesideRegistration() {
    std::vector<SeenRequest> kept;
    for (SeenRequest& request : Requests()) {
      if (!(request.method == "GET" && request.path == "/agent")) kept.push_back(request);
    }
    return kept;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
  }

 private:
  std::string TokenLocked() const {
    char token[33];
    snprintf(token, sizeof token, "00112233445566778899AABBCCDD%04X", m_generation & 0xFFFF);
    return token;
  }

  void Serve(const httplib::Request& request, httplib::Response& response) {
    Answer answer;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back({request.method, request.path, request.headers, request.body});
      const bool registration = request.method == "GET" && request.path == "/agent";
      if (m_requireToken && !registration &&
          request.get_header_value("Authorization") != TokenLocked()) {
        response.status = 401;
        return;
      }
      auto found = m_routes.find(request.method + " " + request.path);
      if (found != m_routes.end() && !found->second.empty()) {
        answer = found->second.front();
        if (found->second.size() > 1) found->second.erase(found->second.begin());
      } else if (registration) {
        answer = Answer::Json("{\n\t\"pid\" : 4321.000000,\n\t\"version\" : \"1.0.0.7\",\n\t"
                              "\"type\" : \"" + m_type + "\",\n\t\"authorization\" : \"" +
                              TokenLocked() + "\"\n}");
      } else {
        answer = Answer::Status(404);
      }
    }
    if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    response.status = answer.status;
    if (!answer.location.empty()) response.set_header("Location", answer.location);
    if (!answer.body.empty()) response.set_content(answer.body, "application/json");
  }

  std::mutex m_mutex;
  std::map<std::string, std::vector<Answer>> m_routes;  // guarded by m_mutex
  std::vector<SeenRequest> m_requests;                  // guarded by m_mutex
  bool m_requireToken = false;                          // guarded by m_mutex
  uint32_t m_generation = 1;                            // guarded by m_mutex
  std::string m_type = "retail";                        // guarded by m_mutex
  // Last: it stops (and its handlers end) before the members they use go.
  Quillmar::Testing::LoopbackServer m_server;
};

// A socket bound to a free port of 127.0.0.1; the port goes to `port`.
inline int BindLoopback(int* port) {
  const int bound = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return bound;
}

// A peer that accepts connections on 127.0.0.1 and closes each one at once, without an answer.
class HangUpPeer {
 public:
  HangUpPeer() {
    m_socket = BindLoopback(&m_port);
    listen(m_socket, 8);
    m_thread = std::thread([this] {
      for (;;) {
        const int connection = accept(m_socket, nullptr, nullptr);
        if (connection < 0) return;
        char buffer[4096];
        (void)!recv(connection, buffer, sizeof buffer, 0);
        close(connection);
      }
    });
  }
  ~HangUpPeer() {
    shutdown(m_socket, SHUT_RDWR);
    close(m_socket);
    m_thread.join();
  }
  int Port() const { return m_port; }

 private:
  int m_socket = -1;
  int m_port = 0;
  std::thread m_thread;
};

// A port on 127.0.0.1 that refuses every connection while the object lives.
using Quillmar::Net::Testing::RefusingPort;

}  // namespace Corvane::Testing
