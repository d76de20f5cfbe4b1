// The Launcher's start-up end to end with a second process: the same product ends and wakes the
// running Launcher, another product goes on and is told which one runs, "--test" skips the
// check, and a critical self-update starts a new copy with the same arguments.
#include "launcher/flow/Startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTimer>

#include <unistd.h>

#include <vector>

#include "launcher/flow/LauncherPaths.h"
#include "launcher/flow/SingleApplication.h"
#include "launcher/flow/testing/LogCapture.h"
#include "launcher/flow/tests/PeerProcess.h"
#include "platform/Elevation.h"
#include "platform/ProcessSpawner.h"

namespace Corvane {
namespace {

using Testing::LogCapture;
using Testing::PeerProcess;
using Testing::UniqueId;

// What the UI controller does in these tests once it is made.
struct Script {
  bool setRelaunch = false;
  int exitCode = 0;
};

class ScriptedUI : public IStartupUI {
 public:
  explicit ScriptedUI(const Script& script) {
    QTimer::singleShot(0, [script] {
      if (script.setRelaunch) StartupFlag(true);
      QCoreApplication::exit(script.exitCode);
    });
  }
  void ActivateMainWindow() override {}
};

class TestProgram : public ILauncherProgram {
 public:
  explicit TestProgram(QString id) : m_id(std::move(id)) {}

  std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) override {
    return std::make_unique<QCoreApplication>(argc, argv);
  }
  std::unique_ptr<IStartupUI> MakeUIController() override {
    uiMade = true;
    otherAtUI = AnotherLauncherProductCode();
    return std::make_unique<ScriptedUI>(script);
  }
  void Relaunch(const std::vector<std::string>& arguments) override {
    relaunched = true;
    relaunchArguments = arguments;
  }
  void Pause(uint32_t milliseconds) override { pauses.push_back(milliseconds); }
  QString SingleApplicationId() const override { return m_id; }

  Script script;
  bool uiMade = false;
  std::string otherAtUI;
  bool relaunched = false;
  std::vector<std::string> relaunchArguments;
  std::vector<uint32_t> pauses;

 private:
  QString m_id;
};

bool RunLauncher(TestProgram& program, std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return LauncherMain(false, static_cast<int>(arguments.size()), argv.data(), program);
}

// The lock and the socket of the id (a peer that the test kills leaves its socket behind).
void RemoveLock(const QString& id) {
  const SingleApplication application(id, QString());
  QFile::remove(application.lockFilePath());
  QLocalServer::removeServer(application.serverPath());
}

// Each start-up begins as in a new process: no relaunch asked for, no other Launcher known. The
// lock files of the ids a test used go with it, also when it failed half-way.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStartupStateForTesting(); }
  void TearDown() override {
    ResetStartupStateForTesting();
    for (const QString& id : m_ids) RemoveLock(id);
  }
  QString Id(const char* name) {
    m_ids.push_back(UniqueId(name));
    return m_ids.back();
  }

 private:
  std::vector<QString> m_ids;
};

TEST(StartOptions, IdentityAndTestFlag) {
  const struct {
    std::vector<std::string> arguments;
    const char* identity;
    bool test;
  } cases[] = {
      {{"/L"}, "", false},
      {{"/L", "--game=qorenus"}, "--game=qorenus", false},
      {{"/L", "--game=a", "--tomePath=/t", "--game=b"}, "--game=b", false},
      {{"/L", "--Game=qorenus", "--game"}, "", false},
      {{"/L", "--test"}, "", true},
      {{"/L", "--testing", "--TEST", "-test"}, "", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> copy = c.arguments;
    std::vector<char*> argv;
    for (std::string& argument : copy) argv.push_back(argument.data());
    const StartOptions options = ReadStartOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.identity, c.identity);
    EXPECT_EQ(options.test, c.test);
  }
}

TEST_F(StartupTest, ALauncherOfTheSameProductWakesTheRunningOneAndEnds) {
  const QString id = Id("Same");
  PeerProcess first({QStringLiteral("launcher"), id, QStringLiteral("--game=qorenus")});
  ASSERT_EQ(first.NextLine(), "ui other=");
  ASSERT_EQ(first.NextLine(), "ready");
  LogCapture log;
  TestProgram second(id);
  EXPECT_FALSE(RunLauncher(second, {"/Apps/L.app", "--game=qorenus"}));
  EXPECT_FALSE(second.uiMade);
  EXPECT_EQ(second.pauses, std::vector<uint32_t>(10, 500));
  EXPECT_TRUE(log.Contains("Starting  /Apps/L.app --game=qorenus\n"));
  EXPECT_TRUE(log.Contains("Using QT Webkit Version 2.0.0\n"));
  EXPECT_TRUE(log.Contains("Another instance is already running.  Shutting down...\n"));
  EXPECT_EQ(first.NextLine(), "activated");
  EXPECT_EQ(first.Finish(), 0);
  RemoveLock(id);
}

