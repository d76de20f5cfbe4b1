// The start of the local interface: the port choice in every order of its rules, the port file
// and who writes it, the pipe's name, the failure when no port is free, and the stop; each
// bound server answered by a real client (libcurl).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/service/core/testing/AgentTestSupport.h"
#include "agent/service/http/PortFile.h"
#include "agent/service/http/ServerStart.h"
#include "agent/service/http/testing/FreePort.h"
#include "core/System/Net/Socket.h"

namespace Vedev {
namespace {

// Holds a loopback port, so that the server finds it taken.
class TakenPort {
 public:
  explicit TakenPort(uint16_t port) {
    // Address reuse: a connection of an earlier server that waits out its close on the port
    // does not count as taken.
    if (!Quillmar::Net::Listen(port, &m_fd, true, 1, 0, 0, true, false)) m_fd = -1;
  }
  ~TakenPort() { Quillmar::Net::Socket::Close(&m_fd); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

bool Answer(HttpRequest& request, HttpServer::JobAnswer* answer) {
  HttpServer::SetBody(answer, "served");
  return true;
}

// Answers the port its context was told.
bool AnswerPort(HttpRequest& request, HttpServer::JobAnswer* answer) {
  const auto* port = static_cast<const uint16_t*>(request.GetContext());
  HttpServer::SetBody(answer, std::to_string(*port).c_str());
  return true;
}

int32_t Route(const Request&, Response&) {
  return 0;
}

size_t Collect(char* bytes, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(bytes, size * count);
  return size * count;
}

// What a client gets from the port; "" when nothing answers.
std::string Fetch(int32_t port) {
  CURL* curl = curl_easy_init();
  std::string text;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return result == CURLE_OK ? text : std::string();
}

class ServerStartTest : public Testing::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    // An asked or stored port, the fallback, and a range of four.
    m_run = Testing::FreePortRun(6);
    ASSERT_EQ(m_run.size(), 6u) << "no run of free ports";
    m_config.baseFolder = m_dir + "/";
    m_config.bundleName = "Vedev.app";
    m_config.handler = &Answer;
    m_config.router = &Route;
    m_config.ports = {m_run[1], m_run[2], m_run[5]};
  }
  void TearDown() override {
    StopHttpServer();
    AgentTest::TearDown();
  }

