// The reply readers: each kind of Vedev answer into its result, with the lenient, required and
// strict reads, the conversions, and the install form's sections. The main paths read the
// replies recorded from the running Vedev (replies/, written by vedev_contract_test.cc, which
// names the command that records them again); the faults and the values the demo's Vedev does
// not give are written here.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/agent/AgentClient.h"
#include "shared/Json/Reader.h"

namespace Corvane {
namespace {

// Goes to the reader directly and not through AgentClient::ParseJson, whose handling of bad text
// has its own test at the end.
json::Object Parse(const std::string& text) {
  json::Object object;
  json::Reader::Read(text, object);
  return object;
}

// Builds an unfilled result with code 1 inside the buffer and returns a pointer that the buffer
// owns. A second call on the same buffer destroys the earlier result, so finish with the old
// pointer before calling again.
template <class Result>
Result* Fresh(ByteBuffer& buffer, const std::string& uid = "gm3") {
  return Result::Create(CommandRecord(1, uid), buffer);
}

// A reply recorded from the running Vedev.
json::Object Recorded(const std::string& name) {
  // QM_RECORDED_REPLIES has to be a string macro set by the build, naming the folder of the
  // recorded replies.
  std::ifstream in(std::string(QM_RECORDED_REPLIES) + "/" + name + ".json");
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened yields empty text, so this check is what names the missing
  // recording; the test still goes on to parse.
  EXPECT_FALSE(text.str().empty()) << name;
  return Parse(text.str());
}

TEST(RecordedRepliesTest, TheVedevsTaskAnswers) {
  ByteBuffer buffer;
  UpdateProgressResult* agent = Fresh<UpdateProgressResult>(buffer, "agent");
  EXPECT_TRUE(AgentClient::ParseProgress(Recorded("agent"), *agent));
  EXPECT_TRUE(agent->done);
  EXPECT_TRUE(agent->playable);

  UpdateProgressResult* installed = Fresh<UpdateProgressResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseProgress(Recorded("install_progress"), *installed));
  EXPECT_TRUE(installed->done);
  EXPECT_EQ(installed->progress, 1.0);
  EXPECT_FALSE(installed->HasError());

  // A failed repair: its error and state, never done.
  UpdateProgressResult* repair = Fresh<UpdateProgressResult>(buffer);
  // The return value says that the reply could be read, not that the task went well: it is true
  // here together with error 2231.
  EXPECT_TRUE(AgentClient::ParseProgress(Recorded("repair_failed"), *repair));
  EXPECT_FALSE(repair->done);
  EXPECT_EQ(repair->Status(), 2231);
  EXPECT_EQ(repair->state, 1200);

  // The Launcher's own update that the maker cannot serve: failed, nothing applied.
  CorvaneUpdateProgressResult* self = Fresh<CorvaneUpdateProgressResult>(buffer, "client");
  EXPECT_TRUE(AgentClient::ParseCorvaneUpdateProgress(Recorded("self_update_progress"), *self));
  EXPECT_FALSE(self->done);
  // The failure shows in the result's own error while the reader still returns true, so a caller
  // has to look at both.
  EXPECT_TRUE(self->HasError());
  EXPECT_FALSE(self->update_applied);

  BackfillProgressResult* backfill = Fresh<BackfillProgressResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseBackfillProgress(Recorded("backfill_failed"), *backfill));
  EXPECT_FALSE(backfill->background_download_complete);
}

