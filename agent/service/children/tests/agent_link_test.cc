// A child Vedev's link to its parent (a cpp-httplib server here): the registration's exact body
// and headers, the /agent answer read, the wait for a parent that answers late or never (on the
// fake clock), a refused registration tried again, a retail Vedev's forced shutdown, the request
// calls, the forced-shutdown event, and the start of a child with its permit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "agent/service/children/AgentLink.h"
#include "agent/service/children/ChildLauncher.h"
#include "agent/service/children/tests/ChildTestSupport.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/EventManager.h"

namespace Vedev::Testing {
namespace {

using namespace Vedev::Communication;

constexpr int32_t kOwnPid = 4242;
constexpr int32_t kParentPid = 77;
constexpr const char* kParentToken = "AABBCCDDEEFF00112233445566778899";

std::string AgentAnswer(const char* type = "retail", const char* version = "1.2.3.4") {
  return std::string("{\"pid\": 77, \"authorization\": \"") + kParentToken + "\", \"type\": \"" +
         type + "\", \"version\": \"" + version + "\"}";
}

class AgentLinkTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    GetEventManager()->ResetForTesting();
    GetAgentState()->ResetForTesting();
    *GetParentLink() = AgentLink();
    m_parent.Set("/agent", Route::Answer(200, AgentAnswer()));
    m_parent.Set("/spawned", Route::Answer(200, "{\"response_uri\": \"/spawned/1\"}"));
    m_registration.pid = kOwnPid;
    m_registration.port = 6890;
    m_registration.version = "1.2.3.4";
    m_registration.channel = "beta";
    m_registration.processName = "Vedev.app";
    m_registration.secret = "0123456789ABCDEF0123456789ABCDEF";
    m_registration.createParentRecord = [this](int32_t pid, const std::string& name,
                                               ClientToken& token) {
      m_recordsMade.push_back(std::to_string(pid) + " " + name);
      for (uint8_t i = 0; i < 16; ++i) token.bytes[i] = static_cast<uint8_t>(0xA0 + i);
      return true;
    };
  }
  void TearDown() override {
    m_parent.Stop();
    GetEventManager()->ResetForTesting();
    GetAgentState()->ResetForTesting();
    ResourceTest::TearDown();
  }

  AgentLink LinkToParent() {
    AgentLink link;
    link.SetPort(m_parent.Port());
    return link;
  }
  size_t Pauses() {
    size_t pauses = 0;
    for (uint64_t slept : m_ticks.SleptMicroseconds()) pauses += slept == 100000 ? 1 : 0;
    return pauses;
  }

  Quillmar::Platform::FakeProcessIdentity m_identity{kOwnPid, 1000};
  Quillmar::Platform::ScopedProcessIdentityForTesting m_installIdentity{&m_identity};
  RecordingServer m_parent;
  ParentRegistration m_registration;
  std::vector<std::string> m_recordsMade;
};

TEST_F(AgentLinkTest, TheRegistrationCarriesTheExactBodyTheTokensAndThePermit) {
  for (bool admin : {false, true}) {
    m_registration.admin = admin;
    AgentLink link = LinkToParent();
    ASSERT_TRUE(QueryAgent(link, 1000));
    ASSERT_TRUE(RegisterWithParent(link, 1000, m_registration));
    const SeenRequest seen = m_parent.Requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/spawned");
    EXPECT_EQ(seen.body, std::string("{\r\n\t\"pid\": 4242,\r\n\t\"version\": \"1.2.3.4\",\r\n\t"
                                     "\"admin\": ") +
                             (admin ? "true" : "false") +
                             ",\r\n\t\"port\": 6890,\r\n\t\"authorization\": "
                             "\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\",\r\n\t\"type\": \"beta\"\r\n"
                             "}\r\n\r\n");
    EXPECT_EQ(seen.Header("Authorization"), kParentToken);
    EXPECT_EQ(seen.Header("PID"), "4242");
    EXPECT_EQ(seen.Header("Child-Secret"), m_registration.secret);
    EXPECT_EQ(link.issuedToken.bytes[15], 0xAF);
  }
  // The parent's process gets its record here, named by this Vedev's bundle.
  EXPECT_EQ(m_recordsMade, (std::vector<std::string>{"77 Vedev.app", "77 Vedev.app"}));
  // The first question to the parent carries no token and this process's id.
  EXPECT_EQ(m_parent.Requests().front().path, "/agent");
  EXPECT_EQ(m_parent.Requests().front().Header("Authorization"), "");
  EXPECT_EQ(m_parent.Requests().front().Header("PID"), "4242");
}