TEST_F(StartupTest, ALauncherOfAnotherProductGoesOnAndKnowsWhichRuns) {
  // The identity is compared with case: "--game=QORENUS" is another product.
  for (const char* mine : {"--game=kv2enus", "--game=QORENUS"}) {
    ResetStartupStateForTesting();
    const QString id = Id("Other");
    PeerProcess first({QStringLiteral("launcher"), id, QStringLiteral("--game=qorenus")});
    ASSERT_EQ(first.NextLine(), "ui other=");
    ASSERT_EQ(first.NextLine(), "ready");
    TestProgram second(id);
    EXPECT_FALSE(RunLauncher(second, {"/Apps/L.app", mine}));
    EXPECT_TRUE(second.uiMade) << mine;
    EXPECT_EQ(second.otherAtUI, "qorenus") << mine;
    EXPECT_TRUE(AnotherLauncherRunning());
    EXPECT_EQ(first.NextLine(), "activated");
    EXPECT_EQ(first.Finish(), 0);
    RemoveLock(id);
  }
}

TEST_F(StartupTest, WithTestTwoLaunchersRunSideBySide) {
  const QString id = Id("Test");
  PeerProcess first({QStringLiteral("launcher"), id, QStringLiteral("--game=qorenus")});
  ASSERT_EQ(first.NextLine(), "ui other=");
  ASSERT_EQ(first.NextLine(), "ready");
  TestProgram second(id);
  EXPECT_FALSE(RunLauncher(second, {"/Apps/L.app", "--game=qorenus", "--test"}));
  EXPECT_TRUE(second.uiMade);
  EXPECT_TRUE(second.pauses.empty());
  EXPECT_FALSE(AnotherLauncherRunning());
  EXPECT_EQ(first.NextLine(500), "");  // nobody woke it
  RemoveLock(id);
}

TEST_F(StartupTest, ACriticalSelfUpdateStartsANewCopyWithTheSameArguments) {
  LogCapture log;
  const QString id = Id("Relaunch");
  TestProgram program(id);
  program.script.setRelaunch = true;
  program.script.exitCode = 5;
  EXPECT_TRUE(RunLauncher(program, {"/Apps/L.app", "--game=qorenus", "--tomePath=/t/x.tome"}));
  EXPECT_TRUE(program.uiMade);
  EXPECT_TRUE(program.relaunched);
  EXPECT_EQ(program.relaunchArguments,
            (std::vector<std::string>{"--game=qorenus", "--tomePath=/t/x.tome"}));
  EXPECT_TRUE(log.Contains("Relaunching Launcher with args --game=qorenus --tomePath=/t/x.tome\n"));
  RemoveLock(id);

  ResetStartupStateForTesting();
  TestProgram plain(id);
  EXPECT_FALSE(RunLauncher(plain, {"/Apps/L.app"}));
  EXPECT_FALSE(plain.relaunched);
  RemoveLock(id);
}

TEST_F(StartupTest, ALauncherOfAnotherUserStartsOnItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the other user's Launcher";
  int argc = 1;
  char program[16] = "launcher";
  char* argv[2] = {program, nullptr};
  QCoreApplication application(argc, argv);
  const QString id = Id("OtherUser");
  SingleApplication first(id, QStringLiteral("--game=qorenus"));
  ASSERT_FALSE(first.isRunning());
  PeerProcess second({QStringLiteral("--as-nobody"), QStringLiteral("launcher"), id,
                      QStringLiteral("--game=qorenus")});
  // Its lock is its own: it makes its interface and runs beside this user's.
  EXPECT_EQ(second.NextLine(), "ui other=");
  EXPECT_EQ(second.NextLine(), "ready");
  QFile::remove(first.lockFilePath());
}

TEST_F(StartupTest, RelaunchArgumentsTravelOneByOne) {
  char pattern[] = "/tmp/quillmar-relaunch-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string bundle = std::string(pattern) + "/Quillmar Launcher.app";
  const std::string program = bundle + "/Contents/MacOS/Quillmar Launcher";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bundle + "/Contents/MacOS")));
  QFile file(QString::fromStdString(program));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ResetLauncherPathsForTesting();
  CurrentClientInfo().launchPath = bundle;
  // Kept for good: the started program's reaper may still ask them after the test.
  static auto& spawner = *new Quillmar::Platform::FakeProcessSpawner();
  static auto& elevation =
      *new Quillmar::Platform::FakeElevation(Quillmar::Platform::ElevationAnswer::kGranted);
  Quillmar::Platform::ScopedProcessSpawnerForTesting installed(&spawner);
  Quillmar::Platform::ScopedElevationForTesting elevated(&elevation);

  // An argument with a line feed in it stays one argument, and an empty one stays too.
  const std::vector<std::string> arguments = {"--game=qorenus", "--tomePath=/t/a\nb", ""};
  Relaunch(arguments);
  const auto requests = spawner.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].executable, program);
  EXPECT_EQ(requests[0].arguments, arguments);
  spawner.EndChild(40000 + static_cast<pid_t>(requests.size()) - 1, 0);
  ResetLauncherPathsForTesting();
  QDir(QString::fromLatin1(pattern)).removeRecursively();
}

}  // namespace
}  // namespace Corvane