TEST(RecordedRepliesTest, TheVedevsAnswersToStartsAndQueries) {
  ByteBuffer buffer;
  UpdateResult* repair = Fresh<UpdateResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseUpdateReply(Recorded("repair_start"), *repair));
  // A start has no progress to report, so done here means that the request was taken without an
  // error; the refused update below leaves it false.
  EXPECT_TRUE(repair->done);
  UpdateResult* update = Fresh<UpdateResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseUpdateReply(Recorded("update_start"), *update));
  EXPECT_FALSE(update->done);
  EXPECT_EQ(update->Status(), 2426);

  // Two different refusals of the same request. Both count as readable replies, and the code in
  // the result tells them apart.
  for (const auto& [name, error] : {std::pair<const char*, int32_t>{"version_post", 2426},
                                    {"version_refused", 2421}}) {
    VersionResult* version = Fresh<VersionResult>(buffer);
    EXPECT_TRUE(AgentClient::ParseVersion(Recorded(name), *version));
    EXPECT_EQ(version->Status(), error) << name;
  }

  LaunchResult* launch = Fresh<LaunchResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseLaunchReply(Recorded("launch"), *launch));
  EXPECT_TRUE(launch->launched);

  // The uid has to be the recorded product's own: the connection figures further down are looked
  // up under it.
  GamePresentResult* game = Fresh<GamePresentResult>(buffer, "qor_demo");
  EXPECT_TRUE(AgentClient::ParseGamePresent(Recorded("game_present"), *game));
  EXPECT_EQ(game->installed_locales, (std::vector<std::string>{"enUS"}));
  EXPECT_EQ(game->selected_asset_locale, "enUS");
  EXPECT_EQ(game->update_progress, 1.0);
  EXPECT_FALSE(game->background_download_available);

  ConnectionInfoResult* figures = Fresh<ConnectionInfoResult>(buffer, "qor_demo");
  EXPECT_TRUE(AgentClient::ParseConnectionInfo(Recorded("connection_info"), *figures));
  EXPECT_EQ(figures->total, 0);  // no download of the product runs

  CorvaneInfoResult* client = Fresh<CorvaneInfoResult>(buffer, "client");
  EXPECT_TRUE(AgentClient::ParseClientInfo(Recorded("client_info"), *client));
  EXPECT_FALSE(client->patch_url.empty());

  // A folder the Vedev cannot take: refused with 200 and its error, which the reader keeps.
  EXPECT_TRUE(AgentClient::ParseConfigAgentReply(Recorded("config_agent"), CommandRecord(18, "qor_demo"),
                                                 buffer, 200));
  // The 200 passed above is the HTTP status, while 2424 comes from the reply's body; success of
  // the first says nothing about the second.
  EXPECT_EQ(CheckResult<ConfigAgentResult>(buffer).Status(), 2424);
  EXPECT_NE(CheckResult<ConfigAgentResult>(buffer).message.find(".agent.db"), std::string::npos);

  const CommandRecord record(32, "");
  // This reader, like the config one above, gets the command record and creates the result in the
  // buffer itself, where the other readers fill a result made beforehand.
  EXPECT_TRUE(AgentClient::ParseOptions(Recorded("options"), record, buffer, 200));
  const auto& options = CheckResult<GetOptionsResult>(buffer);
  EXPECT_TRUE(options.p2penable);
  EXPECT_FALSE(options.ignorespeedtest);
  EXPECT_TRUE(options.backfillwhileplaying);
  EXPECT_TRUE(options.backfillafterquitting);
}

