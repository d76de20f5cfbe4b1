// The client of the elevated instance in a parent that does not run as root (its effective user
// faked): the switcher's exit codes and command line, a missing switcher, a running instance
// found and reused, one of another version passed over, a start that never registers, the run
// modes, answers that count as done or failed, the switcher's time-out without a lock held, and
// the whole road through the real switcher with a fake elevation service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "agent/service/admin/Commands.h"
#include "agent/service/admin/tests/AdminTestSupport.h"
#include "platform/ProcessIdentity.h"
#include "shared/Testing/RecordingServer.h"

namespace Vedev::Testing {
namespace {

using namespace Vedev::Admin;

class ElevatedClientTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    m_switcher = m_dir + "/switcher.sh";
    m_calls = m_dir + "/switcher.calls";
    UseSwitcher(0);
    SetSettings([](ClientSettings&) {});
  }

  // The switcher: a script that records its command line (and, with a secret on its input, the
  // input's first line) and ends with `code` (after `pause`).
  void UseSwitcher(int code, const std::string& pause = "") {
    Make(m_switcher, "#!/bin/sh\ncase \"$*\" in *--parentsecret=-*) read -r input; "
                     "echo \"$@ input:$input\";; *) echo \"$@\";; esac >> '" +
                         m_calls + "'\n" + pause + "exit " + std::to_string(code) + "\n");
    chmod(m_switcher.c_str(), 0755);
  }
  std::string Calls() const {
    std::ifstream in(m_calls);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The script as switcher, few and quick registration checks, then `change`.
  void SetSettings(const std::function<void(ClientSettings&)>& change) {
    ClientSettings settings;
    settings.switcherPath = m_switcher;
    settings.registrationChecks = 3;
    settings.checkIntervalMs = 1;
    settings.switcherTimeoutMs = 5000;
    change(settings);
    SetClientSettingsForTesting(settings);
  }

  // The parent does not run as root.
  Quillmar::Platform::FakeProcessIdentity m_identity{getpid(), kNobodyId};
  Quillmar::Platform::ScopedProcessIdentityForTesting m_installIdentity{&m_identity};
  std::string m_switcher;
  std::string m_calls;
};

TEST_F(ElevatedClientTest, TheSwitchersExitCodesMapToResults) {
  struct Case {
    int code;
    int32_t result;
    const char* line;
  } cases[] = {
      {0, kRunDone, nullptr},
      {1, kRunFailed, "SwitcherError: Could not find acceptable Vedev to launch.\n"},
      {2, kRunFailed, "SwitcherError: A malformed argument was passed to Vedev through Switcher\n"},
      {3, kRunFailed, "SwitcherError: Failed to launch Vedev through Switcher at \"%s\".\n"},
      {5, kRunDeclined, "SwitcherError: User was declined or cancelled elevation prompt.\n"},
      {4, kRunFailed,
       "SwitcherError: An error occurred while launching RavedUzAzivo through Switcher.\n"},
      {255, kRunFailed,
       "SwitcherError: An error occurred while launching RavedUzAzivo through Switcher.\n"},
  };
  for (const Case& c : cases) {
    UseSwitcher(c.code);
    const size_t before = AgentLog(kLogErrors).size();
    EXPECT_EQ(LaunchSwitcher(1234), c.result) << c.code;
    const std::string added = AgentLog(kLogErrors).substr(before);
    if (c.line == nullptr) {
      EXPECT_EQ(added.find("Error"), std::string::npos) << c.code;
      continue;
    }
    std::string line = c.line;
    const size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, m_switcher);
    EXPECT_NE(added.find(" " + line), std::string::npos) << c.code;
  }
}

