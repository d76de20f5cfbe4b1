// The Vedev client against a cpp-httplib peer that plays the Vedev: registration and the token,
// each command's requests and bodies, what failures become, presence queries, progress polls of
// tasks that are gone, and the sign-off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/System/Net/testing/LoopbackPort.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AsyncStatusCheck.h"
#include "launcher/agent/tests/AgentTestSupport.h"
#include "launcher/agent/tests/FakeVedev.h"
#include "platform/ProcessSpawner.h"

namespace Corvane {
namespace {

using Testing::Answer;

class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    m_environment.PlaceVedev(m_vedev.Port());
    m_client = std::make_unique<AgentClient>(m_environment.Settings());
    EXPECT_TRUE(m_vedev.Requests().empty());  // making the client sends nothing
    ASSERT_TRUE(m_client->EnsureAgentRunning());
    m_vedev.ClearRequests();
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
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const auto& request : m_vedev.Requests()) paths.push_back(request.method + " " + request.path);
    return paths;
  }

  Testing::AgentEnvironment m_environment;
  Testing::FakeVedev m_vedev;
  std::unique_ptr<AgentClient> m_client;
  ByteBuffer m_buffer;
};

TEST_F(ClientTest, RegistersOnceAndSendsItsTokenFromThenOn) {
  EXPECT_EQ(m_client->Token(), m_vedev.CurrentToken());
  EXPECT_EQ(m_client->MakeUrl(false), "http://127.0.0.1:" + std::to_string(m_vedev.Port()));
  m_vedev.Set("GET", "/version/gm3", Answer::Json("{\"build\": 7}"));
  ASSERT_TRUE(Perform(CommandRecord(11, "gm3")));
  EXPECT_EQ(Read<VersionResult>().build, 7);
  const auto requests = m_vedev.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), m_vedev.CurrentToken());

  // A later answer without a token, or with an empty one, leaves the token as it was.
  const std::string token = m_client->Token();
  m_vedev.Set("GET", "/agent", std::vector<Answer>{Answer::Json("{\"pid\": 1}"),
                                                   Answer::Json("{\"authorization\": \"\"}")});
  EXPECT_TRUE(m_client->AgentRunning());
  EXPECT_TRUE(m_client->AgentRunning());
  EXPECT_EQ(m_client->Token(), token);

  m_vedev.Set("GET", "/agent", Answer::Status(401));
  EXPECT_FALSE(m_client->AgentRunning());
  EXPECT_EQ(m_client->Token(), token);
  EXPECT_NE(m_environment.ClientLog().find("AgentRunning Engine Exception: AgentClient GET Error - "
                                           "URL: " + m_client->MakeUrl(true) +
                                           "agent - Bad Authentication: 401\n\n"),
            std::string::npos);
}

TEST_F(ClientTest, EachCommandSendsItsRequest) {
  const std::string pid = std::to_string(getpid());
  struct Case {
    CommandRecord record;
    const char* method;
    const char* path;
    std::string body;  // the whole body, when not empty
  } cases[] = {
      {CommandRecord(2, "agent"), "GET", "/agent", ""},
      {CommandRecord(5, "gm3", {{"install_data", "{\"x\":1}"}}), "POST", "/install", "{\"x\":1}"},
      {CommandRecord(7, "gm3", {{"install_data", "{}"}}), "POST", "/install", "{}"},
      {CommandRecord(11, "gm3"), "GET", "/version/gm3", ""},
      {CommandRecord(15, "client"), "GET", "/game/client", ""},
      {CommandRecord(19, "gm3"), "POST", "/version", "{ \n\t\"uid\":\"gm3\"\n}\n"},
      {CommandRecord(20, "gm3"), "POST", "/update",
       "{ \n\t\"monitor_pid\":" + pid + ",\n\t\"uid\":\"gm3\"\n}\n"},
      {CommandRecord(21, "gm3"), "POST", "/gamesession", "{\"uid\":\"gm3\",\"run64bit\":false}"},
      {CommandRecord(21, "gm3", {{"run64bit", "true"}}), "POST", "/gamesession",
       "{\"uid\":\"gm3\",\"run64bit\":true}"},
      {CommandRecord(21, "gm3", {{"run64bit", "true"}, {"postdata", "{\"raw\":1}"}}), "POST",
       "/gamesession", "{\"raw\":1}"},
      {CommandRecord(22, "gm3", {{"conflictUri", "/update/gm3"}}), "DELETE", "/update/gm3", ""},
      {CommandRecord(38, "gm3", {{"conflictUri", "update/gm3"}}), "DELETE", "/update/gm3", ""},
      {CommandRecord(23, "gm3"), "DELETE", "/", ""},
      {CommandRecord(13, "gm3"), "DELETE", "/install/gm3", ""},
      {CommandRecord(27, "gm3"), "DELETE", "/install/gm3", ""},
      {CommandRecord(14, "gm3"), "DELETE", "/update/gm3", ""},
      {CommandRecord(28, "gm3"), "DELETE", "/update/gm3", ""},
      {CommandRecord(30, "client"), "DELETE", "/update/client", ""},
      {CommandRecord(31, "gm3"), "GET", "/agent/download", ""},
      {CommandRecord(34, "client"), "POST", "/update", "{\"uid\":\"client\"}"},
      {CommandRecord(35, "client"), "GET", "/update/client", ""},
      {CommandRecord(36, "gm3"), "POST", "/repair", "{\"uid\":\"gm3\"}"},
      {CommandRecord(37, "gm3"), "GET", "/repair/gm3", ""},
      {CommandRecord(39, "gm3", {{"alternate", "true"}}), "POST", "/game/gm3",
       "{ \n   \"alternate\":true\n}\n"},
      {CommandRecord(39, "gm3"), "POST", "/game/gm3", "{ \n   \"alternate\":\n}\n"},
      {CommandRecord(40, "gm3"), "POST", "/backfill",
       "{\"uid\":\"gm3\", \"background_download\":true}"},
      {CommandRecord(41, "gm3"), "GET", "/backfill/gm3", ""},
  };
  for (const Case& c : cases) {
    m_vedev.Set(c.method, c.path, Answer::Json("{}"));
    m_vedev.ClearRequests();
    EXPECT_NO_THROW(Perform(c.record)) << c.record.code;
    const auto requests = m_vedev.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.record.code;
    EXPECT_EQ(requests[0].method, c.method) << c.record.code;
    EXPECT_EQ(requests[0].path, c.path) << c.record.code;
    if (!c.body.empty()) {
      EXPECT_EQ(requests[0].body, c.body) << c.record.code;
    }
  }
}

