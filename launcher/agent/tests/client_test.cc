// The Vedev client against the built Vedev program (the demo's data from a loopback maker):
// registration and the token, the resource each command reaches and what the client makes of
// the Vedev's answer, refusals, presence queries, polls of tasks that are gone, and the
// sign-off. Without a Vedev: the sign-off and a status check that gives up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/System/Net/testing/LoopbackPort.h"
#include "core/System/Net/testing/RefusingPort.h"
#include "launcher/agent/AsyncStatusCheck.h"
#include "launcher/agent/tests/RunningVedev.h"
#include "platform/ProcessSpawner.h"

namespace Corvane {
namespace {

using Testing::kDemoUid;
using Testing::SuiteVedev;
using Lines = std::vector<std::string>;

class ClientTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SuiteVedev::Start()); }
  static void TearDownTestSuite() { SuiteVedev::Stop(); }

  void SetUp() override {
    SuiteVedev::PointAt(m_environment);
    m_client = std::make_unique<AgentClient>(m_environment.Settings());
    EXPECT_TRUE(m_exchanges.All().empty());  // making the client sends nothing
    ASSERT_TRUE(m_client->EnsureAgentRunning());
    m_exchanges.Clear();
  }

  bool Perform(const CommandRecord& record) { return m_client->PerformOperation(record, m_buffer); }
  // The failure a command must raise.
  EngineException Failure(const CommandRecord& record) {
    try {
      m_client->PerformOperation(record, m_buffer);
      ADD_FAILURE() << "command " << record.code << " raised nothing";
    } catch (const EngineException& e) {
      return e;
    }
    return EngineException();
  }
  template <class Result>
  Result& Read() {
    return CheckResult<Result>(m_buffer);
  }
  void InstallDemo(const std::string& uid = kDemoUid) {
    ASSERT_TRUE(SuiteVedev::Install(*m_client, uid));
  }

  Testing::AgentEnvironment m_environment;
  Testing::ExchangeRecord m_exchanges;
  std::unique_ptr<AgentClient> m_client;
  ByteBuffer m_buffer;
};

TEST_F(ClientTest, RegistersAndSendsItsTokenUntilAnotherRegistrationReplacesIt) {
  const std::string token = m_client->Token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
  EXPECT_EQ(m_client->MakeUrl(false),
            "http://127.0.0.1:" + std::to_string(SuiteVedev::Get().port));
  ASSERT_TRUE(Perform(CommandRecord(32, "")));
  EXPECT_EQ(m_exchanges.All().back().status, 200);

  // The same process registers again (the harness's own client): the Vedev keeps one token per
  // process, and the Launcher's is refused from then on until it registers again.
  std::string body;
  ASSERT_EQ(SuiteVedev::Get().client.Register(&body), 200);
  const EngineException refused = Failure(CommandRecord(32, ""));
  EXPECT_EQ(refused.Code(), 5);
  EXPECT_EQ(std::string(refused.Message()), "AgentClient GET Error - URL: " +
                                                m_client->MakeUrl(true) +
                                                "option - Bad Authentication: 401");
  EXPECT_TRUE(m_client->AgentRunning());
  EXPECT_NE(m_client->Token(), token);
  EXPECT_TRUE(Perform(CommandRecord(32, "")));
  EXPECT_EQ(m_client->StatusCheck().GetInfo().port, SuiteVedev::Get().port);
}

