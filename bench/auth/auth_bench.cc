// The cost of admission on the local HTTP server, one loopback request at a time on a new
// connection (as the Launcher polls): a registration (GET /agent without a token: the peer's
// user and process looked up, a record and a token made), an admitted request (its token
// checked and the peer's user looked up), beside the reference: the same request to the same
// server whose handler routes without admission. All three answer through the same small router.
//
// Also the lookups alone on an open loopback connection (the user from the socket tables; the
// process from the descriptors), each with the machine's sockets as they are and with 500 more
// idle loopback connections, and the token comparison where two tokens differ in their first
// or their last byte (the same time either way).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/service/auth/Admission.h"
#include "agent/service/auth/ClientToken.h"
#include "agent/service/auth/PeerProcess.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/http/HttpRequest.h"
#include "agent/service/http/HttpServer.h"
#include "agent/service/http/testing/FreePort.h"
#include "agent/service/resources/Database.h"
#include "bench/QuietOutput.h"
#include "core/System/Log/Log.h"

namespace {

using Vedev::Testing::FreePort;

constexpr char kBody[] = "{\"state\":1004.000000}";

// The router of every variant: the answer of a small resource.
int32_t AnswerSmall(const Vedev::Request& request, Vedev::Response& response) {
  response.AppendBody(kBody, sizeof kBody - 1);
  response.status = 200;
  return 0;
}

// The reference handler: the same request records and router, no admission.
bool RouteWithoutAdmission(HttpRequest& request, Vedev::HttpServer::JobAnswer* answer) {
  Vedev::Response response;
  response.Init(&realloc);
  const std::string headers = request.GetHeaderText();
  const std::string params = request.GetParamText();
  Vedev::Request routed;
  routed.method = request.GetMethod();
  routed.path = request.GetPath();
  routed.parameterText = params.c_str();
  routed.headerText = headers.c_str();
  routed.body = request.GetBody();
  AnswerSmall(routed, response);
  Vedev::HttpServer::SetBody(answer, response.body);
  answer->status = response.status;
  response.Free();
  return true;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One request on a new connection; the whole answer.
std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  std::string answer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buffer[1024];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, got);
  }
  close(fd);
  return answer;
}

// Idle loopback connections that swell the socket tables.
class IdleConnections {
 public:
  explicit IdleConnections(int count) {
    if (count == 0) return;
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, count);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    for (int i = 0; i < count; ++i) {
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
      m_fds.push_back(client);
      m_fds.push_back(accept(m_listener, nullptr, nullptr));
    }
  }
  ~IdleConnections() {
    for (const int fd : m_fds) close(fd);
    if (m_listener >= 0) close(m_listener);
  }

 private:
  int m_listener = -1;
  std::vector<int> m_fds;
};

using Quiet = Bench::QuietOutput;

// The server with admission in front of the small router, and the database with the registry.
class AdmittingServer {
 public:
  AdmittingServer() {
    Vedev::DatabaseHooks hooks;
    hooks.makeProcessRegistry = &Vedev::MakeProcessRegistry;
    Vedev::Database::SetHooks(std::move(hooks));
    Vedev::Database::Open("/nonexistent/agent.db", false, false, false);
    m_config.reportStage = nullptr;
    m_config.route = &AnswerSmall;
    for (int attempt = 0; attempt < 5 && m_config.port == 0; ++attempt) {
      const uint16_t port = FreePort();
      m_server.Listen(&Vedev::HandleHttpRequest, &m_config, true, port, port, &m_config.port);
    }
  }
  ~AdmittingServer() {
    m_server.Shutdown();
    Vedev::Database::ResetForTesting();
  }
  uint16_t Port() const { return m_config.port; }
  std::string Request(const std::string& path, const std::string& extra = "") const {
    return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(Port()) + "\r\n" +
           extra + "\r\n";
  }

 private:
  Vedev::AdmissionConfig m_config;
  Vedev::HttpServer m_server;
};

bool IsOk(const std::string& answer) {
  return answer.compare(0, 17, "HTTP/1.0 200 OK\r\n") == 0;
}