TEST_F(ClientTest, JsonBodiesCarryTheirMembersInOrder) {
  m_vedev.Set("POST", "/option", Answer::Json("{}"));
  m_vedev.Set("POST", "/install", Answer::Json("{}"));
  m_vedev.Set("POST", "/game/gm3", Answer::Json("{\"conflict_uri\": \"/update/gm3\"}"));

  ASSERT_TRUE(Perform(CommandRecord(33, "", {{"p2penable", "true"}, {"ignorespeedtest", "TRUE"},
                                             {"backfillwhileplaying", "false"},
                                             {"backfillafterquitting", "true"}})));
  EXPECT_EQ(m_vedev.Requests().back().body,
            "{\n\t\"backfillafterquitting\" : true,\n\t\"backfillwhileplaying\" : false,\n\t"
            "\"ignorespeedtest\" : false,\n\t\"p2penable\" : true\n}");
  EXPECT_EQ(Read<SetOptionsResult>().code, 33);

  ASSERT_TRUE(Perform(CommandRecord(18, "gm3", {{"install_dir", "C:\\Games\\Tales"}})));
  EXPECT_EQ(m_vedev.Requests().back().body,
            "{\n\t\"uid\" : \"gm3\",\n\t\"install_dir\" : \"C:/Games/Tales\"\n}");
  EXPECT_EQ(Read<ConfigAgentResult>().code, 18);

  ASSERT_TRUE(Perform(CommandRecord(6, "gm3", {{"select_locale", ""}, {"select_asset_locale", ""}})));
  EXPECT_EQ(m_vedev.Requests().back().body, "{}");
  EXPECT_TRUE(Read<SelectLocaleResult>().accepted);
  EXPECT_EQ(Read<SelectLocaleResult>().message, "/update/gm3");
  ASSERT_TRUE(Perform(CommandRecord(6, "gm3", {{"select_asset_locale", "deDE"}})));
  EXPECT_EQ(m_vedev.Requests().back().body, "{\n\t\"selected_asset_locale\" : \"deDE\"\n}");

  m_vedev.Set("POST", "/game/gm3", std::vector<Answer>{Answer::Json("{\"error\": 2410}"),
                                                       Answer::Json("not json")});
  ASSERT_TRUE(Perform(CommandRecord(39, "gm3", {{"alternate", "false"}})));
  EXPECT_FALSE(Read<SetAlternateResult>().accepted);
  EXPECT_EQ(Read<SetAlternateResult>().status, 2410);
  ASSERT_TRUE(Perform(CommandRecord(39, "gm3", {{"alternate", "false"}})));  // not JSON: true
  EXPECT_FALSE(Read<SetAlternateResult>().accepted);
}