// Each command reaches its resource, whose answer shows that it read what the command sent: an
// unknown product's uid comes back as 2421, a body without a uid as 2312, an unknown folder as
// 2424; the readers hand the code on.
TEST_F(ClientTest, EachCommandReachesItsResourceAndReadsItsAnswer) {
  struct Case {
    CommandRecord record;
    Lines exchanges;
    int32_t httpStatus;   // of the last exchange
    int32_t agentError;   // the result's status, -1: not read
  } cases[] = {
      {CommandRecord(5, "gm3", {{"install_data", "{\"x\":1}"}}), {"POST /install"}, 200, -1},
      {CommandRecord(7, "gm3", {{"install_data", "{}"}}), {"POST /install"}, 200, 2312},
      {CommandRecord(8, "gm3", {{"install_data", "{}"}}), {"POST /install"}, 200, 2312},
      {CommandRecord(9, "gm3", {{"install_data", "{}"}}), {"POST /install"}, 200, 2312},
      {CommandRecord(11, "gm3"), {"GET /version/gm3"}, 404, -1},
      {CommandRecord(19, "gm3"), {"POST /version"}, 200, 2421},
      {CommandRecord(20, "gm3"), {"POST /update"}, 200, 2421},
      {CommandRecord(21, "gm3"), {"POST /gamesession"}, 200, 2421},
      {CommandRecord(21, "gm3", {{"run64bit", "true"}}), {"POST /gamesession"}, 200, 2421},
      {CommandRecord(36, "gm3"), {"POST /repair"}, 200, 2421},
      {CommandRecord(40, "gm3"), {"POST /backfill"}, 200, -1},
      {CommandRecord(18, "gm3", {{"install_dir", "C:\\Games\\Tales"}}), {"POST /install"}, 200,
       2424},
      {CommandRecord(22, "gm3", {{"conflictUri", "/update/gm3"}}), {"DELETE /update/gm3"}, 404, -1},
      {CommandRecord(38, "gm3", {{"conflictUri", "update/gm3"}}), {"DELETE /update/gm3"}, 404, -1},
      {CommandRecord(23, "gm3"), {"DELETE /"}, 405, -1},
      {CommandRecord(13, "gm3"), {"DELETE /install/gm3"}, 404, -1},
      {CommandRecord(27, "gm3"), {"DELETE /install/gm3"}, 404, -1},
      {CommandRecord(14, "gm3"), {"DELETE /update/gm3"}, 404, -1},
      {CommandRecord(28, "gm3"), {"DELETE /update/gm3"}, 404, -1},
      {CommandRecord(30, "gm3"), {"DELETE /update/gm3"}, 404, -1},
      {CommandRecord(31, "gm3"), {"GET /agent/download"}, 200, -1},
      {CommandRecord(15, "client"), {"GET /game/client"}, 200, -1},
      {CommandRecord(34, "client"), {"POST /update"}, 200, 0},
      {CommandRecord(35, "gm3"), {"GET /update/gm3"}, 404, -1},
      {CommandRecord(37, "gm3"), {"GET /repair/gm3"}, 404, -1},
      {CommandRecord(41, "gm3"), {"GET /backfill/gm3"}, 404, -1},
      {CommandRecord(2, "agent"), {"GET /agent"}, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.record.code));
    m_exchanges.Clear();
    EXPECT_NO_THROW(Perform(c.record));
    const auto exchanges = m_exchanges.All();
    EXPECT_EQ(m_exchanges.Lines(), c.exchanges);
    ASSERT_FALSE(exchanges.empty());
    EXPECT_EQ(exchanges.back().status, c.httpStatus) << exchanges.back().reply;
    if (c.agentError >= 0) {
      ASSERT_NE(m_buffer.Result(), nullptr);
      EXPECT_EQ(m_buffer.Result()->Status(), c.agentError) << exchanges.back().reply;
    }
  }
  // The Launcher's self-update, started above, has its own task.
  EXPECT_TRUE(Perform(CommandRecord(35, "client")));
  EXPECT_EQ(m_exchanges.All().back().status, 200);
}

