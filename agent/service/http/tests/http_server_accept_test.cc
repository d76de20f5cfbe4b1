// The server's accept path: the connection filter that judges a client before any of its bytes
// is read, each peer's share of the workers, the head's own deadline, and the workers added
// while others are held up.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "agent/service/http/testing/ServerTestSupport.h"
#include "core/Testing/WaitUntil.h"

namespace Vedev::Testing {
namespace {

using Quillmar::Testing::WaitUntil;

// What the filter answers for a client, by the client's port: refused, or its peer key. The
// filter marks what it admits as found on this machine for user 4321.
struct Verdicts {
  std::mutex mutex;
  std::map<uint16_t, uint64_t> keys;  // client port -> key; kRefuse: refused
  std::atomic<int> asked{0};
};
constexpr uint64_t kRefuse = ~uint64_t{0};
constexpr uint32_t kFilterUser = 4321;
Verdicts g_verdicts;

bool FilterByPort(const sockaddr_in& client, uint16_t, void*, HttpServer::ConnectionCheck* check) {
  g_verdicts.asked.fetch_add(1);
  std::lock_guard<std::mutex> lock(g_verdicts.mutex);
  const auto found = g_verdicts.keys.find(ntohs(client.sin_port));
  const uint64_t key = found != g_verdicts.keys.end() ? found->second : 1;
  if (key == kRefuse) return false;
  check->peerKey = key;
  check->peer.userKnown = true;
  check->peer.uid = kFilterUser;
  return true;
}

// A client socket bound to a port of its own, whose verdict is set before it connects.
int ClientWith(uint16_t serverPort, uint64_t key) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    close(fd);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_verdicts.mutex);
    g_verdicts.keys[ntohs(local.sin_port)] = key;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(serverPort);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request of a client with that verdict: what came back until the server closed.
std::string ExchangeAs(uint16_t port, uint64_t key, const std::string& request) {
  const int fd = ClientWith(port, key);
  if (fd < 0) return "<refused>";
  SendText(fd, request);
  std::string answer = ReadToEnd(fd);
  close(fd);
  return answer;
}

const std::string kSeventeenAnswer =
    "HTTP/1.0 200 OK\r\nContent-Length: 17\r\n\r\n" + std::string(kSeventeen);
const std::string kBusyAnswer = "HTTP/1.0 408 Request Timeout\r\n\r\n";

class HttpServerAcceptTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    std::lock_guard<std::mutex> lock(g_verdicts.mutex);
    g_verdicts.keys.clear();
    g_verdicts.asked = 0;
  }
  static HttpServer::Config Filtered(int32_t workers, int32_t maximum, int32_t perPeer) {
    HttpServer::Config config;
    config.workers = workers;
    config.maxConnections = maximum;
    config.maxConnectionsPerPeer = perPeer;
    config.connectionFilter = &FilterByPort;
    return config;
  }
};

TEST_F(HttpServerAcceptTest, ARefusedClientIsClosedAtOnceAndNoneOfItsBytesIsRead) {
  Start(Filtered(2, 2, 2));
  // A client that waits for the server to speak first hears the close at once.
  const int silent = ClientWith(m_port, kRefuse);
  ASSERT_GE(silent, 0);
  EXPECT_EQ(ReadToEnd(silent), "");
  close(silent);
  EXPECT_EQ(ExchangeAs(m_port, kRefuse, "GET /seventeen HTTP/1.0\r\n\r\n").find("HTTP/"),
            std::string::npos);
  EXPECT_EQ(m_state.calls.load(), 0);
  EXPECT_EQ(m_server->GetActiveConnections(), 0);

  // An admitted one is served, and its request carries what the filter found.
  EXPECT_EQ(ExchangeAs(m_port, 7, "GET /seventeen HTTP/1.0\r\n\r\n"), kSeventeenAnswer);
  EXPECT_EQ(g_verdicts.asked.load(), 3);
  std::lock_guard<std::mutex> lock(m_state.mutex);
  EXPECT_TRUE(m_state.lastConnection.userKnown);
  EXPECT_EQ(m_state.lastConnection.uid, kFilterUser);
}

TEST_F(HttpServerAcceptTest, APeerTakesItsShareOfTheWorkersAndNoMore) {
  Start(Filtered(4, 4, 2));
  std::string slow[2];
  std::thread first([&] { slow[0] = ExchangeAs(m_port, 1, "GET /slow HTTP/1.0\r\n\r\n"); });
  std::thread second([&] { slow[1] = ExchangeAs(m_port, 1, "GET /slow HTTP/1.0\r\n\r\n"); });
  ASSERT_TRUE(m_state.gate.WaitForEntered(2));
  // The peer's third connection is refused at once, before it is read; another peer is served.
  EXPECT_EQ(ExchangeAs(m_port, 1, "GET /seventeen HTTP/1.0\r\n\r\n"), kBusyAnswer);
  EXPECT_EQ(ExchangeAs(m_port, 2, "GET /seventeen HTTP/1.0\r\n\r\n"), kSeventeenAnswer);
  m_state.gate.Open();
  first.join();
  second.join();
  for (const std::string& answer : slow) {
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nslow");
  }
  // Its connections answered, the peer has its share back.
  EXPECT_EQ(ExchangeAs(m_port, 1, "GET /seventeen HTTP/1.0\r\n\r\n"), kSeventeenAnswer);
  EXPECT_NE(ErrorLog().find("refused: its peer already holds all of its connections\n"),
            std::string::npos);
}

