// The reply readers: each kind of Vedev answer into its result, with the lenient, required and
// strict reads, the conversions, and the install form's sections.
#include <gtest/gtest.h>

#include <climits>

#include "agent/service/json/Reader.h"
#include "launcher/agent/AgentClient.h"

namespace Corvane {
namespace {

json::Object Parse(const std::string& text) {
  json::Object object;
  json::Reader::Read(text, object);
  return object;
}

template <class Result>
Result* Fresh(ByteBuffer& buffer, const std::string& uid = "gm3") {
  return Result::Create(CommandRecord(1, uid), buffer);
}

TEST(ReplyParsingTest, ProgressStateMarksDoneOnlyWhenComplete) {
  struct Case {
    const char* reply;
    int32_t state;
    double progress;
    bool done;
  } cases[] = {
      {R"({"state": 1004, "progress": 1.0})", 1004, 1.0, true},
      {R"({"progress": 0.5})", 0, 0.5, false},
      {R"({"state": 1009})", 1009, 0, false},  // finished is not complete for a task poll
      {R"({"state": "1004"})", 0, 0, false},   // of another type: left alone
      {R"({})", 0, 0, false},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer;
    UpdateProgressResult* result = Fresh<UpdateProgressResult>(buffer);
    EXPECT_TRUE(AgentClient::ParseProgress(Parse(c.reply), *result));
    EXPECT_EQ(result->state, c.state) << c.reply;
    EXPECT_EQ(result->progress, c.progress) << c.reply;
    EXPECT_EQ(result->done, c.done) << c.reply;
  }

  ByteBuffer buffer;
  CorvaneUpdateProgressResult* self = Fresh<CorvaneUpdateProgressResult>(buffer);
  self->done = true;
  EXPECT_TRUE(AgentClient::ParseCorvaneUpdateProgress(
      Parse(R"({"progress": 0.25, "critical_update": true, "update_applied": true})"), *self));
  EXPECT_FALSE(self->done);  // no "state": not complete
  EXPECT_TRUE(self->critical_update);
  EXPECT_TRUE(self->update_applied);

  VersionResult* version = Fresh<VersionResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseVersion(Parse(R"({"state": 1009})"), *version));
  EXPECT_TRUE(version->done);
  EXPECT_EQ(version->status, 0);
  // The Vedev's refusal of a product that updates itself.
  version = Fresh<VersionResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseVersion(
      Parse(R"({"error": 2426.000000, "update method": "manual update"})"), *version));
  EXPECT_FALSE(version->done);
  EXPECT_EQ(version->status, 2426);
}

TEST(ReplyParsingTest, NumbersTruncateTowardZeroAndListsKeepTheirType) {
  ByteBuffer buffer;
  UpdateProgressResult* result = Fresh<UpdateProgressResult>(buffer);
  result->update_total = {9, 9};
  EXPECT_TRUE(AgentClient::ParseProgress(
      Parse(R"({"download_rate": 1234.9, "error": -2.7, "download_current": [1, "x", 3],
               "update_total": 5, "thresholds": [], "error_message": "disk full",
               "conflict_uri": "/update/gm3"})"),
      *result));
  EXPECT_EQ(result->download_rate, 1234);
  EXPECT_EQ(result->status, -2);
  EXPECT_EQ(result->download_current, (std::vector<double>{1, 3}));
  EXPECT_EQ(result->update_total, (std::vector<double>{9, 9}));  // not an array: unchanged
  EXPECT_TRUE(result->thresholds.empty());
  EXPECT_EQ(result->message, "/update/gm3");  // the conflict replaces the error text

  // Beyond a field's range the nearest end, never an undefined conversion.
  EXPECT_TRUE(AgentClient::ParseProgress(Parse(R"({"error": 1e300, "download_rate": -1e300})"),
                                         *result));
  EXPECT_EQ(result->status, INT32_MAX);
  EXPECT_EQ(result->download_rate, INT64_MIN);

  GamePresentResult* game = Fresh<GamePresentResult>(buffer);
  AgentClient::ParseGamePresent(Parse(R"({"pid": 12.0})"), *game);
  EXPECT_EQ(game->pid, 12);
}

TEST(ReplyParsingTest, SystemRequirementsOnlyWithTheirErrors) {
  const std::string requirements = R"("system_requirements": {"os": "10.6", "memory": "2 GB"})";
  struct Case {
    int error;
    size_t entries;
  } cases[] = {{2511, 2}, {2510, 2}, {2513, 2}, {2100, 0}, {2514, 0}};
  for (const Case& c : cases) {
    ByteBuffer buffer;
    UpdateProgressResult* result = Fresh<UpdateProgressResult>(buffer);
    AgentClient::ParseProgress(
        Parse("{\"error\": " + std::to_string(c.error) + ", " + requirements + "}"), *result);
    EXPECT_EQ(result->system_requirements.size(), c.entries) << c.error;
  }
  ByteBuffer buffer;
  UpdateProgressResult* result = Fresh<UpdateProgressResult>(buffer);
  EXPECT_THROW(AgentClient::ParseProgress(
                   Parse(R"({"error": 2511, "system_requirements": {"memory": 2048}})"), *result),
               json::Exception);
}