TEST_F(ClientTest, TheVedevReadsTheBodiesTheClientBuilds) {
  // The preferences as the options screen sends them: only "true" is true.
  ASSERT_TRUE(Perform(CommandRecord(33, "", {{"p2penable", "true"}, {"ignorespeedtest", "TRUE"},
                                             {"backfillwhileplaying", "false"},
                                             {"backfillafterquitting", "true"}})));
  EXPECT_EQ(Read<SetOptionsResult>().code, 33);
  ASSERT_TRUE(Perform(CommandRecord(32, "")));
  const GetOptionsResult& options = Read<GetOptionsResult>();
  EXPECT_TRUE(options.p2penable);
  EXPECT_FALSE(options.ignorespeedtest);
  EXPECT_FALSE(options.backfillwhileplaying);
  EXPECT_TRUE(options.backfillafterquitting);

  // A folder in the player's form travels in slash form, and the Vedev names it in its refusal.
  const std::string folder = SuiteVedev::MakerOf().Folder("Found") + "\\Tales";
  std::filesystem::create_directories(SuiteVedev::MakerOf().Folder("Found") + "/Tales");
  ASSERT_TRUE(Perform(CommandRecord(18, "gm3", {{"install_dir", folder}})));
  EXPECT_EQ(Read<ConfigAgentResult>().Status(), 2424);
  EXPECT_NE(Read<ConfigAgentResult>().message.find("/Found/Tales"), std::string::npos)
      << Read<ConfigAgentResult>().message;

  const std::string game = "qor_bodies";
  ASSERT_NO_FATAL_FAILURE(InstallDemo(game));
  // The languages: an empty choice sends an empty object, which the Vedev takes.
  ASSERT_TRUE(Perform(CommandRecord(6, game, {{"select_locale", ""}, {"select_asset_locale", ""}})));
  EXPECT_TRUE(Read<SelectLocaleResult>().accepted);
  ASSERT_TRUE(Perform(CommandRecord(6, game, {{"select_asset_locale", "enUS"}})));
  EXPECT_TRUE(Read<SelectLocaleResult>().accepted);
  ASSERT_TRUE(Perform(CommandRecord(39, game, {{"alternate", "false"}})));
  EXPECT_TRUE(Read<SetAlternateResult>().accepted);
  // Without the choice the body cannot be read: the Vedev refuses it with its reason.
  EXPECT_FALSE(Perform(CommandRecord(39, game)));
  EXPECT_FALSE(Read<SetAlternateResult>().accepted);
  EXPECT_EQ(m_exchanges.All().back().status, 400);
  EXPECT_EQ(Vedev::Testing::NumberIn(m_exchanges.All().back().reply, "error"), 2311);
}

TEST_F(ClientTest, RefusedPostsRaiseExceptWhereTheyOnlyAnswerFalse) {
  // A body the Vedev cannot read: it refuses it with 400 and its reason, which travels along.
  for (int32_t code : {5, 7, 8, 9}) {
    const EngineException e = Failure(CommandRecord(code, "gm3", {{"install_data", "not json"}}));
    EXPECT_EQ(e.Code(), 4) << code;
    EXPECT_EQ(e.HttpStatus(), 400) << code;
    EXPECT_EQ(e.AgentError(), 2311) << code;
    EXPECT_NE(std::string(e.Message()).find(" - HTTP Error: 400"), std::string::npos) << code;
  }
  // A game the Vedev does not know: its settings are refused quietly.
  for (int32_t code : {6, 39}) {
    EXPECT_FALSE(Perform(CommandRecord(code, "gm3"))) << code;
    EXPECT_EQ(m_exchanges.All().back().status, 404) << code;
  }

  m_exchanges.Clear();
  for (int32_t code : {5, 7, 8, 9}) EXPECT_EQ(Failure(CommandRecord(code, "gm3")).Code(), 8);
  EXPECT_TRUE(m_exchanges.All().empty());  // refused before any request
}

TEST_F(ClientTest, PresenceQueriesTheVariantTheGameAndItsTasks) {
  // Nothing of the product is there: every query is asked, and none is an error.
  ASSERT_TRUE(Perform(CommandRecord(16, "gm3")));
  EXPECT_EQ(m_exchanges.Lines(),
            (Lines{"GET /game/gm3_ptr", "GET /game/gm3", "GET /install/gm3", "GET /update/gm3",
                   "GET /gamesession/gm3", "DELETE /backfill/gm3"}));
  EXPECT_FALSE(Read<GamePresentResult>().installed);
  EXPECT_FALSE(Read<GamePresentResult>().install_running);
  EXPECT_TRUE(Read<GamePresentResult>().variant_install_dir.empty());

  ASSERT_NO_FATAL_FAILURE(InstallDemo());
  m_exchanges.Clear();
  ASSERT_TRUE(Perform(CommandRecord(17, kDemoUid)));
  EXPECT_EQ(m_exchanges.Lines(), (Lines{"GET /game/qor_ptr_demo", "GET /game/qor_demo"}));
  EXPECT_TRUE(Read<GamePresentResult>().installed);
  EXPECT_TRUE(Read<GamePresentResult>().variant_install_dir.empty());
  EXPECT_EQ(Read<GamePresentResult>().selected_locale, "enUS");

  // The finished install's task is still there: the query stops at it.
  m_exchanges.Clear();
  ASSERT_TRUE(Perform(CommandRecord(16, kDemoUid)));
  EXPECT_EQ(m_exchanges.Lines(),
            (Lines{"GET /game/qor_ptr_demo", "GET /game/qor_demo", "GET /install/qor_demo",
                   "GET /gamesession/qor_demo", "DELETE /backfill/qor_demo"}));
  const GamePresentResult& result = Read<GamePresentResult>();
  EXPECT_TRUE(result.installed);
  EXPECT_FALSE(result.update_running);
  EXPECT_EQ(result.installed_locales, (Lines{"enUS"}));
}