  std::vector<uint16_t> m_run;  // [0] asked or stored, [1] fallback, [2..5] the range
  HttpInterfaceConfig m_config;
};

TEST_F(ServerStartTest, PortsAreChosenInTheOrderOfTheRules) {
  const uint16_t asked = m_run[0], fallback = m_run[1], range = m_run[2];
  const std::string stored = std::to_string(asked);
  const struct {
    const char* name;
    int32_t asked;     // --port=
    std::string file;  // "Vedev.dat" before; "-" for none
    std::vector<uint16_t> taken;
    uint16_t bound;
    int32_t storedPort;  // GetStoredPort afterwards
  } cases[] = {
      {"asked", asked, "-", {}, asked, 0},
      {"asked beats the file", asked, std::to_string(fallback), {}, asked, 0},
      {"asked but taken", asked, "-", {asked}, fallback, 0},
      {"asked is no port", 70000, "-", {}, fallback, 0},
      {"stored", 0, stored, {}, asked, 0},
      {"stored with a line end", 0, stored + "\n", {}, asked, 0},
      {"stored but taken", 0, stored, {asked}, fallback, asked},
      // A port bound from the range leaves its closed connections waiting on it without
      // address reuse, so no later case may need to take it.
      {"first free of the range", 0, stored, {asked, fallback, range, m_run[3]}, m_run[4], asked},
      {"stored and fallback taken", 0, stored, {asked, fallback}, range, asked},
      {"1119 is never taken", 0, "1119", {}, fallback, 1119},
      {"no file", 0, "-", {}, fallback, 0},
      {"no number", 0, "abc", {}, fallback, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(Path("Vedev.dat").c_str());
    if (c.file != "-") WriteText("Vedev.dat", c.file);
    std::vector<std::unique_ptr<TakenPort>> held;
    for (uint16_t port : c.taken) {
      held.push_back(std::make_unique<TakenPort>(port));
      ASSERT_TRUE(held.back()->Held());
    }
    int32_t port = c.asked;
    ASSERT_TRUE(StartHttpServer(m_config, &port, true));
    EXPECT_EQ(port, c.bound);
    EXPECT_EQ(GetBoundPort(), c.bound);
    EXPECT_EQ(GetStoredPort(), c.storedPort);
    EXPECT_EQ(ReadText("Vedev.dat"), std::to_string(c.bound));
    EXPECT_EQ(Fetch(port), "served");
    EXPECT_TRUE(StopHttpServer());
    EXPECT_EQ(GetBoundPort(), -1);
    EXPECT_EQ(Fetch(port), "") << "nothing serves after the stop";
  }
}

TEST_F(ServerStartTest, StartInstallsTheRouterAndThePipeAndLogsThePort) {
  int32_t port = m_run[0];
  ASSERT_TRUE(StartHttpServer(m_config, &port, false));
  EXPECT_EQ(GetRouterHook(), &Route);
  EXPECT_EQ(GetPipePath(), m_dir + "/Vedev.app.pipe");
  EXPECT_EQ(LogLines(kLogGeneral),
            (std::vector<std::string>{"Initialize HttpProtocol Server Called.",
                                      "Vedev started on port #" + std::to_string(port)}));
  StopHttpServer();
  EXPECT_EQ(GetRouterHook(), nullptr);
  EXPECT_EQ(GetPipePath(), "");
  struct stat info {};
  EXPECT_NE(stat(Path("Vedev.app.pipe").c_str(), &info), 0) << "the pipe goes with the stop";
}

TEST_F(ServerStartTest, TheHandlersContextKnowsThePortBeforeTheFirstRequest) {
  uint16_t known = 0;
  m_config.handler = &AnswerPort;
  m_config.handlerContext = &known;
  m_config.boundPort = &known;
  int32_t port = 0;  // the fallback
  ASSERT_TRUE(StartHttpServer(m_config, &port, true));
  EXPECT_EQ(known, port);
  EXPECT_EQ(Fetch(port), std::to_string(port));
}

TEST_F(ServerStartTest, AVedevWithAParentWritesNoPortFileAndTheElevatedOneHasItsOwnPipe) {
  const struct {
    bool admin;
    int32_t parentPort;
    const char* pipe;
  } cases[] = {
      {true, 1500, "Vedev.app.pipe.admin"},  // --adminport=
      {false, 1500, "Vedev.app.pipe"},       // --betaport=
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipe);
    WriteText("Vedev.dat", "1234");
    m_config.adminInstance = c.admin;
    m_config.parentPort = c.parentPort;
    int32_t port = m_run[0];
    ASSERT_TRUE(StartHttpServer(m_config, &port, true));
    EXPECT_EQ(port, m_run[0]);
    EXPECT_EQ(ReadText("Vedev.dat"), "1234");
    EXPECT_EQ(GetPipePath(), Path(c.pipe));
    StopHttpServer();
  }
}

TEST_F(ServerStartTest, NoFreePortFailsWithoutAPortFileAndTheStopStillCleansUp) {
  std::vector<std::unique_ptr<TakenPort>> held;
  for (size_t i = 0; i < m_run.size(); ++i) {
    held.push_back(std::make_unique<TakenPort>(m_run[i]));
    ASSERT_TRUE(held.back()->Held());
  }
  int32_t port = 0;
  EXPECT_FALSE(StartHttpServer(m_config, &port, true));
  EXPECT_FALSE(Exists("Vedev.dat"));
  EXPECT_EQ(GetBoundPort(), -1);
  EXPECT_EQ(LogLines(kLogGeneral),
            std::vector<std::string>{"Initialize HttpProtocol Server Called."});
  EXPECT_EQ(GetPipePath(), Path("Vedev.app.pipe")) << "the pipe stays until the stop";
  StopHttpServer();
  EXPECT_EQ(GetPipePath(), "");
  EXPECT_FALSE(StopHttpServer()) << "no server any more";
}

}  // namespace
}  // namespace Vedev