// Two connections that send half a head and wait, holding their workers, of peer 1 and
// `secondPeer`; then a client of peer 1 that sends its request whole.
void HalfSentThenWhole(HttpServer& server, uint16_t port, uint64_t secondPeer) {
  const int older = ClientWith(port, 1);
  ASSERT_GE(older, 0);
  ASSERT_TRUE(SendText(older, "GET /seventeen HTTP/1.0\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return server.GetActiveConnections() == 1; }));
  const int newer = ClientWith(port, secondPeer);
  ASSERT_GE(newer, 0);
  ASSERT_TRUE(SendText(newer, "GET /seventeen HTTP/1.0\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return server.GetActiveConnections() == 2; }));
  // The client that sends its request whole is served, not refused.
  EXPECT_EQ(ExchangeAs(port, 1, "GET /seventeen HTTP/1.0\r\n\r\n"), kSeventeenAnswer);
  // In its place the oldest stalled connection was closed, unanswered.
  EXPECT_EQ(ReadToEnd(older), "");
  close(older);
  close(newer);
}

TEST_F(HttpServerAcceptTest, HalfSentRequestsGiveWayToTheirPeersNextClient) {
  // Both workers hold peer 1's whole share.
  Start(Filtered(2, 4, 2));
  HalfSentThenWhole(*m_server, m_port, 1);
  EXPECT_NE(ErrorLog().find("HTTP connection closed: its request was still not sent when another "
                            "client needed its place\n"),
            std::string::npos);
}

TEST_F(HttpServerAcceptTest, HalfSentRequestsGiveWayToAClientWhenEveryWorkerIsTaken) {
  // Two peers, two workers, no room for a third.
  Start(Filtered(2, 2, 2));
  HalfSentThenWhole(*m_server, m_port, 2);
}

// Sends `text` one byte per 50 ms; false when the server closed (or answered) before all of it
// went.
bool Trickle(int fd, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (send(fd, &text[i], 1, MSG_NOSIGNAL) != 1) return false;
    pollfd entry{fd, POLLIN, 0};
    if (i + 1 < text.size() && poll(&entry, 1, 50) > 0) return false;
  }
  return true;
}

TEST_F(HttpServerAcceptTest, TheHeadHasADeadlineOfItsOwnAndTheBodyTheRequests) {
  HttpServer::Config config;
  config.readTimeoutMicroseconds = 2 * 1000 * 1000;
  config.headDeadlineMicroseconds = 300 * 1000;
  config.requestDeadlineMicroseconds = 20 * 1000 * 1000;
  Start(config);
  const std::string head = "POST /echo HTTP/1.0\r\nContent-Length: 20\r\n\r\n";
  const std::string body = "01234567890123456789";

  // The head sent slowly (a byte each 50 ms, some 2 s in all) is cut off after 300 ms.
  int fd = ConnectClient(m_port);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Trickle(fd, head));
  EXPECT_EQ(ReadToEnd(fd), "");
  close(fd);

  // The head at once, then the body as slowly: its reads are bound by the request's deadline.
  fd = ConnectClient(m_port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendText(fd, head));
  EXPECT_TRUE(Trickle(fd, body));
  const std::string answer = ReadToEnd(fd);
  close(fd);
  EXPECT_EQ(answer.find("HTTP/1.0 201 Created\r\n"), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.size() - body.size()), body);
  EXPECT_EQ(m_state.calls.load(), 1);
}

TEST_F(HttpServerAcceptTest, AWorkerIsAddedWhileTheOthersAreHeldUpAndLeavesAfterwards) {
  HttpServer::Config config = Filtered(2, 6, 6);
  config.slowRequestMicroseconds = 20 * 1000;
  Start(config);
  std::vector<std::thread> clients;
  std::string answers[4];
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&, i] { answers[i] = ExchangeAs(m_port, 1, "GET /slow HTTP/1.0\r\n\r\n"); });
  }
  // Two workers are held up by the gate; the ones added after them take the other two.
  ASSERT_TRUE(m_state.gate.WaitForEntered(4));
  EXPECT_EQ(m_server->GetWorkerCount(), 4);
  m_state.gate.Open();
  for (std::thread& client : clients) client.join();
  for (const std::string& answer : answers) {
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nslow");
  }
  EXPECT_TRUE(WaitUntil([&] { return m_server->GetWorkerCount() == 2; }));
  EXPECT_EQ(ExchangeAs(m_port, 1, "GET /seventeen HTTP/1.0\r\n\r\n"), kSeventeenAnswer);
}

}  // namespace
}  // namespace Vedev::Testing