TEST(ReplyParsingTest, LocalBuildIsTheNumberAfterTheLastDot) {
  struct Case {
    const char* version;
    int32_t build;
  } cases[] = {{"1.2.3.14567", 14567}, {"1.2.", 0}, {"1.2.3.77abc", 77}, {"none", 99}};
  for (const Case& c : cases) {
    ByteBuffer buffer;
    VersionResult* result = Fresh<VersionResult>(buffer);
    result->local_build = 99;
    AgentClient::ParseVersion(Parse(std::string(R"({"local_version": ")") + c.version + "\"}"),
                              *result);
    EXPECT_EQ(result->local_build, c.build) << c.version;
  }
}

TEST(ReplyParsingTest, GamePresenceNeedsItsRequiredMembers) {
  const std::string complete =
      R"("current_version": 6285, "install_dir": "/Games/X", "selected_locale": "enUS",
         "patch_url": "http://p", "installed_locales": ["enUS"], "display_locales": ["enUS", 1])";
  ByteBuffer buffer;
  GamePresentResult* result = Fresh<GamePresentResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseGamePresent(
      Parse("{\"1\": {\"pid\": 77}, " + complete + ", \"expansion_level\": 2}"), *result));
  EXPECT_TRUE(result->installed);
  EXPECT_EQ(result->pid, 77);
  EXPECT_EQ(result->current_version, 6285);
  EXPECT_EQ(result->display_locales, (std::vector<std::string>{"enUS"}));
  EXPECT_EQ(result->expansion_level, 2);

  result = Fresh<GamePresentResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseGamePresent(
      Parse("{\"pid\": 5, \"1\": {\"pid\": 77}, " + complete + "}"), *result));
  EXPECT_EQ(result->pid, 5);  // the top-level pid wins

  for (const char* reply : {R"({"pid": 9})", R"({"pid": 9, "current_version": "6285"})"}) {
    result = Fresh<GamePresentResult>(buffer);
    EXPECT_FALSE(AgentClient::ParseGamePresent(Parse(reply), *result)) << reply;
    EXPECT_TRUE(result->installed);
    EXPECT_EQ(result->pid, 9);
  }
}

TEST(ReplyParsingTest, OptionsAreReadStrictly) {
  ByteBuffer buffer;
  const CommandRecord record(32, "");
  EXPECT_TRUE(AgentClient::ParseOptions(
      Parse(R"({"p2penable": false, "ignorespeedtest": true, "backfillwhileplaying": false,
               "backfillafterquitting": false})"),
      record, buffer, 200));
  const auto& options = CheckResult<GetOptionsResult>(buffer);
  EXPECT_FALSE(options.p2penable);
  EXPECT_TRUE(options.ignorespeedtest);
  EXPECT_FALSE(options.backfillwhileplaying);
  EXPECT_FALSE(options.backfillafterquitting);

  struct Case {
    const char* reply;
    const char* message;
  } cases[] = {
      {R"({"p2penable": true, "backfillwhileplaying": true, "backfillafterquitting": true})",
       "Object member not found: ignorespeedtest"},
      {R"({"p2penable": 1, "ignorespeedtest": true, "backfillwhileplaying": true,
           "backfillafterquitting": true})",
       "Bad cast"},
  };
  for (const Case& c : cases) {
    try {
      AgentClient::ParseOptions(Parse(c.reply), record, buffer, 200);
      ADD_FAILURE() << c.reply;
    } catch (const EngineException& e) {
      EXPECT_EQ(e.Code(), 7);
      EXPECT_STREQ(e.Message(), c.message);
    }
  }
}

TEST(ReplyParsingTest, ConnectionFiguresComeFromTheProductsMember) {
  ByteBuffer buffer;
  ConnectionInfoResult* result = Fresh<ConnectionInfoResult>(buffer, "gm3");
  EXPECT_TRUE(AgentClient::ParseConnectionInfo(Parse(R"({"k2": {"total": 5}})"), *result));
  EXPECT_EQ(result->total, 0);
  EXPECT_TRUE(result->local_address.empty());

  EXPECT_TRUE(AgentClient::ParseConnectionInfo(
      Parse(R"({"gm3": {"total": 1000, "completed": 0.25, "downloaded": 250, "download_rate": 10,
                        "local_address": "10.0.0.2", "public_address": "1.2.3.4",
                        "p2p_download": 100, "p2p_download_rate": 4, "direct_download": 150,
                        "direct_download_rate": 6, "uploaded": 7, "upload_rate": 1}})"),
      *result));
  EXPECT_EQ(result->total, 1000);
  EXPECT_EQ(result->completed, 0.25);
  EXPECT_EQ(result->public_address, "1.2.3.4");
  EXPECT_EQ(result->direct_download_rate, 6);
  EXPECT_EQ(result->upload_rate, 1);
}