TEST_F(AgentLinkTest, TheRecordOfThisProcessComesFromItsStartUpAndItsEnvironment) {
  GetAgentPort()->store(6895);
  *GetAgentVersion() = "5.6.7.8";
  *GetAgentChannel() = "ptr";
  ASSERT_EQ(setenv(kParentSecretVariable, "SECRET", 1), 0);
  for (uint32_t user : {1000u, 0u}) {
    Quillmar::Platform::FakeProcessIdentity identity(1234, user);
    Quillmar::Platform::ScopedProcessIdentityForTesting installed(&identity);
    const ParentRegistration registration = ParentRegistration::OfThisProcess();
    EXPECT_EQ(registration.pid, 1234);
    EXPECT_EQ(registration.port, 6895);
    EXPECT_EQ(registration.version, "5.6.7.8");
    EXPECT_EQ(registration.channel, "ptr");
    EXPECT_EQ(registration.admin, user == 0);
    EXPECT_EQ(registration.secret, "SECRET");
  }
  unsetenv(kParentSecretVariable);
  EXPECT_EQ(ParentRegistration::OfThisProcess().secret, "");
}

TEST_F(AgentLinkTest, TheOtherVedevsAnswerFillsTheLinkOnlyWhenItNamesItsProcessAndAToken) {
  struct Case {
    int status;
    const char* body;
    bool linked;
  } cases[] = {
      {200, "{\"PID\": 77.9, \"Authorization\": \"T\", \"TYPE\": \"beta\", \"port\": 6881}", true},
      {200, "{\"authorization\": \"T\"}", false},
      {200, "{\"pid\": 77, \"authorization\": \"\"}", false},
      {200, "{\"pid\": \"77\", \"authorization\": \"T\"}", false},
      {200, "[1, 2]", false},
      {200, "not json", false},
      {401, "", false},
  };
  for (const Case& c : cases) {
    m_parent.Set("/agent", Route::Answer(c.status, c.body));
    AgentLink link = LinkToParent();
    EXPECT_EQ(QueryAgent(link, 1000), c.linked) << c.body;
    if (c.linked) {
      EXPECT_EQ(link.pid, 77);
      EXPECT_EQ(link.token, "T");
      EXPECT_EQ(link.type, "beta");
      EXPECT_EQ(link.port, 6881);
    }
  }
}

TEST_F(AgentLinkTest, TheSameVedevHasTheSameTypeAndVersionInAnyCase) {
  struct Case {
    const char* type;
    const char* version;
    bool same;
  } cases[] = {
      {"RETAIL", "1.2.3.4", true},
      {"beta", "1.2.3.4", false},
      {"retail", "1.2.3.5", false},
  };
  for (const Case& c : cases) {
    AgentLink link = LinkToParent();
    EXPECT_EQ(IsSameAgent(link, c.type, c.version), c.same) << c.type << " " << c.version;
  }
  m_parent.Stop();
  AgentLink link = LinkToParent();
  EXPECT_FALSE(IsSameAgent(link, "retail", "1.2.3.4"));
}

TEST_F(AgentLinkTest, AChildWaitsForAParentThatAnswersLateAndThenRegisters) {
  m_parent.Set("/agent", Route::Answer(200, AgentAnswer(), 3));
  AgentLink link = LinkToParent();
  ASSERT_TRUE(ConnectToParent(link, &m_registration));
  const std::string general = LogText();
  size_t tries = 0;
  for (size_t at = 0; (at = general.find("AgentCommunication: Could not establish a connection to "
                                         "parent Vedev. Trying again.\n",
                                         at)) != std::string::npos;
       ++at) {
    ++tries;
  }
  EXPECT_EQ(tries, 3u);
  EXPECT_EQ(Pauses(), 3u);
  EXPECT_EQ(m_parent.Requests().back().path, "/spawned");
}

