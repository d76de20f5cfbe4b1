// The local HTTP server end to end: answers on the wire, the request as the handler sees it,
// port choice, the accept thread and the pool, over raw loopback sockets and libcurl.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/http/testing/ServerTestSupport.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Time/SystemInfo.h"

namespace Vedev::Testing {
namespace {

using HttpServerTest = ServerTest;

TEST_F(HttpServerTest, EachConnectionGetsOneHttp10AnswerThenIsClosed) {
  Start();
  // The echoed parameter values come back with a before b, and the headers with Content-Length
  // before X-Mode, though the request sends both pairs the other way round.
  const std::string echoed = "2 /echo?b=2&a=1\n1\n2\nContent-Length: 3\nX-Mode: 1\nabc";
  // An empty answer stands for a connection closed without a single byte: the declined request,
  // the HTTP/2.0 one and the one with two methods in its first line. The negative Content-Length
  // does get an answer, 411. An HTTP/1.1 request is still answered as HTTP/1.0.
  const struct {
    const char* request;
    std::string answer;
  } cases[] = {
      {"GET /empty HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"},
      {"GET /seventeen HTTP/1.0\r\nHost: x\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Length: 17\r\n\r\n0123456789abcdefg"},
      {"DELETE /nothing/here HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n\r\n"},
      {"POST /echo?b=2&a=1 HTTP/1.0\r\nX-Mode: 1\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.0 201 Created\r\nContent-Length: " + std::to_string(echoed.size()) + "\r\n\r\n" +
           echoed},
      {"GET /odd-status HTTP/1.0\r\n\r\n", "HTTP/1.0 500 Internal Server Error\r\n\r\n"},
      {"GET /decline HTTP/1.0\r\n\r\n", ""},
      {"GET /empty HTTP/2.0\r\n\r\n", ""},
      {"POST /empty GET /seventeen HTTP/1.0\r\n\r\n", ""},
      {"POST /empty HTTP/1.0\r\nContent-Length: -1\r\n\r\n",
       "HTTP/1.0 411 Length Required\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The whole answer is compared, so an added header or a byte after the body fails the case
    // too.
    EXPECT_EQ(Exchange(m_port, c.request), c.answer);
  }
}

// The answer's last bytes are held back for the close: an answer far past the socket buffers,
// written in many sends, still arrives whole before the connection's end.
TEST_F(HttpServerTest, AnAnswerPastTheSocketBuffersArrivesWholeThenTheEnd) {
  Start();
  const int fd = ConnectClient(m_port, 64 * 1024);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendText(fd, "GET /big HTTP/1.0\r\n\r\n"));
  const std::string answer = ReadToEnd(fd);
  close(fd);
  const std::string expected = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBigBody) +
                               "\r\n\r\n" + std::string(kBigBody, 'b');
  // The sizes are compared first, and a mismatch ends the test showing at most the last 16 bytes
  // received. The min keeps the start of substr in range for a short answer: with 5 bytes it is 5
  // - 5 = 0.
  ASSERT_EQ(answer.size(), expected.size())
      << answer.substr(answer.size() - std::min<size_t>(answer.size(), 16));
  // A plain truth check, since EXPECT_EQ would print both huge strings on a mismatch.
  EXPECT_TRUE(answer == expected);
}

TEST_F(HttpServerTest, CurlRequestReachesTheHandlerWhole) {
  Start();
  const CurlResult result = CurlFetch(m_port, "/echo?b=2&a=1", "{\"state\":1}");
  ASSERT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(result.head.find("HTTP/1.0 201 Created\r\nContent-Length: "), 0u) << result.head;
  // The headers in the middle of the echo depend on libcurl, so only the start, two known headers
  // and the tail are checked. The body sent is 11 bytes long, which gives both the Content-Length
  // and the length of the tail.
  EXPECT_EQ(result.body.find("2 /echo?b=2&a=1\n1\n2\n"), 0u) << result.body;
  EXPECT_NE(result.body.find("\nUser-Agent: Launcher/1.0\n"), std::string::npos);
  EXPECT_NE(result.body.find("\nContent-Length: 11\n"), std::string::npos);
  EXPECT_EQ(result.body.substr(result.body.size() - 11), "{\"state\":1}");
  // The handler fills these fields on a worker's thread, hence the lock. The peer port must equal
  // the client's own local port, which ties the recorded request to this very connection.
  std::lock_guard<std::mutex> lock(m_state.mutex);
  EXPECT_EQ(m_state.lastParamA, "1");
  EXPECT_EQ(m_state.lastContext, &m_state);
  EXPECT_EQ(m_state.lastPeerPort, result.localPort);
}

TEST_F(HttpServerTest, HandlerExceptionsAnswer500AndTheServerGoesOn) {
  Start();
  // The first path's exception has a text that must reach the log; the second's has none to give
  // and is logged as unknown. The client sees the same bare 500 for both.
  for (const char* path : {"/throw", "/throw-int"}) {
    SCOPED_TRACE(path);
    const CurlResult result = CurlFetch(m_port, path);
    ASSERT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(result.head, "HTTP/1.0 500 Internal Server Error\r\n\r\n");
    EXPECT_EQ(result.body, "");
  }
  EXPECT_EQ(CurlFetch(m_port, "/seventeen").body, kSeventeen);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("for /throw failed: resource broke\n"), std::string::npos) << log;
  EXPECT_NE(log.find("for /throw-int failed: unknown exception\n"), std::string::npos) << log;
}