TEST_F(ElevatedClientTest, TheSwitcherIsToldThePortTheChannelAndTheTestMode) {
  struct Case {
    const char* channel;
    bool test;
    const char* line;
  } cases[] = {
      {"retail", false, "--switcheradmin --adminport=1234\n"},
      {"BeTa", false, "--switcheradmin --adminport=1234 --switcherbeta\n"},
      {"pTr", true, "--switcheradmin --adminport=1234 --switcherptr --testagentadmin\n"},
      {"debug", false, "--switcheradmin --adminport=1234\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    *GetAgentChannel() = c.channel;
    GetOptions()->testAgentAdmin = c.test;
    LaunchSwitcher(1234);
    expected += c.line;
  }
  EXPECT_EQ(Calls(), expected);
}

TEST_F(ElevatedClientTest, TheSwitcherCarriesTheParentsPermitAndAFailedStartDropsIt) {
  const std::vector<std::string> secrets = {std::string(32, 'A'), std::string(32, 'B'), ""};
  size_t issued = 0;
  std::vector<std::string> withdrawn;
  SetAdminPermits({[&] { return secrets[issued++]; },
                   [&](const std::string& secret) { withdrawn.push_back(secret); }});
  EXPECT_EQ(LaunchSwitcher(1234), kRunDone);
  UseSwitcher(5);
  EXPECT_EQ(LaunchSwitcher(1234), kRunDeclined);
  // The started instance keeps its permit; the declined start's goes.
  EXPECT_EQ(withdrawn, std::vector<std::string>{secrets[1]});
  // No permit to be had: no switcher.
  EXPECT_EQ(LaunchSwitcher(1234), kRunFailed);
  EXPECT_TRUE(InLog("AgentError: No permit could be made for RavedUzAzivo.\n", kLogErrors));
  // The permit travels on the switcher's input, never on its command line.
  EXPECT_EQ(Calls(), "--switcheradmin --adminport=1234 --parentsecret=- input:" + secrets[0] +
                         "\n--switcheradmin --adminport=1234 --parentsecret=- input:" +
                         secrets[1] + "\n");
}

TEST_F(ElevatedClientTest, AMissingSwitcherIsReported) {
  SetSettings([&](ClientSettings& settings) { settings.switcherPath = m_dir + "/none"; });
  EXPECT_EQ(LaunchSwitcher(1234), kRunFailed);
  EXPECT_TRUE(
      InLog("AgentError: Could not find Zizer Uduzozuv at \"" + m_dir + "/none\".\n", kLogErrors));
}

TEST_F(ElevatedClientTest, ExistingOnlyNeverStartsOne) {
  const Scoped<PreallocateFileCommand> command =
      MakeScoped<PreallocateFileCommand>(m_dir + "/outside", 10);
  EXPECT_EQ(SendToHelper(*command, true), kRunFailed);
  EXPECT_EQ(PreallocateFile((m_dir + "/outside").c_str(), 10, true), kRunFailed);
  EXPECT_EQ(Calls(), "");
  EXPECT_FALSE(InLog("Could not find running Admin process."));
}

TEST_F(ElevatedClientTest, ARunningInstanceIsFoundAndReused) {
  StartInstance();
  FindInstance();
  Make(m_games + "/a");
  EXPECT_EQ(MovePath((m_games + "/a").c_str(), (m_games + "/b").c_str()), kRunDone);
  EXPECT_EQ(MovePath((m_games + "/b").c_str(), (m_games + "/c").c_str()), kRunDone);
  EXPECT_TRUE(Present(m_games + "/c"));
  EXPECT_EQ(Calls(), "");
  SendKeepAlive();
  EXPECT_TRUE(InLog("\"ping_task\" : {}"));
  EXPECT_EQ(Calls(), "");
}

// The instance acts inside the folders the parent names with each command: the parent's
// product folders of the moment, which the instance keeps as its own.
TEST_F(ElevatedClientTest, EveryCommandNamesTheParentsProductFolders) {
  StartInstance();
  FindInstance();
  const std::string more = m_dir + "/more";
  SetProductFoldersSource([&] { return std::vector<std::string>{m_games, more}; });
  SendKeepAlive();
  EXPECT_EQ(ParentProductFolders(), (std::vector<std::string>{m_games, more}));
  SetProductFoldersSource([&] { return std::vector<std::string>{more}; });
  SendKeepAlive();
  EXPECT_EQ(ParentProductFolders(), std::vector<std::string>{more});
  SetParentProductFolders({});
}

TEST_F(ElevatedClientTest, AnInstanceOfAnotherVersionOrWithoutRightsIsPassedOver) {
  bool admin = true;
  SetHelperFinder([&](const std::string&) -> std::optional<HelperRecord> {
    HelperRecord record;
    record.serverAddress = "http://127.0.0.1:9";
    record.version = admin ? "0.0.0.1" : kVersion;
    record.admin = admin;
    return record;
  });
  EXPECT_EQ(EnsureHelper(), kRunFailed);
  admin = false;
  EXPECT_EQ(EnsureHelper(), kRunFailed);
  EXPECT_EQ(Calls(), "--switcheradmin --adminport=0\n--switcheradmin --adminport=0\n");
  EXPECT_TRUE(InLog("Could not find running Admin process.\n"));
}

TEST_F(ElevatedClientTest, ADeclinedPromptIsNotAFailure) {
  UseSwitcher(5);
  const Scoped<DeleteFolderCommand> command = MakeScoped<DeleteFolderCommand>(m_games);
  EXPECT_EQ(SendToHelper(*command, false), kRunDeclined);
  EXPECT_TRUE(
      InLog("SwitcherError: User was declined or cancelled elevation prompt.\n", kLogErrors));
  EXPECT_TRUE(InLog("Could not find running Admin process.\n"));
  EXPECT_TRUE(IsFolder(m_games));
}

TEST_F(ElevatedClientTest, RunElevatedNeverTriesTheCommandHere) {
  // This process could make the folder (it really runs as root), but it counts as a user's.
  UseSwitcher(1);
  EXPECT_EQ(CreateFolder((m_games + "/Here").c_str()), kRunFailed);
  EXPECT_EQ(DeleteFolder(m_games.c_str()), kRunFailed);
  EXPECT_FALSE(Present(m_games + "/Here"));
  EXPECT_TRUE(IsFolder(m_games));
  EXPECT_FALSE(InLog("Executing operation: create_folder"));
}

TEST_F(ElevatedClientTest, ARootProcessDoesTheWorkItself) {
  Quillmar::Platform::FakeProcessIdentity root(getpid(), 0);
  Quillmar::Platform::ScopedProcessIdentityForTesting asRoot(&root);
  std::atomic<int> finds{0};
  SetHelperFinder([&](const std::string&) -> std::optional<HelperRecord> {
    ++finds;
    return std::nullopt;
  });
  EXPECT_EQ(CreateFolder((m_games + "/Root").c_str()), kRunDone);
  EXPECT_TRUE(IsFolder(m_games + "/Root"));
  EXPECT_EQ(DeleteFolder((m_games + "/missing").c_str()), kRunCommandFailed);
  // Tried here first; a root process that fails gives up without asking anyone else.
  EXPECT_EQ(FixFileAttributes((m_dir + "/outside").c_str(), 32), kRunCommandFailed);
  EXPECT_EQ(finds.load(), 0);
  EXPECT_EQ(Calls(), "");
}

TEST_F(ElevatedClientTest, CommandsThatNeedNoRightsAreDoneAtOnce) {
  EXPECT_EQ(AddFirewallException("/Applications/Game.app", "Game"), kRunDone);
  EXPECT_EQ(SetProcessToken(42, "ABCDEF", true, false), kRunDone);
  EXPECT_EQ(Calls(), "");
}

TEST_F(ElevatedClientTest, AnswersCountByStatusAndError) {
  Shared::Testing::RecordingServer server;
  SetHelperFinder([&](const std::string&) -> std::optional<HelperRecord> {
    HelperRecord record;
    const std::string url = server.URL("/admin");
    record.serverAddress = url.substr(0, url.size() - 6);
    record.token = "00112233445566778899AABBCCDDEEFF";
    record.version = kVersion;
    record.admin = true;
    return record;
  });
  struct Case {
    int status;
    std::string body;
    int32_t result;
  } cases[] = {
      {200, "{}", kRunDone},
      {201, "", kRunDone},
      {200, "{\n\t\"error\" : 2115.000000\n}", kRunCommandFailed},
      {400, "{\n\t\"error\" : 2311.000000\n}", kRunCommandFailed},
      {401, "", kRunCommandFailed},
      {500, "", kRunCommandFailed},
  };
  for (const Case& c : cases) {
    Shared::Testing::Route route = Shared::Testing::Route::Status(c.status);
    route.body = c.body;
    route.contentType = "application/json";
    server.Set("/admin", route);
    EXPECT_EQ(SetProcessToken(7, "SECRETTOKEN", true, false), kRunDone);  // done here
    const Scoped<SetProcessTokenCommand> command =
        MakeScoped<SetProcessTokenCommand>(7u, "SECRETTOKEN", true);
    EXPECT_EQ(SendToHelper(*command, false), c.result) << c.status << " " << c.body;
  }
  const std::vector<Shared::Testing::SeenRequest> seen = server.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].Header("Authorization"), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(seen[0].headers.count("Expect"), 0u);
  EXPECT_EQ(seen[0].Header("PID"), std::to_string(getpid()));
  EXPECT_NE(seen[0].body.find("\"process_token_string\" : \"SECRETTOKEN\""), std::string::npos);
  EXPECT_TRUE(
      InLog("Failed to execute remote task: POST /admin\n{\n\t\"set_process_token\" : {\n"
            "\t\t\"process_id\" : 7.000000,\n\t\t\"process_token_string\" : "
            "\"***********\",\n",
            kLogErrors));
  EXPECT_EQ(AllLogs().find("SECRETTOKEN"), std::string::npos);
}