TEST_F(ClientTest, PollsOfTasksThatAreGone) {
  // Neither the install task nor the product: status 2600.
  ASSERT_TRUE(Perform(CommandRecord(10, "gm3")));
  EXPECT_EQ(m_exchanges.Lines(), (Lines{"GET /install/gm3", "GET /game/gm3"}));
  EXPECT_FALSE(Read<UpdateProgressResult>().installed);
  EXPECT_EQ(Read<UpdateProgressResult>().status, 2600);
  ASSERT_TRUE(Perform(CommandRecord(12, "gm3")));
  EXPECT_TRUE(Read<UpdateProgressResult>().update_gone);
  for (int32_t code : {35, 37, 41, 13, 14, 27, 28, 30}) {
    ASSERT_TRUE(Perform(CommandRecord(code, "gm3"))) << code;
    EXPECT_TRUE(Read<CommandResult>().done) << code;
  }
  // A conflict that is gone is no error, and is not done.
  ASSERT_TRUE(Perform(CommandRecord(22, "gm3", {{"conflictUri", "/install/gm3"}})));
  EXPECT_FALSE(Read<DeleteResult>().done);

  // The install task deleted, the product there: installed.
  const std::string game = "qor_polls";
  ASSERT_NO_FATAL_FAILURE(InstallDemo(game));
  ASSERT_TRUE(Perform(CommandRecord(22, game, {{"conflictUri", "/install/qor_polls"}})));
  EXPECT_TRUE(Read<DeleteResult>().done);
  m_exchanges.Clear();
  ASSERT_TRUE(Perform(CommandRecord(10, game)));
  EXPECT_EQ(m_exchanges.Lines(), (Lines{"GET /install/qor_polls", "GET /game/qor_polls"}));
  EXPECT_TRUE(Read<UpdateProgressResult>().installed);
  EXPECT_EQ(Read<UpdateProgressResult>().status, 0);

  // A poll of a running task keeps the task's own answer.
  ASSERT_TRUE(Perform(CommandRecord(36, game)));
  ASSERT_TRUE(Perform(CommandRecord(37, game)));
  EXPECT_EQ(m_exchanges.All().back().status, 200);
  EXPECT_FALSE(Read<UpdateProgressResult>().done);
}

TEST_F(ClientTest, CommandsWithoutARowSendNothingAndLogFailure) {
  for (int32_t code : {0, 1, 26, 29, 42, 99}) {
    EXPECT_FALSE(Perform(CommandRecord(code, "gm3"))) << code;
  }
  EXPECT_TRUE(m_exchanges.All().empty());
  const auto lines = Testing::AgentEnvironment::LinesOf("Logs/Launcher.log");
  for (int32_t code : {0, 1, 26, 29, 42, 99}) {
    const std::string performing = "[AgentClient] Performing operation " + std::to_string(code) + "...\n";
    const std::string failure = "[AgentClient] Operation " + std::to_string(code) + "(Failure)\n";
    EXPECT_NE(std::find(lines.begin(), lines.end(), performing), lines.end()) << code;
    EXPECT_NE(std::find(lines.begin(), lines.end(), failure), lines.end()) << code;
  }
}

TEST_F(ClientTest, ProgressPollsLeaveNoLauncherLogLines) {
  for (int32_t code : {10, 12, 31}) Perform(CommandRecord(code, "gm3"));
  ASSERT_TRUE(Perform(CommandRecord(32, "")));
  EXPECT_EQ(Testing::AgentEnvironment::LinesOf("Logs/Launcher.log"),
            (Lines{"[AgentClient] Performing operation 32...\n",
                   "[AgentClient] Operation 32(Success)\n"}));
}

