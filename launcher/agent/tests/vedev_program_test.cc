// The Launcher's client and the Vedev program as a user meets them: no Vedev runs, so the client
// starts the switcher in the Vedev's base folder, the switcher starts the channel's newest Vedev,
// the client finds it on the port of "Vedev.dat", registers, is served, signs off, and the Vedev
// then ends by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "agent/app/testing/VedevRun.h"
#include "core/System/Log/Log.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AsyncStatusCheck.h"
#include "launcher/agent/CommandResults.h"
#include "platform/KnownFolders.h"

namespace Vedev::Testing {
namespace {

void InstallProgram(const fs::path& bundle, const fs::path& executable) {
  const fs::path folder = bundle / "Contents" / "MacOS";
  fs::create_directories(folder);
  fs::copy_file(executable, folder / "Vedev");
}

// Waits for the end of a process that this one adopted as its subreaper; false after `patience`.
bool AwaitEnd(pid_t pid, std::chrono::milliseconds patience, int* status) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    const pid_t ended = waitpid(pid, status, WNOHANG);
    if (ended == pid) return true;
    if (ended < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class LauncherStartsVedevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Vedev is the switcher's child; once the switcher has ended, it becomes ours.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    m_dir = MakeRunFolder("launcher-vedev-");
    ASSERT_FALSE(m_dir.empty());
    m_base = m_dir / "Sorvendale" / "Vedev";
    // The switcher is the bundle of the Vedev's name in the base folder; two retail Vedevs sit
    // beside it, of which the switcher must take the higher-numbered one.
    InstallProgram(m_base / "Vedev.app", QM_SWITCHER_EXECUTABLE);
    InstallProgram(m_base / "Vedev.12" / "Vedev.app", QM_VEDEV_EXECUTABLE);
    fs::create_directories(m_base / "Vedev.9" / "Vedev.app");  // holds no program
    m_port = FreeLoopbackPort();
    ASSERT_NE(m_port, 0);
    std::ofstream(m_base / "Vedev.dat") << m_port << "\n";
    // Its hosts on loopback, where nothing answers: the test asks no name of DNS.
    std::ofstream(m_base / "Vedev.config.xml")
        << "<config><setting name=\"patch_server_url\" value=\"http://127.0.0.1:"
        << FreeLoopbackPort() << "/patch\"/></config>\n";
    std::ofstream(m_dir / "Launcher.DEBUG") << "agentdir=" << m_base.string() << "\n";
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData,
                                                 (m_dir / "shared").string());
    Quillmar::Log::SetChannelOption(2, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
    // The Vedev closes soon after its last client has gone.
    setenv("VEDEV_SHUTDOWN_DELAY_MS", "300", 1);
    m_settings.applicationPath = (m_dir / "Launcher.app").string();
    m_settings.locale = "frFR";
  }
  void TearDown() override {
    if (m_vedev > 0 && kill(m_vedev, SIGKILL) == 0) waitpid(m_vedev, nullptr, 0);
    unsetenv("VEDEV_SHUTDOWN_DELAY_MS");
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData, "");
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  fs::path m_dir;
  fs::path m_base;
  uint16_t m_port = 0;
  pid_t m_vedev = -1;
  Corvane::AgentAccessSettings m_settings;
};

TEST_F(LauncherStartsVedevTest, TheClientStartsTheVedevThroughTheSwitcherAndLetsItEnd) {
  Corvane::AgentClient client(m_settings);
  ASSERT_TRUE(client.EnsureAgentRunning());
  const AgentInfo info = client.StatusCheck().GetInfo();
  ASSERT_TRUE(info.found) << "last error " << info.lastError;
  m_vedev = info.pid;
  EXPECT_NE(info.pid, getpid());
  EXPECT_EQ(info.port, m_port);  // the port it was given in its port file
  EXPECT_EQ(info.type, "retail");
  ASSERT_EQ(client.Token().size(), 32u);

  // The Vedev that runs is the newest one, started with the Launcher's locale.
  std::string log;
  for (const auto& entry : fs::directory_iterator(m_base / "Vedev.12" / "Logs")) {
    if (entry.path().filename().string().rfind("Vedev-", 0) == 0) log += ReadFile(entry.path());
  }
  EXPECT_NE(log.find("'--locale=frFR'"), std::string::npos) << log;

  // Served with the token it took: the Vedev's own state. It asks its patch server (where
  // nothing answers) for a newer self as it starts, 1000 and 1007 until that pass is over, and is
  // complete once it is.
  Corvane::ByteBuffer buffer;
  bool served = false;
  int32_t state = 0;
  EXPECT_TRUE(Within([&] {
    served = client.PerformOperation(Corvane::CommandRecord(2, "agent"), buffer);
    if (served) state = Corvane::CheckResult<Corvane::UpdateProgressResult>(buffer).state;
    return !served || (state != 1000 && state != 1007);
  })) << "the self update still runs: " << state;
  ASSERT_TRUE(served);
  EXPECT_EQ(state, 1004);

  // Signed off, the Launcher was the last client: the Vedev ends on its own, and well, once its
  // next client validation (every 10 s) has found nobody left.
  EXPECT_FALSE(client.PerformOperation(Corvane::CommandRecord(4, "gm3"), buffer));
  int status = -1;
  ASSERT_TRUE(AwaitEnd(m_vedev, std::chrono::seconds(40), &status)) << "the Vedev still runs";
  m_vedev = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace Vedev::Testing