// The install handshake as the Vedev answers each step: the form asks for what it lacks, then
// takes the folder, the language and the install data, and the ticket starts the install.
TEST(RecordedRepliesTest, TheVedevsInstallHandshake) {
  ByteBuffer buffer;
  InstallResult* setup = Fresh<InstallResult>(buffer, "qor_demo");
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(Recorded("install_setup"), *setup));
  EXPECT_EQ(setup->response_uri, "/install/qor_demo");
  // Each section reports its own error while the reply as a whole is readable.
  // InstallResult::ErrorCode looks at the status first and then at the folder, so with status 0
  // these three would give 703.
  EXPECT_EQ(setup->eula.error, 701);
  EXPECT_EQ(setup->tome.error, 702);
  EXPECT_EQ(setup->folder.error, 703);

  InstallResult* folder = Fresh<InstallResult>(buffer, "qor_demo");
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(Recorded("install_folder"), *folder));
  // Once the folder is supplied its 703 is gone, and the section carries the directory in place of
  // the error.
  EXPECT_EQ(folder->folder.error, 0);
  EXPECT_NE(folder->folder.game_dir.find("/Games/Tales of Emberfal"), std::string::npos);

  InstallResult* languages = Fresh<InstallResult>(buffer, "qor_demo");
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(Recorded("install_languages"), *languages));
  EXPECT_EQ(languages->languages.language, (std::vector<std::string>{"enUS"}));
  // Each step is read into a new result, so the directory can only come from this reply: the Vedev
  // repeats the sections it has already taken.
  EXPECT_FALSE(languages->folder.game_dir.empty());

  InstallResult* data = Fresh<InstallResult>(buffer, "qor_demo");
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(Recorded("install_data"), *data));
  EXPECT_EQ(data->tome.error, 0);
  EXPECT_FALSE(data->tome.tome_path.empty());

  // The last step has its own result class and reader, since what counts now is whether the ticket
  // was accepted, not what the form still lacks.
  InstallTicketResult* ticket = Fresh<InstallTicketResult>(buffer, "qor_demo");
  EXPECT_TRUE(AgentClient::ParseInstallReply(Recorded("install_ticket"), *ticket));
  EXPECT_TRUE(ticket->ticket_accepted);
  // The address now lies under /game, where the setup answer above pointed to /install.
  EXPECT_EQ(ticket->result_uri, "/game/qor_demo");
  EXPECT_FALSE(ticket->HasError());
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
  // A new buffer for each case keeps the defaults visible: a member that is missing or of another
  // type must leave 0 and false behind.
  for (const Case& c : cases) {
    ByteBuffer buffer;
    UpdateProgressResult* result = Fresh<UpdateProgressResult>(buffer);
    // Progress replies have no required member, so even an empty object counts as read.
    EXPECT_TRUE(AgentClient::ParseProgress(Parse(c.reply), *result));
    EXPECT_EQ(result->state, c.state) << c.reply;
    EXPECT_EQ(result->progress, c.progress) << c.reply;
    EXPECT_EQ(result->done, c.done) << c.reply;
  }

  ByteBuffer buffer;
  CorvaneUpdateProgressResult* self = Fresh<CorvaneUpdateProgressResult>(buffer);
  // Set beforehand to show that the reader writes done both ways; one that only ever raised it
  // would leave true here.
  self->done = true;
  EXPECT_TRUE(AgentClient::ParseCorvaneUpdateProgress(
      Parse(R"({"progress": 0.25, "critical_update": true, "update_applied": true})"), *self));
  EXPECT_FALSE(self->done);  // no "state": not complete
  EXPECT_TRUE(self->critical_update);
  EXPECT_TRUE(self->update_applied);

  VersionResult* version = Fresh<VersionResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseVersion(Parse(R"({"state": 1009})"), *version));
  // A version answer counts 1009 as done, unlike the task poll in the table above, so the two
  // readers cannot share one rule for it.
  EXPECT_TRUE(version->done);
  EXPECT_EQ(version->status, 0);
  // The Vedev's refusal of a product that updates itself.
  version = Fresh<VersionResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseVersion(
      Parse(R"({"error": 2426.000000, "update method": "manual update"})"), *version));
  EXPECT_FALSE(version->done);
  // The reply writes the code with a fraction, 2426.000000, and the integer field still takes it
  // whole.
  EXPECT_EQ(version->status, 2426);
}

