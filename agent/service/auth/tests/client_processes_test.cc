// Client processes other than this one: curl run as another user, under a browser's name, or
// killed while registered; and peers that only the connection tables could tell (a fake).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent/service/auth/PeerProcess.h"
#include "agent/service/auth/testing/AuthTestSupport.h"
#include "agent/service/root/HousekeepingEvents.h"
#include "agent/service/util/Util.h"
#include "platform/LoopbackPeers.h"
#include "platform/Testing/RunAsNobody.h"

namespace Vedev::Testing {
namespace {

using Quillmar::Testing::CanRunAsNobody;
using Quillmar::Testing::kNobody;

bool HaveCurl() {
  return access(kCurl, X_OK) == 0;
}

std::string AgentUrl(uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/agent";
}

// A child that sleeps as nobody until it is killed.
class SleepingNobody {
 public:
  // Returns once the child runs as nobody.
  SleepingNobody() {
    int ready[2];
    if (pipe(ready) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
      const char done = 1;
      if (write(ready[1], &done, 1) != 1) _exit(125);
      for (;;) pause();
    }
    close(ready[1]);
    char done = 0;
    EXPECT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
  }
  ~SleepingNobody() {
    if (m_pid <= 0) return;  // never started: kill(-1) would reach every process
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// A client socket bound to a port of its own before it connects, so that a fake connection
// table can be told its port first.
class BoundClient {
 public:
  BoundClient() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
    m_port = ntohs(local.sin_port);
    timeval limit{5, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~BoundClient() { close(m_fd); }
  uint16_t Port() const { return m_port; }

  // Sends the request and reads the answer to its end.
  std::string Exchange(uint16_t serverPort, const std::string& request) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(serverPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      return "<refused>";
    }
    SendText(m_fd, request);
    return ReadToEnd(m_fd);
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

TEST_F(AdmissionTest, AnotherUsersProgramIsRefusedEvenWithAValidToken) {
  if (!CanRunAsNobody() || !HaveCurl()) GTEST_SKIP() << "needs root and curl";
  Start();
  const std::string token = Register();
  ChildCurl registering(kCurl, {AgentUrl(m_config.port)}, kNobody);
  EXPECT_EQ(registering.Finish(), "401");
  ChildCurl withToken(kCurl, {"-H", AuthorizationHeader(token), AgentUrl(m_config.port)},
                      kNobody);
  EXPECT_EQ(withToken.Finish(), "401");
  const std::vector<ProcessRegistry::Record> records = Registry().RecordsForTesting();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].pid, getpid());
  EXPECT_EQ(m_refusals.load(), 2);
  // The same token from this process's own user is still good.
  EXPECT_EQ(StatusWith("GET", "/agent", token), 200);
}

TEST_F(AdmissionTest, BrowsersAreRefusedByTheirProgramName) {
  if (!HaveCurl()) GTEST_SKIP() << "needs curl";
  Start();
  const struct {
    const char* name;
    const char* status;
  } cases[] = {
      {"Safari", "401"},   {"firefox-bin", "401"}, {"FIREFOX", "401"},
      {"WebProcess", "401"}, {"Safari x", "200"},  {"Firefoxy", "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = m_dir + "/" + c.name;
    ASSERT_EQ(symlink(kCurl, link.c_str()), 0);
    ChildCurl child(link, {AgentUrl(m_config.port)});
    const pid_t pid = child.Pid();
    EXPECT_EQ(child.Finish(), c.status);
    bool recorded = false;
    for (const ProcessRegistry::Record& record : Registry().RecordsForTesting()) {
      if (record.pid != pid) continue;
      recorded = true;
      EXPECT_EQ(record.processName, c.name);
    }
    EXPECT_EQ(recorded, std::string(c.status) == "200");
  }
}

TEST_F(AdmissionTest, AKilledClientIsPrunedWithTheResourcesOnlyItFollowed) {
  if (!HaveCurl()) GTEST_SKIP() << "needs curl";
  Start();
  const std::string own = Register();
  ClientToken ownToken;
  Util::HexToBytes(ownToken.bytes, own.c_str());
  Scoped<Database> database = Database::Instance();
  ASSERT_TRUE(database->Insert(Uri("/update/one"), new FollowedResource("/update/one")));
  ASSERT_TRUE(database->Insert(Uri("/update/two"), new FollowedResource("/update/two")));

  // curl registers and then waits inside its request until the gate opens.
  ChildCurl child(kCurl, {"-A", kHoldAgent, AgentUrl(m_config.port)});
  const pid_t pid = child.Pid();
  ProcessRegistry::Record record;
  ASSERT_TRUE(WaitForRecord(pid, &record));
  EXPECT_EQ(record.processName, "curl");
  EXPECT_TRUE(Registry().IsAuthorized(record.token));
  Registry().AddUri(record.token, "/update/one");
  Registry().AddUri(record.token, "/update/two");
  Registry().AddUri(ownToken, "/UPDATE/two");
  EXPECT_EQ(Registry().InterestForTesting("/update/two"), 2);

  child.Kill();
  m_gate.Open();
  EXPECT_FALSE(Registry().IsAuthorized(record.token));  // refused before any pruning
  EXPECT_EQ(Registry().RecordsForTesting().size(), 2u);

  // The periodic validation prunes; this process is still a client, so no shutdown follows.
  EXPECT_TRUE(AgentAuthValidationEvent().Run());
  const std::vector<ProcessRegistry::Record> left = Registry().RecordsForTesting();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].pid, getpid());
  EXPECT_FALSE(database->Find(Uri("/update/one")));
  EXPECT_TRUE(database->Find(Uri("/update/two")));  // this process still follows it
  EXPECT_EQ(Registry().InterestForTesting("/update/two"), 1);
  const std::string logs = AllLogs();
  EXPECT_NE(logs.find("Removing uri \"/update/one\" since it has no process interested in it.\n"),
            std::string::npos)
      << logs;
  EXPECT_EQ(logs.find("Removing uri \"/update/two\""), std::string::npos);

  Registry().RemoveByToken(ownToken);
  EXPECT_FALSE(database->Find(Uri("/update/two")));
  EXPECT_FALSE(Registry().HasActiveClients());
}

TEST_F(AdmissionTest, APidLineNeverIdentifiesAClientOnItsOwn) {
  Quillmar::Platform::FakeLoopbackPeers peers;
  Quillmar::Platform::ScopedLoopbackPeersForTesting installed(&peers);
  Start();
  const uint16_t port = m_config.port;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  auto request = [&](const std::string& pidLine) {
    return "GET /agent HTTP/1.0\r\n" + host + pidLine + "\r\n";
  };
  constexpr uint32_t kRoot = 0;
  const std::string refused = "HTTP/1.0 401 Unauthorized\r\n\r\n";

  {  // The connection cannot be traced: a root process named by the client is not taken.
    BoundClient client;
    EXPECT_EQ(client.Exchange(port, request("pid: 1\r\n")), refused);
  }
  {  // A root socket whose process cannot be seen, and no pid line.
    BoundClient client;
    peers.AddConnection(client.Port(), port, {kRoot, 1001});
    EXPECT_EQ(client.Exchange(port, request("")), refused);
  }
  if (CanRunAsNobody()) {  // ... naming a process that does not run as root.
    SleepingNobody nobody;
    BoundClient client;
    peers.AddConnection(client.Port(), port, {kRoot, 1002});
    EXPECT_EQ(client.Exchange(port, request("pid: " + std::to_string(nobody.Pid()) + "\r\n")),
              refused);
  }
  {  // Another user's socket, even of a process that is known.
    BoundClient client;
    peers.AddConnection(client.Port(), port, {4321, 1003});
    peers.SetOwner(1003, getpid());
    EXPECT_EQ(client.Exchange(port, request("")), refused);
  }
  EXPECT_TRUE(Registry().RecordsForTesting().empty());

  {  // The known owner of the socket wins over the pid line.
    BoundClient client;
    peers.AddConnection(client.Port(), port, {kRoot, 1004});
    peers.SetOwner(1004, getpid());
    EXPECT_EQ(client.Exchange(port, request("pid: 1\r\n")).substr(0, 17), "HTTP/1.0 200 OK\r\n");
    ASSERT_EQ(Registry().RecordsForTesting().size(), 1u);
    EXPECT_EQ(Registry().RecordsForTesting()[0].pid, getpid());
  }
  if (Util::IsRootProcess(1)) {  // A root socket, its process hidden, naming a root process.
    BoundClient client;
    peers.AddConnection(client.Port(), port, {kRoot, 1005});
    EXPECT_EQ(client.Exchange(port, request("PID: 1\r\n")).substr(0, 17), "HTTP/1.0 200 OK\r\n");
    bool found = false;
    for (const ProcessRegistry::Record& record : Registry().RecordsForTesting()) {
      found = found || record.pid == 1;
    }
    EXPECT_TRUE(found);
  }
}

TEST(PeerProcessTest, TheConnectionLeadsToItsProcessAndRootIsTold) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const uint16_t port = ntohs(address.sin_port);
  const int client = ConnectClient(port);
  ASSERT_GE(client, 0);
  sockaddr_in peer{};
  size = sizeof peer;
  const int accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
  ASSERT_GE(accepted, 0);

  EXPECT_EQ(Util::FindPeerPid(&peer, port), getpid());
  EXPECT_EQ(Util::FindPeerPid(&peer, static_cast<uint16_t>(port + 1)), -1);
  EXPECT_EQ(Util::FindPeerPid(&peer, 0), -1);  // no server port known
  EXPECT_EQ(Util::FindPeerPid(nullptr, port), -1);
  close(client);
  close(accepted);
  close(listener);

  EXPECT_EQ(Util::IsRootProcess(getpid()), geteuid() == 0);
  EXPECT_FALSE(Util::IsRootProcess(-1));
  EXPECT_FALSE(Util::IsRootProcess(0));
  if (CanRunAsNobody()) {
    SleepingNobody nobody;
    EXPECT_FALSE(Util::IsRootProcess(nobody.Pid()));
  }
}

}  // namespace
}  // namespace Vedev::Testing