TEST_F(ClientTest, FailedPostsRaiseExceptWhereTheyOnlyAnswerFalse) {
  // Every path answers 404.
  for (int32_t code : {5, 7, 8, 9, 18, 19, 20, 21, 34, 36, 40}) {
    const EngineException e = Failure(CommandRecord(code, "gm3", {{"install_data", "{}"}}));
    EXPECT_EQ(e.Code(), 4) << code;
    EXPECT_NE(std::string(e.Message()).find(" - HTTP Error: 404"), std::string::npos) << code;
  }
  for (int32_t code : {6, 33, 39}) EXPECT_FALSE(Perform(CommandRecord(code, "gm3"))) << code;

  m_vedev.ClearRequests();
  for (int32_t code : {5, 7, 8, 9}) EXPECT_EQ(Failure(CommandRecord(code, "gm3")).Code(), 8);
  EXPECT_TRUE(m_vedev.Requests().empty());  // refused before any request
}

TEST_F(ClientTest, RepliesThatCannotBeReadRaiseCodeSeven) {
  m_vedev.Set("GET", "/version/gm3", Answer::Json("<html>"));
  EngineException e = Failure(CommandRecord(11, "gm3"));
  EXPECT_EQ(e.Code(), 7);
  EXPECT_STREQ(e.Message(), "parseJSON failure");

  m_vedev.Set("GET", "/install/gm3",
              Answer::Json(R"({"error": 2511, "system_requirements": {"memory": 2048}})"));
  e = Failure(CommandRecord(10, "gm3"));
  EXPECT_EQ(e.Code(), 7);
  EXPECT_STREQ(e.Message(), "Bad cast");

  m_vedev.Set("GET", "/option", Answer::Json(R"({"p2penable": "on"})"));
  e = Failure(CommandRecord(32, ""));
  EXPECT_EQ(e.Code(), 7);
  EXPECT_STREQ(e.Message(), "Not a boolean: p2penable");
}

TEST_F(ClientTest, PresenceQueriesTheVariantTheGameAndItsTasks) {
  const std::string game =
      R"({"pid": 55, "current_version": 6285, "install_dir": "/Games/T", "selected_locale": "enUS",
          "patch_url": "http://p", "installed_locales": ["enUS"], "display_locales": ["enUS"]})";
  m_vedev.Set("GET", "/game/abc_de", Answer::Json(game));
  m_vedev.Set("GET", "/game/abc_ptr_de", Answer::Json(R"({"install_dir": "/Games/PTR"})"));
  m_vedev.Set("GET", "/update/abc_de", Answer::Json("{}"));
  m_vedev.Set("DELETE", "/backfill/abc_de", Answer::Json("{}"));

  ASSERT_TRUE(Perform(CommandRecord(17, "abc_de")));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /game/abc_ptr_de", "GET /game/abc_de"}));
  EXPECT_EQ(Read<GamePresentResult>().variant_install_dir, "/Games/PTR");
  EXPECT_EQ(Read<GamePresentResult>().pid, 55);

  m_vedev.ClearRequests();
  ASSERT_TRUE(Perform(CommandRecord(16, "abc_de")));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /game/abc_ptr_de", "GET /game/abc_de",
                                               "GET /install/abc_de", "GET /update/abc_de",
                                               "GET /gamesession/abc_de",
                                               "DELETE /backfill/abc_de"}));
  const GamePresentResult& result = Read<GamePresentResult>();
  EXPECT_TRUE(result.installed);
  EXPECT_FALSE(result.install_running);
  EXPECT_TRUE(result.update_running);
  EXPECT_EQ(result.message, "update/abc_de");

  // A uid without "_"; a variant that is not installed is no error.
  m_vedev.ClearRequests();
  ASSERT_TRUE(Perform(CommandRecord(17, "abc")));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /game/abc_ptr", "GET /game/abc"}));
  EXPECT_TRUE(Read<GamePresentResult>().variant_install_dir.empty());
  EXPECT_FALSE(Read<GamePresentResult>().installed);

  m_vedev.Set("GET", "/game/abc_ptr", Answer::Json("nope"));
  EXPECT_EQ(Failure(CommandRecord(17, "abc")).Code(), 7);
}