TEST(ReplyParsingTest, NumbersTruncateTowardZeroAndListsKeepTheirType) {
  ByteBuffer buffer;
  UpdateProgressResult* result = Fresh<UpdateProgressResult>(buffer);
  // Filled beforehand so that an untouched list can be told from one that was emptied.
  result->update_total = {9, 9};
  EXPECT_TRUE(AgentClient::ParseProgress(
      Parse(R"({"download_rate": 1234.9, "error": -2.7, "download_current": [1, "x", 3],
               "update_total": 5, "thresholds": [], "error_message": "disk full",
               "conflict_uri": "/update/gm3"})"),
      *result));
  EXPECT_EQ(result->download_rate, 1234);
  // Truncation, not rounding down: -2.7 becomes -2, where a floor would give -3.
  EXPECT_EQ(result->status, -2);
  // An entry of another type is dropped and the rest close up, so 3 moves from index 2 to index 1.
  // A position in the list need not match the position in the reply.
  EXPECT_EQ(result->download_current, (std::vector<double>{1, 3}));
  EXPECT_EQ(result->update_total, (std::vector<double>{9, 9}));  // not an array: unchanged
  // An empty array is still an array: it is taken as it stands.
  EXPECT_TRUE(result->thresholds.empty());
  EXPECT_EQ(result->message, "/update/gm3");  // the conflict replaces the error text

  // Beyond a field's range the nearest end, never an undefined conversion.
  EXPECT_TRUE(AgentClient::ParseProgress(Parse(R"({"error": 1e300, "download_rate": -1e300})"),
                                         *result));
  // These two come from a second reply read into the same result, so they also replace the -2 and
  // 1234 of the first.
  EXPECT_EQ(result->status, INT32_MAX);
  EXPECT_EQ(result->download_rate, INT64_MIN);

  GamePresentResult* game = Fresh<GamePresentResult>(buffer);
  // The return value is ignored: this reply lacks the required members, but the pid is read before
  // they are missed.
  AgentClient::ParseGamePresent(Parse(R"({"pid": 12.0})"), *game);
  EXPECT_EQ(game->pid, 12);
}

TEST(ReplyParsingTest, SystemRequirementsOnlyWithTheirErrors) {
  const std::string requirements = R"("system_requirements": {"os": "10.6", "memory": "2 GB"})";
  struct Case {
    // Entries are kept for 2510, 2511 and 2513 only. The neighbouring 2514 is in the table to show
    // that the rule is a set of codes and not a range.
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
  // The requirement texts are a strict read: a number where a text belongs raises and is not
  // skipped as in the lists. Callers of ParseProgress have to expect json::Exception.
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
  // Members without the outer braces, so that the cases below can put others before or after them.
  const std::string complete =
      R"("current_version": 6285, "install_dir": "/Games/X", "selected_locale": "enUS",
         "patch_url": "http://p", "installed_locales": ["enUS"], "display_locales": ["enUS", 1])";
  ByteBuffer buffer;
  GamePresentResult* result = Fresh<GamePresentResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseGamePresent(
      Parse("{\"1\": {\"pid\": 77}, " + complete + ", \"expansion_level\": 2}"), *result));
  EXPECT_TRUE(result->installed);
  // No pid stands at the top level here, so it is taken from the member named "1".
  EXPECT_EQ(result->pid, 77);
  EXPECT_EQ(result->current_version, 6285);
  // The 1 in the reply's list is not a text and is left out.
  EXPECT_EQ(result->display_locales, (std::vector<std::string>{"enUS"}));
  EXPECT_EQ(result->expansion_level, 2);

  result = Fresh<GamePresentResult>(buffer);
  EXPECT_TRUE(AgentClient::ParseGamePresent(
      Parse("{\"pid\": 5, \"1\": {\"pid\": 77}, " + complete + "}"), *result));
  EXPECT_EQ(result->pid, 5);  // the top-level pid wins

  // One reply lacks the required members; in the other current_version is there but is a text.
  // Both are refused.
  for (const char* reply : {R"({"pid": 9})", R"({"pid": 9, "current_version": "6285"})"}) {
    result = Fresh<GamePresentResult>(buffer);
    EXPECT_FALSE(AgentClient::ParseGamePresent(Parse(reply), *result)) << reply;
    // A refused reply still leaves a partly filled result: installed and pid are set before the
    // required members are looked for.
    EXPECT_TRUE(result->installed);
    EXPECT_EQ(result->pid, 9);
  }
}

