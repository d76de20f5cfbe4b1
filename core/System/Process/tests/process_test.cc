#include "core/System/Process/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/System/Using/ProgramVariant.h"
#include "core/Testing/WaitUntil.h"
#include "platform/Elevation.h"
#include "platform/ProcessSpawner.h"
#include "platform/RunningPrograms.h"
#include "platform/SystemLog.h"
#include "platform/URLOpener.h"

namespace Quillmar::Process {
namespace {

using Quillmar::Testing::WaitUntil;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::atomic<int> g_calls{0};
std::atomic<uintptr_t> g_context{0};
void CountEnd(uintptr_t context) {
  g_context = context;
  g_calls.fetch_add(1);
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/process-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    g_calls = 0;
    g_context = 0;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + m_folder + "'").c_str()), 0); }

  // A shell script in the test folder.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = m_folder + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  static LaunchParams Plain(std::vector<std::string> arguments) {
    LaunchParams params;
    params.arguments = std::move(arguments);
    params.elevation = kElevateNever;
    return params;
  }

  std::string m_folder;
};

TEST_F(ProcessTest, PathThatNamesNoProgramGivesReasonOne) {
  ASSERT_EQ(mkdir((m_folder + "/Empty.app").c_str(), 0755), 0);
  const std::string cases[] = {m_folder + "/missing", m_folder + "/Empty.app",
                               std::string(1100, 'a')};
  for (const std::string& path : cases) {
    LaunchParams params = Plain({});
    LaunchResult result;
    EXPECT_FALSE(LaunchChildProcess(path.c_str(), &params, &result)) << path;
    EXPECT_EQ(result.reason, kReasonNotFound);
    EXPECT_EQ(result.status, kStatusLaunching);
    EXPECT_EQ(result.monitor.thread, nullptr) << "no monitor for a program that never ran";
  }
  LaunchResult result;
  EXPECT_FALSE(LaunchChildProcess(nullptr, nullptr, &result));
  EXPECT_EQ(result.reason, kReasonNotFound);
}

TEST_F(ProcessTest, WaitFlagReturnsAfterTheEndWithTheExitStatus) {
  for (uint32_t options : {0u, kOptionPlainTask}) {
    LaunchParams params = Plain({"-c\nexit 3"});
    params.wait = true;
    params.options = options;
    params.exitCallback = &CountEnd;
    params.callbackContext = 77;
    LaunchResult result;
    ASSERT_TRUE(LaunchChildProcess("/bin/sh", &params, &result));
    EXPECT_EQ(result.status, kStatusEnded) << "options " << options;
    EXPECT_EQ(result.reason, kReasonNone);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_GT(result.pid, 0);
    result.monitor.Stop();
  }
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(g_context, 77u);
}