TEST_F(AgentLinkTest, ARegistrationTheParentRefusesIsTriedAgain) {
  m_parent.Set("/spawned", Route::Answer(200, "{}", 1));
  AgentLink link = LinkToParent();
  ASSERT_TRUE(ConnectToParent(link, &m_registration));
  EXPECT_TRUE(
      Logged("AgentCommunication: Received 500 when posting child data to parent "
             "Vedev.\n"));
  EXPECT_TRUE(
      Logged("AgentCommunication: Could not send process information to parent Vedev. "
             "Trying again.\n"));
  EXPECT_EQ(m_parent.Count(), 4u);  // /agent, /spawned refused, /agent, /spawned
}

TEST_F(AgentLinkTest, AParentThatNeverAnswersIsGivenUpAfterThirtySeconds) {
  const int port = m_parent.Port();
  m_parent.Stop();
  AgentLink link;
  link.SetPort(port);
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  EXPECT_FALSE(ConnectToParent(link, &m_registration));
  const uint32_t waited = Quillmar::Time::GetMilliseconds() - start;
  EXPECT_GT(waited, kConnectLimitMs);
  EXPECT_LE(waited, kConnectLimitMs + kConnectPauseMs);
  EXPECT_TRUE(
      Logged("AgentCommunication: Failed to establish a connection to the parent Vedev "
             "on port " +
                 std::to_string(port) + ".\n",
             kLogErrors));
  EXPECT_TRUE(m_recordsMade.empty());
}

TEST_F(AgentLinkTest, AShutdownSignalEndsTheWaitForTheParent) {
  const int port = m_parent.Port();
  m_parent.Stop();
  GetAgentState()->RequestExit();
  AgentLink link;
  link.SetPort(port);
  EXPECT_FALSE(ConnectToParent(link, &m_registration));
  EXPECT_EQ(Pauses(), 1u);
  EXPECT_TRUE(Logged("AgentCommunication: Stopped waiting for the parent Vedev on port " +
                         std::to_string(port) + ".\n",
                     kLogErrors));
}

TEST(ConnectTimeoutTest, DoublesButNeverRunsPastTheWaitNorWraps) {
  struct Case {
    uint32_t timeout;
    uint32_t passed;
    uint32_t next;
  } cases[] = {
      {1000, 1100, 2000}, {2000, 3200, 4000},        {16000, 15000, 15000},   {1000, 29950, 50},
      {1000, 30000, 1},   {0x80000000u, 100, 29900}, {0xFFFFFFFFu, 0, 30000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextConnectTimeout(c.timeout, c.passed), c.next) << c.timeout << " " << c.passed;
  }
}

