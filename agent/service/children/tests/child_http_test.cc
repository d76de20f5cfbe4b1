// A child registering with its parent and the parent forwarding to it, over HTTP on loopback:
// the parent is this process's HTTP server with request admission in front of the router, the
// client registry, /agent and /spawned; the child's link code runs in this process too, and the
// child's own server is a cpp-httplib peer. A real libcurl client drives the parent.
#include <gtest/gtest.h>
#include <unistd.h>

#include "agent/service/auth/testing/AuthTestSupport.h"
#include "agent/service/children/AgentLink.h"
#include "agent/service/children/ChildStartup.h"
#include "agent/service/children/SpawnedResources.h"
#include "shared/Testing/RecordingServer.h"

namespace Vedev::Testing {
namespace {

using namespace Vedev::Communication;
using Shared::Testing::Route;
using Shared::Testing::SeenRequest;
constexpr const char* kChildToken = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";

// One request by libcurl with the token and a body.
Fetched Send(uint16_t port, const char* method, const std::string& target,
             const std::string& body, const std::string& token) {
  return Fetch(port, method, target, {AuthorizationHeader(token)}, "Launcher/1.0", body);
}

class ChildOverHttpTest : public AdmissionTest {
 protected:
  void SetUp() override {
    AdmissionTest::SetUp();
    m_spawned = new SpawnedRootResource(Vedev::Uri("/spawned"), RegistryServicesOfThisVedev());
    ASSERT_TRUE(Database::Instance()->Insert(Vedev::Uri("/spawned"), m_spawned));
    Start();
    m_registration.pid = getpid();
    m_registration.port = m_child.Port();
    m_registration.version = "1.2.3.4";
    m_registration.channel = "beta";
    m_registration.processName = "Vedev.app";
    // The child's record of its parent would be in the child's own registry; here the child
    // runs in the parent's process, so it only makes the token.
    m_registration.createParentRecord = [](int32_t, const std::string&, ClientToken& token) {
      for (uint8_t i = 0; i < 16; ++i) token.bytes[i] = static_cast<uint8_t>(0xA0 + i);
      return true;
    };
  }
  void TearDown() override {
    m_child.Stop();
    AdmissionTest::TearDown();
  }

  AgentLink Parent() {
    AgentLink link;
    link.SetPort(m_config.port);
    return link;
  }

  SpawnedRootResource* m_spawned = nullptr;  // the database holds it
  Shared::Testing::RecordingServer m_child;
  ParentRegistration m_registration;
};

TEST_F(ChildOverHttpTest, AStartedChildRegistersAndThePathsItAsksForReachIt) {
  const std::string secret = m_spawned->Permits().Issue(ChildKind::kChild);
  m_spawned->Permits().BindProcess(secret, getpid());
  m_registration.secret = secret;
  AgentLink link = Parent();
  ASSERT_TRUE(ConnectToParent(link, &m_registration));
  EXPECT_EQ(link.pid, getpid());
  ASSERT_EQ(link.token.size(), 32u);
  // The child does not keep its parent running.
  ProcessRegistry::Record record;
  ASSERT_TRUE(WaitForRecord(getpid(), &record));
  EXPECT_TRUE(record.childAgent);

  const Fetched listing = Send(m_config.port, "GET", "/spawned", "", link.token);
  EXPECT_EQ(listing.status, 200);
  EXPECT_NE(listing.body.find(
                "\"server_url\" : \"http://127.0.0.1:" + std::to_string(m_child.Port()) + "\""),
            std::string::npos)
      << listing.body;

  m_child.Set("/game/beta1", Route::Answer(200, "{\"beta\": true}"));
  m_child.Set("/update/beta1", Route::Answer(404, ""));
  EXPECT_EQ(link.registeredPath, "/spawned/1");
  // Without its permit's line not even the child's own token sets a link.
  EXPECT_EQ(Send(m_config.port, "POST", "/spawned/1", "{\"forward_links\": [\"/game/beta1\"]}",
                 link.token)
                .status,
            403);
  EXPECT_EQ(PostForwardLinks(link, m_registration, {"/game/beta1", "/update/beta1"}, 5000), 200);
  const Fetched game = Send(m_config.port, "GET", "/game/beta1", "", link.token);
  EXPECT_EQ(game.status, 200);
  EXPECT_EQ(game.body, "{\"beta\": true}");
  const Fetched update = Send(m_config.port, "PUT", "/update/beta1", "{\"x\": 1}", link.token);
  EXPECT_EQ(update.status, 404);  // the child's own answer
  ASSERT_EQ(m_child.Requests().size(), 2u);
  EXPECT_EQ(m_child.Requests()[1].method, "PUT");
  EXPECT_EQ(m_child.Requests()[1].body, "{\"x\": 1}\r\n");
  for (const SeenRequest& seen : m_child.Requests()) {
    EXPECT_EQ(seen.Header("Authorization"), kChildToken);
  }
  // The Vedev's own paths stay its own: refused (403, which the call answers as 500).
  EXPECT_EQ(PostForwardLinks(link, m_registration, {"/agent"}, 5000), 500);
  EXPECT_EQ(Send(m_config.port, "GET", "/agent", "", link.token).status, 200);
  // Without a token nothing of it is reached.
  EXPECT_EQ(Send(m_config.port, "GET", "/game/beta1", "", "").status, 401);
}

TEST_F(ChildOverHttpTest, AVedevThisOneDidNotStartIsRefused) {
  m_registration.secret = "";
  AgentLink link = Parent();
  ASSERT_TRUE(QueryAgent(link, 1000));
  EXPECT_FALSE(RegisterWithParent(link, 1000, m_registration));
  m_registration.secret = "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_FALSE(RegisterWithParent(link, 1000, m_registration));
  EXPECT_NE(AllLogs().find("Refused the registration of process " + std::to_string(getpid()) +
                           " at /spawned: no permit of this Vedev.\n"),
            std::string::npos);
  EXPECT_EQ(Send(m_config.port, "GET", "/spawned", "", link.token).body,
            "{\n\t\"spawned\" : {}\n}");
}

}  // namespace
}  // namespace Vedev::Testing