void BM_Registration(benchmark::State& state) {
  IdleConnections idle(static_cast<int>(state.range(0)));
  Quiet quiet;
  AdmittingServer server;
  const std::string request = server.Request("/agent");
  for (auto _ : state) {
    if (!IsOk(Exchange(server.Port(), request))) {
      state.SkipWithError("registration refused");
      break;
    }
  }
}
BENCHMARK(BM_Registration)->Arg(0)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AdmittedRequest(benchmark::State& state) {
  IdleConnections idle(static_cast<int>(state.range(0)));
  Quiet quiet;
  AdmittingServer server;
  const std::string registered = Exchange(server.Port(), server.Request("/agent"));
  const size_t at = registered.find("Authorization");  // not in the small router's answer
  Vedev::RegistryRef registry = Vedev::FindProcessRegistry();
  const std::vector<Vedev::ProcessRegistry::Record> records =
      registry.registry->RecordsForTesting();
  if (!IsOk(registered) || at != std::string::npos || records.empty()) {
    state.SkipWithError("no registration");
    return;
  }
  const std::string request = server.Request(
      "/status", "Authorization: " + Vedev::ClientTokenText(records.front().token) + "\r\n");
  for (auto _ : state) {
    if (!IsOk(Exchange(server.Port(), request))) {
      state.SkipWithError("request refused");
      break;
    }
  }
}
BENCHMARK(BM_AdmittedRequest)->Arg(0)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainLoopbackRequest(benchmark::State& state) {
  IdleConnections idle(static_cast<int>(state.range(0)));
  Quiet quiet;
  Vedev::HttpServer server;
  uint16_t port = 0;
  for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
    const uint16_t free = FreePort();
    server.Listen(&RouteWithoutAdmission, nullptr, true, free, free, &port);
  }
  const std::string request =
      "GET /status HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  for (auto _ : state) {
    if (!IsOk(Exchange(port, request))) {
      state.SkipWithError("no answer");
      break;
    }
  }
  server.Shutdown();
}
BENCHMARK(BM_PlainLoopbackRequest)->Arg(0)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

// An open loopback connection of this process, as a server sees it.
class OpenConnection {
 public:
  OpenConnection() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 1);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    m_client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    size = sizeof m_peer;
    m_accepted = accept(m_listener, reinterpret_cast<sockaddr*>(&m_peer), &size);
  }
  ~OpenConnection() {
    close(m_client);
    close(m_accepted);
    close(m_listener);
  }
  Vedev::Peer Peer() const { return Vedev::Peer::Tcp(m_peer, m_port); }

 private:
  int m_listener = -1;
  int m_client = -1;
  int m_accepted = -1;
  uint16_t m_port = 0;
  sockaddr_in m_peer{};
};

void BM_PeerUserLookup(benchmark::State& state) {
  IdleConnections idle(static_cast<int>(state.range(0)));
  OpenConnection connection;
  for (auto _ : state) {
    Vedev::Peer peer = connection.Peer();
    if (!Vedev::Util::IdentifyPeerUser(peer)) {
      state.SkipWithError("not found");
      break;
    }
  }
}
BENCHMARK(BM_PeerUserLookup)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_PeerProcessLookup(benchmark::State& state) {
  IdleConnections idle(static_cast<int>(state.range(0)));
  OpenConnection connection;
  Vedev::Peer peer = connection.Peer();
  if (!Vedev::Util::IdentifyPeerUser(peer)) {
    state.SkipWithError("not found");
    return;
  }
  for (auto _ : state) {
    if (Vedev::Util::FindPeerPid(peer) != getpid()) {
      state.SkipWithError("not found");
      break;
    }
  }
}
BENCHMARK(BM_PeerProcessLookup)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_EqualTokens(benchmark::State& state) {
  Vedev::ClientToken a;
  Vedev::NewClientToken(a);
  Vedev::ClientToken b = a;
  b.bytes[state.range(0)] ^= 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(Vedev::EqualTokens(a, b));
  }
  state.SetLabel(state.range(0) == 0 ? "differ in the first byte" : "differ in the last byte");
}
BENCHMARK(BM_EqualTokens)->Arg(0)->Arg(15);

}  // namespace