TEST_F(ElevatedClientTest, TheSwitcherWaitEndsAndHoldsNoLock) {
  const std::string started = m_dir + "/started";
  const std::string release = m_dir + "/release";
  // The switcher runs until the test lets it go (30 s at most), so a loaded machine cannot end it
  // before the checks below; only the fake clock ends the wait for it. Let go, it removes its
  // file.
  UseSwitcher(0, "touch '" + started + "'\nfor i in $(seq 600); do [ -e '" + release +
                     "' ] && break; sleep 0.05; done\nrm -f '" + started + "'\n");
  SetSettings([](ClientSettings& settings) { settings.switcherTimeoutMs = 600; });
  std::atomic<bool> firstDone{false};
  int32_t first = -1;
  int32_t second = -1;
  std::thread starter([&] {
    const Scoped<DeleteFolderCommand> command = MakeScoped<DeleteFolderCommand>(m_games);
    first = SendToHelper(*command, false);
    firstDone = true;
  });
  for (int i = 0; i < 1000 && !Present(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(Present(started));
  // While the switcher runs: a caller that takes only a running instance is not held up, and
  // one that needs it waits for this start rather than starting another.
  int32_t status = -1;
  EXPECT_FALSE(GetHelper(true, &status));
  EXPECT_EQ(status, kRunDone);
  EXPECT_FALSE(firstDone.load());
  std::thread waiter([&] {
    const Scoped<DeleteFolderCommand> command = MakeScoped<DeleteFolderCommand>(m_games);
    second = SendToHelper(*command, false);
  });
  for (int i = 0; i < 1000 && WaitingForStartForTesting() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(WaitingForStartForTesting(), 1);
  EXPECT_FALSE(firstDone.load());
  // The switcher's time passes (the monitor reads the clock the tests set). It passes until the
  // wait has ended: the switcher may have touched its file before the launch stamped its start.
  for (int i = 0; i < 3000 && !firstDone.load(); ++i) {
    AdvanceMilliseconds(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  starter.join();
  waiter.join();
  // Ended before the test's folder goes: it would not see the release then, and would hold the
  // test's output open for its 30 s.
  std::ofstream(release).put('x');
  for (int i = 0; i < 2000 && Present(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Present(started)) << "the switcher did not end once let go";
  EXPECT_EQ(first, kRunFailed);
  EXPECT_EQ(second, kRunFailed);
  EXPECT_EQ(Calls(), "--switcheradmin --adminport=0\n");
  EXPECT_TRUE(InLog("AgentError: Zizer Uduzozuv did not end within 600 ms.\n", kLogErrors));
  EXPECT_TRUE(IsFolder(m_games));
}

// The real switcher (with a fake elevation service) beside a Vedev bundle folder.
class SwitcherRoadTest : public ElevatedClientTest {
 protected:
  void SetUp() override {
    ElevatedClientTest::SetUp();
    SetSettings([](ClientSettings& settings) {
      settings.switcherPath.clear();  // the default: <base>/Vedev.app
      settings.registrationChecks = 200;
      settings.checkIntervalMs = 10;
    });
    const std::string switcher = m_base + "Vedev.app/Contents/MacOS";
    ASSERT_EQ(
        system(("mkdir -p '" + switcher + "' && cp '" QM_FAKE_SWITCHER "' '" + switcher + "/Vedev'")
                   .c_str()),
        0);
    m_started = m_dir + "/elevated.args";
    const std::string agent = m_base + "Vedev.7/Vedev.app/Contents/MacOS/Vedev";
    Make(agent, "#!/bin/sh\necho \"$@\" > '" + m_started + "'\necho started\n");
    chmod(agent.c_str(), 0755);
    StartInstance();
    // The started Vedev "registers" once it ran.
    SetHelperFinder([this](const std::string&) -> std::optional<HelperRecord> {
      if (!Present(m_started)) return std::nullopt;
      HelperRecord record;
      record.serverAddress = "http://127.0.0.1:" + std::to_string(m_port);
      record.token = HexOf(m_token);
      record.version = kVersion;
      record.admin = true;
      return record;
    });
  }
  void TearDown() override {
    unsetenv("QM_FAKE_ELEVATION");
    ElevatedClientTest::TearDown();
  }

  std::string Started() const {
    std::ifstream in(m_started);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string m_started;
};

TEST_F(SwitcherRoadTest, AGrantedPromptStartsTheInstanceThatDoesTheWork) {
  setenv("QM_FAKE_ELEVATION", "grant", 1);
  Make(m_games + "/old");
  EXPECT_EQ(MovePath((m_games + "/old").c_str(), (m_games + "/new").c_str()), kRunDone);
  EXPECT_EQ(Started(), "--adminport=" + std::to_string(m_port) + "\n");
  EXPECT_TRUE(Present(m_games + "/new"));
  EXPECT_EQ(EnsureHelper(), kRunDone);
}

TEST_F(SwitcherRoadTest, ARefusedOrFailedPromptStartsNothing) {
  struct Case {
    const char* answer;
    int32_t result;
  } cases[] = {{"refuse", kRunDeclined}, {"cancel", kRunDeclined}, {"fail", kRunFailed}};
  for (const Case& c : cases) {
    setenv("QM_FAKE_ELEVATION", c.answer, 1);
    EXPECT_EQ(DeleteFolder(m_games.c_str()), c.result) << c.answer;
  }
  EXPECT_FALSE(Present(m_started));
  EXPECT_TRUE(IsFolder(m_games));
  EXPECT_TRUE(InLog(
      "SwitcherError: Failed to launch Vedev through Switcher at \"" + m_base + "Vedev.app\".\n",
      kLogErrors));
}

}  // namespace
}  // namespace Vedev::Testing
