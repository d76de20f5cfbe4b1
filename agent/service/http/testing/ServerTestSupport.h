// Shared fixture of the server tests: a server on a free loopback port with a handler that
// answers by path, raw socket clients, a libcurl client, and a fresh folder for the log files.
#pragma once

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "agent/service/base/Log.h"
#include "agent/service/http/HttpServer.h"
#include "agent/service/http/testing/FreePort.h"
#include "core/System/Log/Log.h"
#include "core/System/Net/Socket.h"
#include "platform/Testing/TempFolder.h"

namespace Vedev::Testing {

// Holds handlers of "/slow" until the test opens it; counts those that arrived.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
  }
  // False when fewer than `count` handlers arrived within 5 s.
  bool WaitForEntered(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_entered >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  bool m_open = false;
};

// What the handler saw of the last request, and of all of them.
struct HandlerState {
  Gate gate;
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::set<uint32_t> ids;  // guarded by mutex
  uint16_t lastPeerPort = 0;
  ConnectionPeer lastConnection;
  void* lastContext = nullptr;
  std::string lastParamA;
};

inline constexpr char kSeventeen[] = "0123456789abcdefg";
inline constexpr size_t kBigBody = 8 << 20;

// Answers by path: /empty 200 without body, /seventeen a 17-byte body, /echo what it received,
// /decline nothing, /throw and /throw-int an exception, /odd-status 299, /slow after the gate
// opens, /big an 8 MiB body; any other path keeps the default 404.
inline bool AnswerByPath(HttpRequest& request, HttpServer::JobAnswer* answer) {
  auto* state = static_cast<HandlerState*>(request.GetContext());
  state->calls.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->ids.insert(request.GetId());
    state->lastPeerPort = ntohs(request.GetPeerAddress()->sin_port);
    state->lastConnection = request.GetConnectionPeer();
    state->lastContext = request.GetContext();
    state->lastParamA = request.GetParam("a");
  }
  const std::string path = request.GetPath();
  if (path == "/empty") {
    answer->status = 200;
  } else if (path == "/seventeen") {
    HttpServer::SetBody(answer, kSeventeen);
  } else if (path == "/echo") {
    const std::string text = std::to_string(request.GetMethod()) + " " + request.GetUri() + "\n" +
                             request.GetParamText() + request.GetHeaderText() + request.GetBody();
    HttpServer::SetBody(answer, text.c_str());
    answer->status = 201;
  } else if (path == "/decline") {
    return false;
  } else if (path == "/throw") {
    HttpServer::SetBody(answer, "half");
    throw std::runtime_error("resource broke");
  } else if (path == "/throw-int") {
    throw 7;
  } else if (path == "/odd-status") {
    answer->status = 299;
  } else if (path == "/slow") {
    state->gate.Enter();
    HttpServer::SetBody(answer, "slow");
  } else if (path == "/big") {
    answer->body.assign(kBigBody, 'b');
    answer->status = 200;
  }
  return true;
}

// A connected loopback client whose reads give up after 5 s; -1 when it cannot connect.
inline int ConnectClient(uint16_t port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendText(int fd, const std::string& text) {
  return Quillmar::Net::Write(fd, text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

// Everything the server sends until it closes; "<timeout>" or "<error>" is appended when the
// connection did not end with a close within the client's read limit.
inline std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      return text;
    } else if (errno != EINTR) {
      return text + (errno == EAGAIN ? "<timeout>" : "<error>");
    }
  }
}

// One request over a fresh connection: what came back until the server closed.
inline std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = ConnectClient(port);
  if (fd < 0) return "<refused>";
  SendText(fd, request);
  std::string answer = ReadToEnd(fd);
  close(fd);
  return answer;
}

struct CurlResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  long localPort = 0;
  std::string head;
  std::string body;
};

inline size_t CollectText(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One request by libcurl; a POST when `body` is given.
inline CurlResult CurlFetch(uint16_t port, const std::string& target, const char* body = nullptr) {
  CurlResult result;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Launcher/1.0");
  if (body != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectText);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.head);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectText);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl, CURLINFO_LOCAL_PORT, &result.localPort);
  curl_easy_cleanup(curl);
  return result;
}

// Each test gets a fresh log folder; Start runs a server on a free loopback port.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_temp.emplace("quillmar-httpserver");
    m_dir = m_temp->Path();
    Quillmar::Log::ResetForTesting();
    ResetLogStampForTesting();
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
  }
  void TearDown() override {
    m_server.reset();
    Quillmar::Log::ResetForTesting();
    ResetLogStampForTesting();
    m_temp.reset();
  }

  void Start(const HttpServer::Config& config = HttpServer::Config()) {
    m_server = std::make_unique<HttpServer>(config);
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
      const uint16_t port = FreePort();
      uint16_t bound = 0;
      if (m_server->Listen(&AnswerByPath, &m_state, true, port, port, &bound)) m_port = bound;
    }
    ASSERT_NE(m_port, 0);
  }

  // The text of the error log of this run.
  std::string ErrorLog() const {
    char name[kLogFileNameSize];
    MakeLogFileName(kLogErrors, name, sizeof name);
    std::ifstream in(m_dir + "/" + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string m_dir;
  std::optional<Quillmar::Testing::TempFolder> m_temp;  // holds m_dir
  HandlerState m_state;
  std::unique_ptr<HttpServer> m_server;
  uint16_t m_port = 0;
};

}  // namespace Vedev::Testing