TEST_F(AgentLinkTest, ABetaVedevShutsARetailVedevDown) {
  struct Case {
    const char* type;
    int deleteStatus;
    const char* line;  // null: no shutdown is asked for
    const char* log;
  } cases[] = {
      {"Retail", 200, "Performed Forced Shutdown of Retail Vedev (pid 77) running on port %d.\n",
       kLogGeneral},
      {"retail", 500, "Failed Forced Shutdown of Retail Vedev (pid 77) running on port %d.\n",
       kLogErrors},
      {"beta", 200, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    RecordingServer retail;
    retail.Set("/agent", Route::Answer(200, AgentAnswer(c.type)));
    retail.SetFor("DELETE", "/agent", Route::Answer(c.deleteStatus, "{}"));
    ForceShutdownRetail(retail.Port());
    const SeenRequest seen = retail.Requests().back();
    if (c.line == nullptr) {
      EXPECT_EQ(seen.method, "GET") << c.type;
      continue;
    }
    EXPECT_EQ(seen.method, "DELETE");
    EXPECT_EQ(seen.path, "/agent");
    EXPECT_EQ(seen.body, "{\r\n\t\"forced_shutdown\": true\r\n}\r\n\r\n");
    EXPECT_EQ(seen.Header("Authorization"), kParentToken);
    char line[256];
    snprintf(line, sizeof(line), c.line, retail.Port());
    EXPECT_TRUE(Logged(line, c.log)) << line;
  }
}

TEST_F(AgentLinkTest, TheRequestCallsGiveThePeersStatusOr500) {
  m_parent.Set("/ok", Route::Answer(201, "created"));
  m_parent.Set("/refused", Route::Answer(404, "missing"));
  const std::string url = "http://127.0.0.1:" + std::to_string(m_parent.Port());
  std::string answer = "before";
  EXPECT_EQ(Post((url + "/ok").c_str(), "{}", "TOKEN", 1000, &answer), 201);
  EXPECT_EQ(answer, "created");
  EXPECT_EQ(m_parent.Requests().back().Header("Authorization"), "TOKEN");
  answer = "before";
  EXPECT_EQ(Get((url + "/refused").c_str(), nullptr, 1000, &answer), 500);
  EXPECT_EQ(Delete((url + "/refused").c_str(), "{}", "", 1000, &answer), 500);
  EXPECT_EQ(answer, "before");
  EXPECT_EQ(m_parent.Requests().back().Header("Authorization"), "");
  m_parent.Stop();
  EXPECT_EQ(Get((url + "/ok").c_str(), nullptr, 1000, &answer), 500);
  EXPECT_EQ(answer, "before");
}

TEST_F(AgentLinkTest, ARegisteredChildEndsItselfFiveMinutesAfterTheLastCommand) {
  ASSERT_TRUE(StartParentLink(m_parent.Port(), m_registration));
  EXPECT_EQ(GetParentLink()->pid, kParentPid);
  EXPECT_EQ(GetParentLink()->token, kParentToken);
  EventManager& events = *GetEventManager();
  AdvanceMilliseconds(300000 - 1);
  events.Tick();
  EXPECT_FALSE(GetAgentState()->ExitRequested());
  // A command resets the timer: five minutes from then.
  ResetForcedShutdownTimer();
  AdvanceMilliseconds(300000);
  events.Tick();
  EXPECT_FALSE(GetAgentState()->ExitRequested());
  AdvanceMilliseconds(1);
  events.Tick();
  EXPECT_TRUE(GetAgentState()->ExitRequested());
  EXPECT_TRUE(Logged("Handle Event: \"forced shutdown event\"\n"));
}

TEST_F(AgentLinkTest, AChildThatCannotReachItsParentFailsItsStartWithoutTheEvent) {
  const int port = m_parent.Port();
  m_parent.Stop();
  EXPECT_FALSE(StartParentLink(port, m_registration));
  AdvanceMilliseconds(2 * 300000);
  GetEventManager()->Tick();
  EXPECT_FALSE(GetAgentState()->ExitRequested());
}

TEST_F(ChildTest, AStartedChildFindsItsPermitInItsEnvironmentAndItsParentsPort) {
  const std::string written = Path("child.txt");
  pid_t pid = -1;
  ASSERT_TRUE(StartChildAgent(*m_spawned, "/bin/sh",
                              {"-c", "echo \"$" + std::string(kParentSecretVariable) + " $0\" > " +
                                         written + ".new && mv " + written + ".new " + written},
                              6881, &pid));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Exists("child.txt") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string text = ReadText("child.txt");
  ASSERT_EQ(text.size(), 32u + 1 + strlen("--betaport=6881") + 1) << text;
  EXPECT_EQ(text.substr(32), " --betaport=6881\n");
  const std::string secret = text.substr(0, 32);
  // Not in this process's own environment.
  EXPECT_EQ(getenv(kParentSecretVariable), nullptr);

  // Only the started process may show it.
  Registrant other;
  other.claimedPid = other.callerPid = pid + 1;
  other.callerUserKnown = true;
  other.callerUser = FakeClients::kOurUser;
  EXPECT_EQ(m_spawned->Permits().Redeem(secret, other), PermitVerdict::kRefused);
  Registrant child = other;
  child.claimedPid = child.callerPid = pid;
  EXPECT_EQ(m_spawned->Permits().Redeem(secret, child), PermitVerdict::kChild);

  // A start that fails leaves no permit behind.
  EXPECT_FALSE(StartChildAgent(*m_spawned, "/no/such/Vedev", {}, 6881, &pid));
  EXPECT_EQ(m_spawned->Permits().PendingForTesting(), 0u);
  EXPECT_TRUE(
      Logged("Could not start the child Vedev \"/no/such/Vedev\" (error 2).\n", kLogErrors));
}

}  // namespace
}  // namespace Vedev::Testing
