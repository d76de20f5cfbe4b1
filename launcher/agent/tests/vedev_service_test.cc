// The Launcher's client at the Vedev's own door: the real HTTP server with request admission in
// front of the router, the client registry and the /agent resource, on a free loopback port.
// The client finds the Vedev through its port file, registers at /agent, is admitted with the
// token it took, and signs off.
#include <gtest/gtest.h>
#include <unistd.h>

#include "agent/service/auth/testing/AuthTestSupport.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AsyncStatusCheck.h"
#include "platform/KnownFolders.h"

namespace Vedev::Testing {
namespace {

class LauncherAtVedevTest : public AdmissionTest {
 protected:
  void SetUp() override {
    AdmissionTest::SetUp();
    Quillmar::Log::SetChannelOption(2, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData,
                                                 m_dir + "/shared");
    Start();
    const std::string vedev = m_dir + "/vedev";
    ASSERT_EQ(mkdir(vedev.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((vedev + "/Vedev.app").c_str(), 0755), 0);
    std::ofstream(vedev + "/Vedev.dat") << m_config.port << "\n";
    std::ofstream(m_dir + "/Launcher.DEBUG") << "agentdir=" << vedev << "\n";
    m_settings.applicationPath = m_dir + "/Launcher.app";
    m_settings.locale = "enUS";
  }
  void TearDown() override {
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData, "");
    AdmissionTest::TearDown();
  }

  Corvane::AgentAccessSettings m_settings;
};

TEST_F(LauncherAtVedevTest, RegistersWithItsTokenAndSignsOff) {
  Corvane::AgentClient client(m_settings);
  ASSERT_TRUE(client.EnsureAgentRunning());
  const AgentInfo info = client.StatusCheck().GetInfo();
  ASSERT_TRUE(info.found);
  EXPECT_EQ(info.port, m_config.port);
  EXPECT_EQ(info.pid, getpid());  // the Vedev's process, which is this one here
  EXPECT_EQ(info.type, "retail");

  const std::string token = client.Token();
  ASSERT_EQ(token.size(), 32u);
  const std::vector<ProcessRegistry::Record> records = Registry().RecordsForTesting();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].pid, getpid());
  EXPECT_EQ(ClientTokenText(records[0].token), token);

  // Admitted with the token: the Vedev's own state as a progress answer.
  Corvane::ByteBuffer buffer;
  ASSERT_TRUE(client.PerformOperation(Corvane::CommandRecord(2, "agent"), buffer));
  const auto& agent = Corvane::CheckResult<Corvane::UpdateProgressResult>(buffer);
  EXPECT_EQ(agent.state, 1004);
  EXPECT_TRUE(agent.done);
  // A resource that does not exist is a quiet failure, not a refusal.
  EXPECT_FALSE(client.PerformOperation(Corvane::CommandRecord(11, "gm3"), buffer));
  EXPECT_EQ(m_refusals.load(), 0);

  // Nothing of the product runs: the client signs off and its record goes.
  EXPECT_FALSE(client.PerformOperation(Corvane::CommandRecord(4, "gm3"), buffer));
  EXPECT_TRUE(Registry().RecordsForTesting().empty());
  try {
    client.PerformOperation(Corvane::CommandRecord(11, "gm3"), buffer);
    ADD_FAILURE() << "the old token was admitted";
  } catch (const Corvane::EngineException& e) {
    EXPECT_EQ(e.Code(), 5);
  }
  // The next check registers the Launcher again, with a new token.
  EXPECT_TRUE(client.EnsureAgentRunning());
  EXPECT_NE(client.Token(), token);
  EXPECT_EQ(Registry().RecordsForTesting().size(), 1u);
}

}  // namespace
}  // namespace Vedev::Testing
