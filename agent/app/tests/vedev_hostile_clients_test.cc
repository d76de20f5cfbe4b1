// The running Vedev against the clients that must not reach it or hold it up: pages in a web
// browser, programs of other users on the same machine, and pipe clients that never finish.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "agent/app/tests/ChildProgram.h"
#include "agent/app/testing/VedevClient.h"
#include "agent/app/tests/VedevPipe.h"
#include "agent/app/testing/VedevRun.h"

namespace Vedev::Testing {
namespace {

using namespace std::string_literals;

constexpr char kCurl[] = "/usr/bin/curl";

// The status a curl run prints for GET `path` on `port` with the extra arguments.
std::string CurlStatus(const std::string& program, int32_t port, const std::string& path,
                       const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {program, "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                   "--max-time", "20"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
  ChildProgram curl(argv);
  return curl.Finish();
}

TEST(VedevHostileClients, APageInABrowserGetsNoTokenEvenFromAVedevThatServesOtherMachines) {
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort()), "--allowexternip"});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  // curl under the names this platform's browsers run as.
  const fs::path folder = run.Base() / "browsers";
  fs::create_directories(folder);
  const std::vector<std::string> page = {"-H", "Origin: http://evil.example", "-H",
                                         "Host: evil.example", "-A", "Mozilla/5.0 (X11)"};
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    const char* status;
  } cases[] = {
      {"firefox-esr", page, "401"},
      {"chromium", page, "401"},
      {"chrome", {}, "401"},
      {"Web Content", {}, "401"},
      // Any program, once it carries a page's origin.
      {"curl", {"-H", "Origin: http://evil.example"}, "401"},
      {"curl", {"-H", "origin: null"}, "401"},
      {"curl", {"-H", "Referer: http://evil.example/page"}, "401"},
      {"curl", {}, "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path program = folder / c.program;
    if (!fs::exists(program)) fs::create_symlink(kCurl, program);
    EXPECT_EQ(CurlStatus(program, port, "/agent", c.arguments), c.status);
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

TEST(VedevHostileClients, AnotherUsersHalfSentRequestsAreClosedAsTheyConnect) {
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  // More than the server has workers and connections in flight, each waiting for the rest of
  // its head.
  const Shared::Testing::ReachableProgram program(QM_HELD_CONNECTIONS);
  ASSERT_FALSE(program.Path().empty());
  ChildProgram held(AsNobody({program.Path(), std::to_string(port), "300",
                              "GET /agent HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Pad: "}));
  ASSERT_TRUE(held.AwaitOutput("opened 300\n")) << held.Printed();

  // Our own user's client is served meanwhile: it registers and its token admits it.
  Client client(port);
  std::string body;
  EXPECT_EQ(client.Register(&body), 200) << body;
  EXPECT_EQ(client.Get("/agent", &body), 200) << body;
  // Every connection of the other user was closed without a byte of answer, as it connected:
  // none waited for the five seconds its head may take, and none reached admission.
  ASSERT_TRUE(held.AwaitOutput("closed 300 answered 0 after ")) << held.Printed();
  ASSERT_TRUE(held.AwaitOutput(" ms\n"));
  const std::string& report = held.Printed();
  const size_t at = report.find("after ") + 6;
  EXPECT_LT(std::atoi(report.c_str() + at), 5000) << report;
  EXPECT_EQ(run.Printed().find("Client refused"), std::string::npos);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

TEST(VedevHostileClients, OurOwnUsersHalfSentRequestsGiveWayToItsOtherClients) {
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  // A program of our own user: its connections pass the user check and count against the
  // user's share of the workers, more than which it holds.
  ChildProgram held({QM_HELD_CONNECTIONS, std::to_string(port), "300",
                     "GET /agent HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Pad: "});
  ASSERT_TRUE(held.AwaitOutput("opened 300\n")) << held.Printed();
  // The Launcher's requests are served in their place, not refused with 408.
  Client client(port);
  std::string body;
  EXPECT_EQ(client.Register(&body), 200) << body << run.Printed();
  EXPECT_EQ(client.Get("/agent", &body), 200) << body;
  held.CloseInput();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

// The status line the server sends for `request`, sent on a connection of its own; "" when it
// closed without one.
std::string StatusLineFor(int32_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return "no connection";
  }
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[1024];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

TEST(VedevHostileClients, MethodsTheInterfaceDoesNotServeAreAnsweredAsSuch) {
  VedevRun run;
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())});
  const int32_t port = run.AwaitPort();
  ASSERT_NE(port, 0) << run.Printed();
  const struct {
    const char* request;
    const char* status;
  } cases[] = {
      {"PATCH /agent HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
      {"OPTIONS /agent HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
      {"HEAD /agent HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
      {" /agent HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
      {"BREW /agent HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(StatusLineFor(port, c.request), c.status);
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

TEST(VedevHostileClients, SilentAndHalfSentPipeClientsGiveWayToOneThatTalks) {
  VedevRun run;
  // The pipe's clients wait a second at most (thirty and ten by default).
  run.Start({"--port=" + std::to_string(FreeLoopbackPort())}, {},
            {"VEDEV_PIPE_CLIENT_WAIT_MS=1000"});
  ASSERT_NE(run.AwaitPort(), 0) << run.Printed();
  const fs::path pipe = run.Base() / "Vedev.app.pipe";
  ASSERT_TRUE(Within([&] { return fs::exists(pipe); })) << run.Printed();

  // More than the pipe has places: silent ones, and ones stopped in the middle of a request.
  std::vector<int> held;
  for (int i = 0; i < 40; ++i) {
    const int fd = Quillmar::Net::UnixSocketConnect(pipe.c_str());
    ASSERT_GE(fd, 0);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (i % 2 == 1) send(fd, "\x40\0\0\0get\0", 8, MSG_NOSIGNAL);
    held.push_back(fd);
  }
  // A client that talks is served once their places are free.
  int32_t status = 0;
  std::string body;
  EXPECT_TRUE(Within([&] { return PipeExchange(pipe, "get\0/game\0\0"s, &status, &body); }));
  EXPECT_EQ(status, 401);
  // Each of them was closed by the Vedev without an answer (reset, when the Vedev had not read
  // what it sent).
  for (const int fd : held) {
    char byte;
    const ssize_t got = recv(fd, &byte, 1, 0);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;
    close(fd);
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();
}

}  // namespace
}  // namespace Vedev::Testing
