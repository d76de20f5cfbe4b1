// The Launcher's client at the running Vedev's door: the built program on a free loopback port,
// found through the folder the Launcher's override file names. The client registers at /agent,
// is admitted with the token it took, is told quietly of a resource that is not there, signs
// off, is refused with its old token, and registers again with a new one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "agent/app/testing/VedevRun.h"
#include "core/System/Log/Log.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AsyncStatusCheck.h"
#include "launcher/agent/CommandResults.h"
#include "platform/KnownFolders.h"

namespace Vedev::Testing {
namespace {

class LauncherAtVedevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = MakeRunFolder("launcher-door-");
    ASSERT_FALSE(m_dir.empty());
    // Installed as for use: the switcher beside the bundle, whose presence tells the Launcher that
    // a Vedev is installed there, a version, and its own home and temporary folders.
    m_run.InstallSwitcher();
    m_run.SetBundleVersion("13.0.0.100");
    const fs::path home = m_run.Base() / "home";
    const fs::path temporary = m_run.Base() / "tmp";
    fs::create_directories(home / "config");
    fs::create_directories(temporary);
    m_run.Start({"--port=" + std::to_string(FreeLoopbackPort())}, {},
                {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                 "XDG_DATA_HOME=" + (home / "data").string(),
                 "XDG_RUNTIME_DIR=" + temporary.string(), "TMPDIR=" + temporary.string()});
    m_port = m_run.AwaitPort();
    ASSERT_NE(m_port, 0) << m_run.Printed();
    // The Launcher finds the Vedev through the port file in the folder its override file names.
    std::ofstream(m_dir / "Launcher.DEBUG") << "agentdir=" << m_run.Base().string() << "\n";
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData,
                                                 (m_dir / "shared").string());
    Quillmar::Log::SetChannelOption(2, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
    m_settings.applicationPath = (m_dir / "Launcher.app").string();
    m_settings.locale = "enUS";
  }
  void TearDown() override {
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData, "");
    std::error_code ignored;
    if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
  }

  VedevRun m_run;
  int32_t m_port = 0;
  fs::path m_dir;
  Corvane::AgentAccessSettings m_settings;
};

TEST_F(LauncherAtVedevTest, RegistersWithItsTokenAndSignsOff) {
  Corvane::AgentClient client(m_settings);
  ASSERT_TRUE(client.EnsureAgentRunning()) << m_run.Printed();
  const AgentInfo info = client.StatusCheck().GetInfo();
  ASSERT_TRUE(info.found) << "last error " << info.lastError << "\n" << m_run.Printed();
  EXPECT_EQ(info.port, m_port);
  EXPECT_EQ(info.pid, m_run.Pid());
  const std::string token = client.Token();
  ASSERT_EQ(token.size(), 32u);

  // Admitted with the token: the Vedev's own state as a progress answer.
  Corvane::ByteBuffer buffer;
  ASSERT_TRUE(client.PerformOperation(Corvane::CommandRecord(2, "agent"), buffer));
  EXPECT_NO_THROW(Corvane::CheckResult<Corvane::UpdateProgressResult>(buffer));
  // A resource that does not exist is a quiet failure, not a refusal.
  try {
    EXPECT_FALSE(client.PerformOperation(Corvane::CommandRecord(11, "gm3"), buffer));
  } catch (const Corvane::EngineException& e) {
    ADD_FAILURE() << "refused with " << e.Code();
  }

  // Nothing of the product runs: the client signs off, and its old token is refused.
  EXPECT_FALSE(client.PerformOperation(Corvane::CommandRecord(4, "gm3"), buffer));
  try {
    client.PerformOperation(Corvane::CommandRecord(11, "gm3"), buffer);
    ADD_FAILURE() << "the old token was admitted";
  } catch (const Corvane::EngineException& e) {
    EXPECT_EQ(e.Code(), 5);
  }
  // The next check registers the Launcher again, with a new token that is admitted.
  EXPECT_TRUE(client.EnsureAgentRunning());
  EXPECT_NE(client.Token(), token);
  EXPECT_TRUE(client.PerformOperation(Corvane::CommandRecord(2, "agent"), buffer));
}

}  // namespace
}  // namespace Vedev::Testing