TEST_F(ClientTest, StopSignsOffOnlyWhenNothingRunsForTheProduct) {
  const std::string checking = "[AgentClient] Checking gamesession + backfill...\n";
  const std::string stopping = "[AgentClient] Stopping agent.\n";
  // A background download runs for the demo: the Launcher stays registered.
  ASSERT_NO_FATAL_FAILURE(InstallDemo("qor_stop"));
  ASSERT_TRUE(Perform(CommandRecord(40, "qor_stop")));
  m_exchanges.Clear();
  EXPECT_FALSE(Perform(CommandRecord(4, "qor_stop")));
  EXPECT_EQ(m_exchanges.Lines(), (Lines{"GET /gamesession/qor_stop", "GET /backfill/qor_stop"}));
  EXPECT_TRUE(Perform(CommandRecord(32, "")));

  // Nothing runs for another product: the Launcher signs off, and its token is refused after.
  m_exchanges.Clear();
  ByteBuffer untouched;
  EXPECT_FALSE(m_client->PerformOperation(CommandRecord(4, "gm3"), untouched));
  EXPECT_EQ(m_exchanges.Lines(),
            (Lines{"GET /gamesession/gm3", "GET /backfill/gm3", "DELETE /agent"}));
  EXPECT_EQ(m_exchanges.All().back().status, 200);
  EXPECT_TRUE(untouched.Empty());
  EXPECT_EQ(Failure(CommandRecord(32, "")).Code(), 5);

  const auto lines = Testing::AgentEnvironment::LinesOf("Logs/Launcher.log");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), checking), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), stopping), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[AgentClient] Operation 4(Failure)\n"), 0);
}

TEST(ClientWithoutVedevTest, StopWithNoVedevTriesTheSignOffQuietly) {
  // Something of this machine (a Vedev a developer runs, say) on the Vedev's default port, where
  // the sign-off below falls back to, would answer it.
  const auto defaultPort = static_cast<uint16_t>(Vedev::kDefaultAgentPort);
  if (Quillmar::Net::Testing::LoopbackPortAccepts(defaultPort)) {
    GTEST_SKIP() << "a program of this machine listens on 127.0.0.1:" << Vedev::kDefaultAgentPort
                 << ", where the sign-off of a client with no Vedev goes";
  }
  Testing::AgentEnvironment environment;
  const Quillmar::Net::Testing::RefusingPort refusing;
  environment.PlaceVedev(refusing.Port());
  // No Vedev answers and none can be started: the client still comes up.
  Quillmar::Platform::FakeProcessSpawner spawner;
  spawner.SetSpawnError(ENOENT);
  Quillmar::Platform::ScopedProcessSpawnerForTesting installed(&spawner);
  Vedev::AsyncStatusCheck::SetStatusQueryForTesting(
      [](const std::string&, uint32_t) { return Vedev::AsyncStatusCheck::StatusAnswer(); });
  AgentClient client(environment.Settings());
  ByteBuffer buffer;
  EXPECT_FALSE(client.PerformOperation(CommandRecord(4, "gm3"), buffer));
  const auto lines = Testing::AgentEnvironment::LinesOf("Logs/Launcher.log");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[AgentClient] Stopping agent.\n"), lines.end());
  EXPECT_NE(environment.ClientLog().find("DELETE: " + client.MakeUrl(true) + "agent\nCURL RESULT: 7"),
            std::string::npos) << environment.ClientLog() << client.MakeUrl(true);
  Vedev::AsyncStatusCheck::SetStatusQueryForTesting(nullptr);
}

TEST(ClientWithoutVedevTest, CheckThatGivesUpSendsNothing) {
  Testing::AgentEnvironment environment;
  const Quillmar::Net::Testing::RefusingPort refusing;
  environment.PlaceVedev(refusing.Port());
  Testing::ExchangeRecord exchanges;
  std::vector<uint32_t> timeouts;
  Vedev::AsyncStatusCheck::SetStatusQueryForTesting([&](const std::string&, uint32_t timeout) {
    timeouts.push_back(timeout);
    return Vedev::AsyncStatusCheck::StatusAnswer();
  });
  // The start of the Vedev fails: its folder holds no program.
  unlink((environment.VedevFolder() + "/Vedev.app/Contents/MacOS/Vedev").c_str());
  AgentClient client(environment.Settings());
  ByteBuffer buffer;
  timeouts.clear();
  EXPECT_FALSE(client.PerformOperation(CommandRecord(3, ""), buffer));
  EXPECT_EQ(timeouts, (std::vector<uint32_t>{30000}));
  EXPECT_EQ(client.StatusCheck().GetInfo().lastError, 911);
  EXPECT_TRUE(exchanges.All().empty());
  EXPECT_TRUE(client.Token().empty());
  Vedev::AsyncStatusCheck::SetStatusQueryForTesting(nullptr);
}

}  // namespace
}  // namespace Corvane