TEST_F(ClientTest, PollsOfTasksThatAreGone) {
  // Install task gone, product there: installed; both gone: status 2600.
  m_vedev.Set("GET", "/game/gm3", Answer::Json("{}"));
  ASSERT_TRUE(Perform(CommandRecord(10, "gm3")));
  EXPECT_TRUE(Read<UpdateProgressResult>().installed);
  EXPECT_EQ(Read<UpdateProgressResult>().status, 0);
  ASSERT_TRUE(Perform(CommandRecord(10, "k2")));
  EXPECT_FALSE(Read<UpdateProgressResult>().installed);
  EXPECT_EQ(Read<UpdateProgressResult>().status, 2600);

  ASSERT_TRUE(Perform(CommandRecord(12, "gm3")));
  EXPECT_TRUE(Read<UpdateProgressResult>().update_gone);

  for (int32_t code : {35, 37, 41, 13, 14, 27, 28, 30}) {
    ASSERT_TRUE(Perform(CommandRecord(code, "gm3"))) << code;
    EXPECT_TRUE(Read<CommandResult>().done) << code;
  }
  // A conflict that is gone is no error; only an answered delete marks it done.
  ASSERT_TRUE(Perform(CommandRecord(22, "gm3", {{"conflictUri", "/install/gm3"}})));
  EXPECT_FALSE(Read<DeleteResult>().done);
  m_vedev.Set("DELETE", "/install/gm3", Answer::Json("{}"));
  ASSERT_TRUE(Perform(CommandRecord(22, "gm3", {{"conflictUri", "/install/gm3"}})));
  EXPECT_TRUE(Read<DeleteResult>().done);

  // A poll that is read keeps the task's own answer.
  m_vedev.Set("GET", "/repair/gm3", Answer::Json(R"({"state": 1001, "progress": 0.5})"));
  ASSERT_TRUE(Perform(CommandRecord(37, "gm3")));
  EXPECT_FALSE(Read<UpdateProgressResult>().done);
  EXPECT_EQ(Read<UpdateProgressResult>().progress, 0.5);
}

TEST_F(ClientTest, CommandsWithoutARowSendNothingAndLogFailure) {
  for (int32_t code : {0, 1, 26, 29, 42, 99}) {
    EXPECT_FALSE(Perform(CommandRecord(code, "gm3"))) << code;
  }
  EXPECT_TRUE(m_vedev.Requests().empty());
  const auto lines = Testing::AgentEnvironment::LinesOf("Logs/Launcher.log");
  for (int32_t code : {0, 1, 26, 29, 42, 99}) {
    const std::string performing = "[AgentClient] Performing operation " + std::to_string(code) + "...\n";
    const std::string failure = "[AgentClient] Operation " + std::to_string(code) + "(Failure)\n";
    EXPECT_NE(std::find(lines.begin(), lines.end(), performing), lines.end()) << code;
    EXPECT_NE(std::find(lines.begin(), lines.end(), failure), lines.end()) << code;
  }
}

TEST_F(ClientTest, ProgressPollsLeaveNoLauncherLogLines) {
  m_vedev.Set("GET", "/version/gm3", Answer::Json("{}"));
  for (int32_t code : {10, 12, 31}) Perform(CommandRecord(code, "gm3"));
  ASSERT_TRUE(Perform(CommandRecord(11, "gm3")));
  EXPECT_EQ(Testing::AgentEnvironment::LinesOf("Logs/Launcher.log"),
            (std::vector<std::string>{"[AgentClient] Performing operation 11...\n",
                                      "[AgentClient] Operation 11(Success)\n"}));
}

TEST_F(ClientTest, StopSignsOffOnlyWhenNothingRunsForTheProduct) {
  const std::string checking = "[AgentClient] Checking gamesession + backfill...\n";
  const std::string stopping = "[AgentClient] Stopping agent.\n";
  struct Case {
    bool gameRuns;
    bool backfillRuns;
    std::vector<std::string> requests;
  } cases[] = {
      {true, true, {"GET /gamesession/gm3"}},
      {false, true, {"GET /gamesession/gm3", "GET /backfill/gm3"}},
      {false, false, {"GET /gamesession/gm3", "GET /backfill/gm3", "DELETE /agent"}},
  };
  for (const Case& c : cases) {
    m_vedev.Set("GET", "/gamesession/gm3", c.gameRuns ? Answer::Json("{}") : Answer::Status(404));
    m_vedev.Set("GET", "/backfill/gm3", c.backfillRuns ? Answer::Json("{}") : Answer::Status(404));
    m_vedev.ClearRequests();
    EXPECT_FALSE(Perform(CommandRecord(4, "gm3")));
    EXPECT_EQ(Paths(), c.requests);
    EXPECT_TRUE(m_buffer.Empty());
  }
  const auto lines = Testing::AgentEnvironment::LinesOf("Logs/Launcher.log");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), checking), 3);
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
  const Testing::RefusingPort refusing;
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
  Testing::FakeVedev vedev;
  environment.PlaceVedev(vedev.Port());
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
  EXPECT_TRUE(vedev.Requests().empty());
  EXPECT_TRUE(client.Token().empty());
  Vedev::AsyncStatusCheck::SetStatusQueryForTesting(nullptr);
}

}  // namespace
}  // namespace Corvane