TEST_F(ProcessTest, SplitArgumentsCutsAtLineFeedsAndDropsEmptyPieces) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"a\nb\n\nc"}, {"a", "b", "c"}},
      {{"\n\n", ""}, {}},
      {{"one two", "x\n"}, {"one two", "x"}},
      {{"\nlead", "trail\n\n"}, {"lead", "trail"}},
  };
  for (const Case& c : cases) {
    LaunchParams params;
    params.arguments = c.texts;
    std::vector<std::string> out{"stale"};
    EXPECT_TRUE(SplitArguments(&params, &out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(ProcessTest, ArgumentTextReachesTheProgramAsSeparateArguments) {
  Platform::FakeElevation granted(Platform::ElevationAnswer::kGranted);
  Platform::ScopedElevationForTesting elevation(&granted);
  const std::string out = m_folder + "/args";
  const std::string script = Script("args.sh", "printf '[%s]' \"$@\" > '" + out + "'");
  pid_t pid = -1;
  ASSERT_TRUE(LaunchWithArgumentText(script.c_str(), "a\nb\n\nc\n$HOME; rm -rf x", nullptr, 0,
                                     false, &pid, true));
  EXPECT_GT(pid, 0);
  EXPECT_EQ(ReadFile(out), "[a][b][c][$HOME; rm -rf x]");
}

TEST_F(ProcessTest, PlainTaskStartsInItsWorkingFolder) {
  const std::string out = m_folder + "/where";
  LaunchParams params = Plain({"-c\npwd > '" + out + "'"});
  params.options = kOptionPlainTask;
  params.workingFolder = "/usr";
  params.wait = true;
  LaunchResult result;
  ASSERT_TRUE(LaunchChildProcess("/bin/sh", &params, &result));
  EXPECT_EQ(ReadFile(out), "/usr\n");
}

TEST_F(ProcessTest, BundleFolderStartsItsExecutable) {
  const std::string macos = m_folder + "/Game.app/Contents/MacOS";
  ASSERT_EQ(system(("mkdir -p '" + macos + "'").c_str()), 0);
  const std::string out = m_folder + "/ran";
  const std::string script = Script("Game.app/Contents/MacOS/Game", "echo yes > '" + out + "'");
  LaunchParams params = Plain({});
  params.wait = true;
  LaunchResult result;
  ASSERT_TRUE(LaunchChildProcess((m_folder + "\\Game.app").c_str(), &params, &result));
  EXPECT_EQ(ReadFile(out), "yes\n");
}

TEST_F(ProcessTest, ElevationThatIsNotGrantedGivesItsReason) {
  struct Case {
    Platform::ElevationAnswer answer;
    int32_t reason;
  };
  const Case cases[] = {
      {Platform::ElevationAnswer::kCancelled, kReasonNotAuthorized},
      {Platform::ElevationAnswer::kRefused, kReasonNotAuthorized},
      {Platform::ElevationAnswer::kFailed, kReasonStartFailed},
  };
  for (const Case& c : cases) {
    Platform::FakeElevation fake(c.answer);
    Platform::ScopedElevationForTesting elevation(&fake);
    LaunchParams params = Plain({"-c\nexit 0"});
    params.elevation = kElevateAlways;
    LaunchResult result;
    EXPECT_FALSE(LaunchChildProcess("/bin/sh", &params, &result));
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(fake.AuthorizeCount(), 1);
    EXPECT_TRUE(fake.Executed().empty()) << "nothing starts without the rights";
  }
}

// The Launcher's build also leaves a line in the system log when the rights cannot be asked
// for or the elevated start fails; the Vedev's leaves none. Both refuse alike.
TEST_F(ProcessTest, TheLauncherTellsTheSystemLogOfAFailedAdministratorStart) {
  struct Case {
    Platform::ElevationAnswer answer;
    int spawnError;
    std::string line;
  };
  const Case cases[] = {
      {Platform::ElevationAnswer::kFailed, 0, "Error Creating Initial Authorization: 3"},
      {Platform::ElevationAnswer::kGranted, ENOENT,
       std::string("Failed to spawn Elevated process: ") + std::strerror(ENOENT)},
  };
  for (const Using::ProgramVariant variant :
       {Using::ProgramVariant::kVedev, Using::ProgramVariant::kLauncher}) {
    Using::SetProgramVariant(variant);
    for (const Case& c : cases) {
      Platform::FakeSystemLog log;
      Platform::ScopedSystemLogForTesting logging(&log);
      Platform::FakeProcessSpawner spawner;
      spawner.SetSpawnError(c.spawnError);
      Platform::ScopedProcessSpawnerForTesting spawning(&spawner);
      Platform::FakeElevation fake(c.answer);
      Platform::ScopedElevationForTesting elevation(&fake);
      LaunchParams params = Plain({"-c\nexit 0"});
      params.elevation = kElevateAlways;
      LaunchResult result;
      EXPECT_FALSE(LaunchChildProcess("/bin/sh", &params, &result));
      EXPECT_EQ(result.reason, kReasonStartFailed);
      EXPECT_EQ(log.Lines(), variant == Using::ProgramVariant::kLauncher
                                 ? std::vector<std::string>{c.line}
                                 : std::vector<std::string>{})
          << c.line;
    }
  }
  Using::ResetProgramVariantForTesting();
}

TEST_F(ProcessTest, FiftyArgumentsForAnAdministratorStartAreRefusedAfterAsking) {
  Platform::FakeElevation fake(Platform::ElevationAnswer::kGranted);
  Platform::ScopedElevationForTesting elevation(&fake);
  std::string text;
  for (int i = 0; i < 50; ++i) text += "x\n";
  LaunchParams params = Plain({text});
  params.elevation = kElevateAlways;
  LaunchResult result;
  EXPECT_FALSE(LaunchChildProcess("/bin/sh", &params, &result));
  EXPECT_EQ(result.reason, kReasonBadArguments);
  EXPECT_EQ(fake.AuthorizeCount(), 1);
  EXPECT_TRUE(fake.Executed().empty());
}

TEST_F(ProcessTest, WatchedProgramsEndIsReported) {
  LaunchParams params = Plain({"-c\nexit 7"});
  params.exitCallback = &CountEnd;
  params.callbackContext = 5;
  LaunchResult result;
  ASSERT_TRUE(LaunchChildProcess("/bin/sh", &params, &result));
  ASSERT_TRUE(WaitUntil([&] { return g_calls.load() == 1; }));
  EXPECT_EQ(result.status, kStatusEnded);
  EXPECT_EQ(result.exitStatus, 7);
  EXPECT_EQ(g_context, 5u);
  EXPECT_STREQ(result.monitor.thread->Name(),
               ("Process Monitor Thread (PID: " + std::to_string(result.pid) + ")").c_str());
  result.monitor.Stop();
}

TEST_F(ProcessTest, AdministratorStartWithoutWaitIsWatchedUntilItEnds) {
  Platform::FakeProcessSpawner spawner;
  Platform::ScopedProcessSpawnerForTesting spawning(&spawner);
  Platform::FakeElevation fake(Platform::ElevationAnswer::kGranted);
  Platform::ScopedElevationForTesting elevation(&fake);
  LaunchParams params = Plain({"--switcheradmin"});
  params.elevation = kElevateAlways;
  params.exitCallback = &CountEnd;
  LaunchResult result;
  ASSERT_TRUE(LaunchChildProcess("/bin/sh", &params, &result));
  ASSERT_EQ(fake.Executed().size(), 1u);
  EXPECT_EQ(fake.Executed()[0].arguments, std::vector<std::string>{"--switcheradmin"});
  usleep(250 * 1000);  // two passes of the monitor
  EXPECT_EQ(result.status, kStatusRunning);
  EXPECT_EQ(g_calls, 0);

  spawner.EndChild(result.pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return g_calls.load() == 1; }));
  EXPECT_EQ(result.status, kStatusEnded);
  result.monitor.Stop();
}

TEST_F(ProcessTest, TimeOutAndStopRequestEndTheMonitoringOnly) {
  for (bool timeOut : {true, false}) {
    LaunchParams params = Plain({"10"});
    params.timeoutMs = timeOut ? 1 : 0;
    params.exitCallback = &CountEnd;
    LaunchResult result;
    ASSERT_TRUE(LaunchChildProcess("/bin/sleep", &params, &result));
    if (timeOut) {
      ASSERT_TRUE(WaitUntil([&] { return result.reason.load() == kReasonTimedOut; }));
    }
    result.monitor.Stop();
    EXPECT_EQ(result.reason, timeOut ? kReasonTimedOut : kReasonStopped);
    EXPECT_EQ(result.status, kStatusRunning) << "the program itself goes on";
    ASSERT_GT(result.pid, 0);
    EXPECT_TRUE(Exists(result.pid));
    kill(result.pid, SIGKILL);
  }
  EXPECT_EQ(g_calls, 0);
}

TEST_F(ProcessTest, StartThatFailsGivesReasonThree) {
  const std::string path = m_folder + "/not-executable";
  std::ofstream(path) << "data";
  LaunchParams params = Plain({});
  LaunchResult result;
  EXPECT_FALSE(LaunchChildProcess(path.c_str(), &params, &result));
  EXPECT_EQ(result.reason, kReasonStartFailed);
  EXPECT_EQ(result.monitor.thread, nullptr);
}

TEST(ProcessQueryTest, ArgumentsLeaveOutTheSerialNumber) {
  Platform::FakeRunningPrograms programs({}, {"/x/Vedev", "-psn_0_12345", "--port=1120"});
  Platform::ScopedRunningProgramsForTesting scoped(&programs);
  ArgumentList list;
  ASSERT_TRUE(GetArguments(&list));
  EXPECT_EQ(list.texts, (std::vector<std::string>{"/x/Vedev", "--port=1120"}));
  ASSERT_EQ(list.pointers.size(), 3u);
  EXPECT_STREQ(list.pointers[1], "--port=1120");
  EXPECT_EQ(list.pointers[2], nullptr);
}

TEST(ProcessQueryTest, FindsProgramsByBundlePath) {
  Platform::FakeRunningPrograms programs({{11, "/usr/bin/editor"},
                                          {22, "/Games/Sorvendale.app/Contents/MacOS/Sorvendale"},
                                          {33, "/Games/Other/tool"}},
                                         {});
  Platform::ScopedRunningProgramsForTesting scoped(&programs);
  struct Case {
    const char* path;
    bool nameOnly;
    pid_t expected;  // -1: none
  };
  const Case cases[] = {
      {"/Games/Sorvendale.app", false, 22},
      {"\\games\\SORVENDALE.app\\Contents\\Resources\\x", false, 22},
      {"/Games/Sorvendale.apple", false, -1},
      {"/Games/Sorv", false, -1},
      {"Sorv", true, 22},
      {"/Games/Other/tool", false, 33},
      {"/Games/Other", false, -1},
      {"/usr/bin/ed", false, -1},
      {"", true, -1},
  };
  for (const Case& c : cases) {
    pid_t pid = -1;
    EXPECT_EQ(FindByBundlePath(c.path, &pid, c.nameOnly), c.expected != -1) << c.path;
    if (c.expected != -1) {
      EXPECT_EQ(pid, c.expected) << c.path;
    }
  }
  std::string bundle;
  ASSERT_TRUE(FindPidByBundlePath(
      "/Games/Sorvendale.app/Contents",
      [](const char* path, pid_t pid, void* context) {
        *static_cast<std::string*>(context) = path + std::string("#") + std::to_string(pid);
      },
      &bundle));
  EXPECT_EQ(bundle, "/Games/Sorvendale.app#22");
}

TEST(ProcessQueryTest, ProcessFactsAndURLs) {
  EXPECT_EQ(GetCurrentId(), getpid());
  EXPECT_TRUE(Exists(getpid()));
  EXPECT_FALSE(Exists(0x7FFFFFF0));
  EXPECT_FALSE(Exists(-1));

  Platform::FakeURLOpener opener;
  Platform::ScopedURLOpenerForTesting scoped(&opener);
  EXPECT_TRUE(OpenURL("https://example.invalid/a b"));
  EXPECT_FALSE(OpenURL(nullptr));
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{"https://example.invalid/a b"});
}

