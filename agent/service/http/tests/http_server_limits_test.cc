// What bounds the local HTTP server: the cap on connections in flight and its busy answer, the
// read time-out and the deadlines against silent, trickling and non-reading clients, signals
// during reads, and a shutdown that lets the requests in flight finish.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "agent/service/http/testing/ServerTestSupport.h"
#include "core/Testing/WaitUntil.h"

namespace Vedev::Testing {
namespace {

using Quillmar::Testing::WaitUntil;
using std::chrono::milliseconds;

HttpServer::Config TwoWorkers() {
  HttpServer::Config config;
  config.workers = 2;
  config.maxConnections = 2;
  config.maxConnectionsPerPeer = 2;
  config.readTimeoutMicroseconds = 200 * 1000;
  config.requestDeadlineMicroseconds = 400 * 1000;
  return config;
}

const std::string kSeventeenAnswer =
    "HTTP/1.0 200 OK\r\nContent-Length: 17\r\n\r\n" + std::string(kSeventeen);

using HttpServerLimitsTest = ServerTest;

TEST_F(HttpServerLimitsTest, ConnectionBeyondTheCapGetsTheBusyAnswer) {
  Start(TwoWorkers());
  std::string slow[2];
  std::thread first([&] { slow[0] = Exchange(m_port, "GET /slow HTTP/1.0\r\n\r\n"); });
  std::thread second([&] { slow[1] = Exchange(m_port, "GET /slow HTTP/1.0\r\n\r\n"); });
  ASSERT_TRUE(m_state.gate.WaitForEntered(2));

  EXPECT_EQ(Exchange(m_port, "GET /empty HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 408 Request Timeout\r\n\r\n");
  m_state.gate.Open();
  first.join();
  second.join();
  for (const std::string& answer : slow) {
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nslow");
  }
  EXPECT_EQ(Exchange(m_port, "GET /empty HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\n");
  EXPECT_NE(ErrorLog().find("refused: all 2 workers are busy\n"), std::string::npos);
}

// Sends the request one byte per 20 ms for at most 5 s; true when the server closed (or
// answered) while the bytes were still coming.
bool TrickleUntilClosed(int fd, const std::string& request) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (size_t sent = 0; sent < request.size() && std::chrono::steady_clock::now() < end;) {
    if (send(fd, request.data() + sent, 1, MSG_NOSIGNAL) != 1) return true;
    ++sent;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 20) > 0) return true;
  }
  return false;
}

TEST_F(HttpServerLimitsTest, SilentAndTricklingClientsAreCutOffHoldingOneWorkerEach) {
  Start(TwoWorkers());
  const std::string longRequest =
      "GET /seventeen HTTP/1.0\r\nX-Pad: " + std::string(1000, 'p') + "\r\n\r\n";
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "one byte every 20 ms" : "nothing sent");
    const int fd = ConnectClient(m_port);
    ASSERT_GE(fd, 0);
    std::thread client;
    bool cutOff = false;
    if (trickle) client = std::thread([&] { cutOff = TrickleUntilClosed(fd, longRequest); });
    // The other worker still serves.
    EXPECT_EQ(Exchange(m_port, "GET /seventeen HTTP/1.0\r\n\r\n"), kSeventeenAnswer);
    if (client.joinable()) client.join();
    // Closed without any answer: each read came within the read time-out, the deadline ended it.
    EXPECT_EQ(ReadToEnd(fd), "");
    if (trickle) {
      EXPECT_TRUE(cutOff);
    }
    close(fd);
  }
  EXPECT_TRUE(WaitUntil([&] { return m_server->GetActiveConnections() == 0; }));
}

TEST_F(HttpServerLimitsTest, ClientThatReadsNoAnswerIsCutOffAtTheWriteDeadline) {
  Start(TwoWorkers());
  const int fd = ConnectClient(m_port, 4096);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendText(fd, "GET /big HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return m_state.calls.load() == 1; }));
  // The 8 MiB answer cannot fit the socket buffers; the job gives up instead of waiting forever.
  EXPECT_TRUE(WaitUntil([&] { return m_server->GetActiveConnections() == 0; }));
  close(fd);
  EXPECT_EQ(Exchange(m_port, "GET /seventeen HTTP/1.0\r\n\r\n"), kSeventeenAnswer);
}

std::atomic<int> g_signals{0};

void CountSignal(int) {
  g_signals.fetch_add(1);
}

// Sends `signal` to every thread of the process; answers how many threads got it.
int SignalEveryThread(int signal) {
  int sent = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    if (syscall(SYS_tgkill, getpid(), atoi(entry->d_name), signal) == 0) ++sent;
  }
  closedir(tasks);
  return sent;
}

TEST_F(HttpServerLimitsTest, SignalsDuringTheReadsDoNotDropTheRequest) {
  struct sigaction action = {};
  action.sa_handler = &CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: every blocking call sees EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
  Start();
  const int fd = ConnectClient(m_port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendText(fd, "GET /seventeen HTTP/1.0\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return m_server->GetActiveConnections() == 1; }));
  // Several rounds, so that the worker is surely caught waiting for the rest of the head.
  for (int round = 0; round < 5; ++round) {
    const int before = g_signals.load();
    const int sent = SignalEveryThread(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return g_signals.load() >= before + sent; }));
    std::this_thread::sleep_for(milliseconds(2));
  }
  ASSERT_TRUE(SendText(fd, "Host: x\r\n\r\n"));
  EXPECT_EQ(ReadToEnd(fd), kSeventeenAnswer);
  close(fd);
  // The accept thread was interrupted too and still accepts.
  EXPECT_EQ(Exchange(m_port, "GET /empty HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\n\r\n");
}

TEST_F(HttpServerLimitsTest, ShutdownStopsAcceptingAndLetsRequestsInFlightFinish) {
  Start();
  const int fd = ConnectClient(m_port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendText(fd, "GET /slow HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(m_state.gate.WaitForEntered(1));

  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    m_server->Shutdown();
    returned = true;
  });
  EXPECT_TRUE(
      WaitUntil([&] { return Exchange(m_port, "GET /empty HTTP/1.0\r\n\r\n") == "<refused>"; }));
  EXPECT_FALSE(returned.load());  // the request in flight holds the shutdown
  m_state.gate.Open();
  stopper.join();
  EXPECT_EQ(m_server->GetActiveConnections(), 0);
  EXPECT_FALSE(m_server->IsRunning());
  // The whole answer was written and the connection closed before Shutdown returned.
  EXPECT_EQ(ReadToEnd(fd), "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nslow");
  close(fd);
}

}  // namespace
}  // namespace Vedev::Testing