TEST_F(HttpServerTest, ManyClientsAtOnceEachGetTheirAnswer) {
  Start();
  constexpr int kClients = 24;
  constexpr int kRequests = 10;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, &good] {
      for (int r = 0; r < kRequests; ++r) {
        const CurlResult result = CurlFetch(m_port, "/seventeen");
        // Clients only count their successes here; the one check on the total, 24 * 10 = 240, is
        // made after the join.
        if (result.code == CURLE_OK && result.status == 200 && result.body == kSeventeen) ++good;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(good.load(), kClients * kRequests);
  std::lock_guard<std::mutex> lock(m_state.mutex);
  EXPECT_EQ(m_state.ids.size(), static_cast<size_t>(kClients * kRequests));  // one id each
}

// Counts the live threads of a name.
int ThreadsNamed(const char* name) {
  // The callback takes a plain function pointer, so its lambda can capture nothing; the name and
  // the tally travel through the void pointer instead.
  struct Count {
    const char* name;
    int found;
  } count{name, 0};
  Quillmar::Thread::ForEachThread(
      [](Quillmar::Thread::Record* record, void* argument) {
        auto* c = static_cast<Count*>(argument);
        if (std::string(record->Name()) == c->name && Quillmar::Thread::IsRunning(record)) {
          ++c->found;
        }
      },
      &count);
  return count.found;
}

TEST_F(HttpServerTest, MaxTwoOrProcessorsWorkersAcceptAndOneThreadWatchesThem) {
  Start();
  EXPECT_EQ(ThreadsNamed("Vedev HTTP accept"), 1);
  // One processor still gives 2 workers, eight give 8.
  EXPECT_EQ(ThreadsNamed("Vedev HTTP worker"), std::max(2, Quillmar::System::GetProcessorCount()));
  EXPECT_EQ(m_server->GetWorkerCount(), std::max(2, Quillmar::System::GetProcessorCount()));
  EXPECT_TRUE(m_server->IsRunning());
  EXPECT_TRUE(m_server->Shutdown());
  EXPECT_FALSE(m_server->IsRunning());
  // The threads are counted with no wait, so they must have ended by the time Shutdown returns.
  EXPECT_EQ(ThreadsNamed("Vedev HTTP accept"), 0);
  EXPECT_EQ(ThreadsNamed("Vedev HTTP worker"), 0);
  EXPECT_EQ(Exchange(m_port, "GET /empty HTTP/1.0\r\n\r\n"), "<refused>");
}

// The local address of the listening socket on `port`, as /proc/net/tcp gives it in hex.
std::string ListeningAddress(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char suffix[16];
  // The table writes ports as four uppercase hex digits: 80 becomes ":0050" and 8080 ":1F90".
  snprintf(suffix, sizeof suffix, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket; without that test, a connection on the same local port could
    // match first. The suffix is 5 characters long, so "0100007F:1F90" is cut to "0100007F".
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == suffix) {
      return local.substr(0, local.size() - 5);
    }
  }
  return "";
}

TEST_F(HttpServerTest, ListensOnLoopbackUnlessExternalAccessIsAllowed) {
  for (const bool loopbackOnly : {true, false}) {
    SCOPED_TRACE(loopbackOnly);
    HttpServer server;
    uint16_t port = 0;
    // Another process may take the free port before Listen binds it, so a failed attempt picks a
    // new one. The port stays 0 until a Listen succeeds.
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
      const uint16_t free = FreePort();
      server.Listen(&AnswerByPath, &m_state, loopbackOnly, free, free, &port);
    }
    ASSERT_NE(port, 0);
    EXPECT_EQ(ListeningAddress(port), loopbackOnly ? "0100007F" : "00000000");
    EXPECT_EQ(Exchange(port, "GET /empty HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\n");
  }
}

TEST_F(HttpServerTest, PortRangeSkipsATakenPort) {
  // A taken port with a free one right after it.
  int taken = -1;
  uint16_t first = 0;
  for (int attempt = 0; attempt < 20 && first == 0; ++attempt) {
    const uint16_t port = FreePort();
    // 65535 has no port after it, and 0 means none was found.
    if (port == 0 || port == 65535) continue;
    int next = -1;
    // The next port is only probed and released at once, while the first stays held in `taken`
    // until the end of the test.
    if (!Quillmar::Net::Listen(port + 1, &next, false, 1, 0, 0, true, false)) continue;
    Quillmar::Net::Socket::Close(&next);
    if (Quillmar::Net::Listen(port, &taken, false, 1, 0, 0, true, false)) first = port;
  }
  ASSERT_NE(first, 0);

  HttpServer server;
  uint16_t bound = 0;
  // A range of just the taken port fails with the bind error and leaves the server stopped and
  // `bound` untouched.
  EXPECT_FALSE(server.Listen(&AnswerByPath, &m_state, true, first, first, &bound));
  EXPECT_EQ(Quillmar::Net::GetSocketError(), Quillmar::Net::kErrorBind);
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(bound, 0);

  // With 40000 taken, the range 40000 to 40001 must end on 40001.
  ASSERT_TRUE(server.Listen(&AnswerByPath, &m_state, true, first, first + 1, &bound));
  EXPECT_EQ(bound, first + 1);
  EXPECT_EQ(server.GetBoundPort(), first + 1);

  // A second Listen on the running server changes nothing.
  uint16_t again = 0;
  EXPECT_FALSE(server.Listen(&AnswerByPath, &m_state, true, first + 1, first + 1, &again));
  EXPECT_EQ(again, 0);
  EXPECT_EQ(server.GetBoundPort(), first + 1);
  EXPECT_EQ(Exchange(first + 1, "GET /empty HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\n");
  Quillmar::Net::Socket::Close(&taken);
}

}  // namespace
}  // namespace Vedev::Testing