TEST_F(ProcessTest, ForkExecRunsTheProgramWithOneArgument) {
  const std::string made = m_folder + "/made by touch";
  ASSERT_TRUE(ForkExec("/usr/bin/touch", made.c_str()));
  EXPECT_TRUE(WaitUntil([&] { return access(made.c_str(), F_OK) == 0; }));
  EXPECT_FALSE(ForkExec((m_folder + "/no such program").c_str(), nullptr));
}

TEST_F(ProcessTest, ForkExecStartsThroughThePlatformSpawner) {
  static Platform::FakeProcessSpawner spawner;  // its reaper threads may outlive the test
  Platform::ScopedProcessSpawnerForTesting scoped(&spawner);
  ASSERT_TRUE(ForkExec("/usr/bin/touch", "x"));
  ASSERT_EQ(spawner.Requests().size(), 1u);
  EXPECT_EQ(spawner.Requests()[0].executable, "/usr/bin/touch");
  EXPECT_EQ(spawner.Requests()[0].arguments, std::vector<std::string>{"x"});
  ASSERT_TRUE(ForkExec("/bin/true", nullptr));
  EXPECT_TRUE(spawner.Requests()[1].arguments.empty());
  spawner.SetSpawnError(ENOENT);
  EXPECT_FALSE(ForkExec("/missing", nullptr));
  for (pid_t pid : {40000, 40001}) spawner.EndChild(pid, 0);  // the fake's first ids
}

}  // namespace
}  // namespace Quillmar::Process