TEST(ReplyParsingTest, InstallAnswersAndTheirForm) {
  const std::string form =
      R"("form": {"eula": {"url": "http://eula", "eula": false},
                  "tome_path": {"tome_path": "/Volumes/Disk"},
                  "game_dir": {"required_space": 15100000000, "default": "/Games/",
                               "dirname": "X", "warning": 3},
                  "language": {"list": ["enUS", "deDE"], "default": ["enUS"]}})";
  struct Case {
    const char* name;
    std::string reply;
    bool answer;
    bool accepted;
    int32_t status;
  } tickets[] = {
      {"refused", R"({"error": 2410, "conflict_uri": "/update/gm3"})", true, false, 2410},
      {"no form", R"({"response_uri": "/install/gm3"})", true, true, 0},
      {"whole form", "{" + form + "}", true, true, 0},
      {"folder without space",
       R"({"form": {"game_dir": {"default": "/Games/"}}})", false, false, 0},
      {"empty tome", R"({"form": {"tome_path": {}}})", false, false, 0},
      {"section of another type", R"({"form": {"eula": true}})", false, false, 0},
  };
  for (const Case& c : tickets) {
    ByteBuffer buffer;
    InstallTicketResult* result = Fresh<InstallTicketResult>(buffer);
    EXPECT_EQ(AgentClient::ParseInstallReply(Parse(c.reply), *result), c.answer) << c.name;
    EXPECT_EQ(result->ticket_accepted, c.accepted) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
  }

  ByteBuffer buffer;
  InstallResult* setup = Fresh<InstallResult>(buffer);
  setup->ticket_accepted = true;
  setup->tome.tome_dir = "stale";
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(Parse("{" + form + "}"), *setup));
  EXPECT_FALSE(setup->ticket_accepted);
  EXPECT_EQ(setup->folder.required_space, 15100000000);
  EXPECT_EQ(setup->folder.default_dir, "/Games/");
  EXPECT_EQ(setup->folder.warning, 3);
  EXPECT_EQ(setup->languages.list, (std::vector<std::string>{"enUS", "deDE"}));
  EXPECT_EQ(setup->languages.defaults, (std::vector<std::string>{"enUS"}));
  EXPECT_EQ(setup->tome.tome_path, "/Volumes/Disk");
  EXPECT_TRUE(setup->tome.tome_dir.empty());
  EXPECT_EQ(setup->eula.url, "http://eula");

  // A section the form leaves out goes back to its defaults; the others are read.
  setup->tome.tome_path = "old";
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(
      Parse(R"({"form": {"language": {"list": ["frFR"]}}})"), *setup));
  EXPECT_TRUE(setup->tome.tome_path.empty());
  EXPECT_EQ(setup->folder.required_space, 0);
  EXPECT_EQ(setup->languages.list, (std::vector<std::string>{"frFR"}));

  // Without a form the install data answer leaves the acceptance as it was.
  setup->ticket_accepted = true;
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(Parse(R"({"response_uri": "x"})"), *setup));
  EXPECT_TRUE(setup->ticket_accepted);
}

TEST(ReplyParsingTest, LaunchAndUpdateAnswers) {
  ByteBuffer buffer;
  LaunchResult* launch = Fresh<LaunchResult>(buffer);
  AgentClient::ParseLaunchReply(Parse(R"({"conflict_uri": "/update/gm3"})"), *launch);
  EXPECT_TRUE(launch->launched);
  EXPECT_EQ(launch->message, "/update/gm3");
  launch = Fresh<LaunchResult>(buffer);
  AgentClient::ParseLaunchReply(Parse(R"({"error": 2410})"), *launch);
  EXPECT_FALSE(launch->launched);
  EXPECT_EQ(launch->status, 2410);

  UpdateResult* update = Fresh<UpdateResult>(buffer);
  AgentClient::ParseUpdateReply(Parse(R"({})"), *update);
  EXPECT_TRUE(update->done);
  update = Fresh<UpdateResult>(buffer);
  AgentClient::ParseUpdateReply(Parse(R"({"error": 2410, "conflict_uri": "/install/gm3"})"),
                                *update);
  EXPECT_FALSE(update->done);
  EXPECT_EQ(update->message, "/install/gm3");
}

TEST(ReplyParsingTest, TextThatIsNotOneObjectIsRefused) {
  for (const char* text : {"{", "[1, 2]", "", "{\"a\": }", "not json"}) {
    testing::internal::CaptureStdout();
    json::Object object;
    EXPECT_FALSE(AgentClient::ParseJson(text, object)) << text;
    EXPECT_TRUE(object.Empty());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Caught json::", 0), 0u) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), "\n\n");
  }
  testing::internal::CaptureStdout();
  json::Object object;
  AgentClient::ParseJson("{\n  \"a\": ]", object);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Line/offset: 2/"), std::string::npos);
}

}  // namespace
}  // namespace Corvane