// A missing option keeps its default (an older Vedev names fewer); one of another kind is a
// fault of the reply.
TEST(ReplyParsingTest, OptionsTakeTheirDefaultsAndRefuseOtherKinds) {
  ByteBuffer buffer;
  const CommandRecord record(32, "");
  // Each value is the opposite of its option's default, so a member that was not read would show.
  EXPECT_TRUE(AgentClient::ParseOptions(
      Parse(R"({"p2penable": false, "ignorespeedtest": true, "backfillwhileplaying": false,
               "backfillafterquitting": false})"),
      record, buffer, 200));
  const auto& options = CheckResult<GetOptionsResult>(buffer);
  // These reads have to come before the next ParseOptions, which puts a new result into the same
  // buffer and destroys this one.
  EXPECT_FALSE(options.p2penable);
  EXPECT_TRUE(options.ignorespeedtest);
  EXPECT_FALSE(options.backfillwhileplaying);
  EXPECT_FALSE(options.backfillafterquitting);

  EXPECT_TRUE(AgentClient::ParseOptions(Parse(R"({"p2penable": false, "ignorespeedtest": true})"),
                                        record, buffer, 200));
  const auto& older = CheckResult<GetOptionsResult>(buffer);
  EXPECT_FALSE(older.p2penable);
  EXPECT_TRUE(older.ignorespeedtest);
  EXPECT_TRUE(older.backfillwhileplaying);
  EXPECT_TRUE(older.backfillafterquitting);

  // Numbers and texts are not converted: neither 1 nor "false" passes for a boolean. The second
  // reply also leaves out p2penable without a complaint, since only a member that is present can
  // be of the wrong kind.
  struct Case {
    const char* reply;
    const char* message;
  } cases[] = {
      {R"({"p2penable": 1, "ignorespeedtest": true})", "Not a boolean: p2penable"},
      {R"({"backfillafterquitting": "false"})", "Not a boolean: backfillafterquitting"},
  };
  for (const Case& c : cases) {
    try {
      AgentClient::ParseOptions(Parse(c.reply), record, buffer, 200);
      // Without this line a reader that accepted the reply would pass unnoticed, as the checks
      // below run only in the handler.
      ADD_FAILURE() << c.reply;
    } catch (const EngineException& e) {
      // Unlike the strict reads that let json::Exception out, this reader raises EngineException,
      // with code 7 and the member's name in the message.
      EXPECT_EQ(e.Code(), 7);
      EXPECT_STREQ(e.Message(), c.message);
    }
  }
}

TEST(ReplyParsingTest, ConnectionFiguresComeFromTheProductsMember) {
  ByteBuffer buffer;
  ConnectionInfoResult* result = Fresh<ConnectionInfoResult>(buffer, "gm3");
  // The result's uid, gm3, selects the member. Figures for k2 alone are no fault: the call returns
  // true and the defaults stay.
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
  // answer is the reader's return value and accepted is the ticket's flag. They differ for a
  // refusal, which is readable but not accepted.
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
      {"folder without space", R"({"form": {"game_dir": {"default": "/Games/"}}})", true, true,
       0},
      {"empty folder", R"({"form": {"game_dir": {}}})", false, false, 0},
      {"tome asked for", R"({"form": {"tome_path": {"error": 702}}})", true, true, 0},
      {"empty tome", R"({"form": {"tome_path": {}}})", false, false, 0},
      {"section of another type", R"({"form": {"eula": true}})", false, false, 0},
  };
  for (const Case& c : tickets) {
    ByteBuffer buffer;
    InstallTicketResult* result = Fresh<InstallTicketResult>(buffer);
    // False stands for a form that cannot be used. A folder needs at least some content, so
    // {"default": "/Games/"} passes and {} does not; a tome section passes with just an error, as
    // it then asks for the disk.
    EXPECT_EQ(AgentClient::ParseInstallReply(Parse(c.reply), *result), c.answer) << c.name;
    EXPECT_EQ(result->ticket_accepted, c.accepted) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
  }

  ByteBuffer buffer;
  InstallResult* setup = Fresh<InstallResult>(buffer);
  // Both values are set beforehand to show what the reader clears.
  setup->ticket_accepted = true;
  setup->tome.tome_dir = "stale";
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(Parse("{" + form + "}"), *setup));
  // The same form counted as accepted in the ticket table above. In an install data answer a form
  // means that the handshake goes on, so the flag is taken back.
  EXPECT_FALSE(setup->ticket_accepted);
  // More than 32 bits can hold, so the size must not pass through a 32-bit integer on its way.
  EXPECT_EQ(setup->folder.required_space, 15100000000);
  EXPECT_EQ(setup->folder.default_dir, "/Games/");
  EXPECT_EQ(setup->folder.warning, 3);
  EXPECT_EQ(setup->languages.list, (std::vector<std::string>{"enUS", "deDE"}));
  EXPECT_EQ(setup->languages.defaults, (std::vector<std::string>{"enUS"}));
  EXPECT_EQ(setup->tome.tome_path, "/Volumes/Disk");
  // The form's tome section has a path but no directory: the section starts from its defaults, and
  // the stale value does not survive.
  EXPECT_TRUE(setup->tome.tome_dir.empty());
  EXPECT_EQ(setup->eula.url, "http://eula");

  // A section the form leaves out goes back to its defaults; the others are read.
  setup->tome.tome_path = "old";
  EXPECT_TRUE(AgentClient::ParseInstallDataReply(
      Parse(R"({"form": {"language": {"list": ["frFR"]}}})"), *setup));
  EXPECT_TRUE(setup->tome.tome_path.empty());
  // The folder section was filled by the reply before and is missing from this one, so its
  // 15100000000 goes back to 0.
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
  // A conflict without an error still counts as launched, and the address of the conflicting task
  // arrives as the message.
  EXPECT_TRUE(launch->launched);
  EXPECT_EQ(launch->message, "/update/gm3");
  launch = Fresh<LaunchResult>(buffer);
  AgentClient::ParseLaunchReply(Parse(R"({"error": 2410})"), *launch);
  EXPECT_FALSE(launch->launched);
  EXPECT_EQ(launch->status, 2410);

  UpdateResult* update = Fresh<UpdateResult>(buffer);
  AgentClient::ParseUpdateReply(Parse(R"({})"), *update);
  // Nothing in the reply says so outright: done follows from the absence of an error.
  EXPECT_TRUE(update->done);
  update = Fresh<UpdateResult>(buffer);
  AgentClient::ParseUpdateReply(Parse(R"({"error": 2410, "conflict_uri": "/install/gm3"})"),
                                *update);
  EXPECT_FALSE(update->done);
  // With an error present, the conflict's address is still kept for the caller.
  EXPECT_EQ(update->message, "/install/gm3");
}

TEST(ReplyParsingTest, TextThatIsNotOneObjectIsRefused) {
  // "[1, 2]" is valid JSON and is refused all the same, because a reply has to be an object.
  for (const char* text : {"{", "[1, 2]", "", "{\"a\": }", "not json"}) {
    // ParseJson prints the reader's complaint to standard output; it is captured so that its form
    // can be checked.
    testing::internal::CaptureStdout();
    json::Object object;
    EXPECT_FALSE(AgentClient::ParseJson(text, object)) << text;
    EXPECT_TRUE(object.Empty());
    const std::string printed = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(printed.rfind("Caught json::", 0), 0u) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), "\n\n");
  }
  testing::internal::CaptureStdout();
  json::Object object;
  AgentClient::ParseJson("{\n  \"a\": ]", object);
  // The stray bracket stands after one line break, so lines are counted from 1.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Line/offset: 2/"), std::string::npos);
}

}  // namespace
}  // namespace Corvane
