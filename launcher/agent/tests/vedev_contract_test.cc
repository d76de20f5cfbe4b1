// The Launcher's agent client against the running Vedev: each command sent by the Launcher's own
// client (launcher/agent), answered by the Vedev program (configured to a loopback maker that
// holds the demo game's data) and read by the Launcher's own reply readers. Nothing here answers
// in the Vedev's place, and nothing is sent that the Launcher's client does not send itself,
// except the install instructions, which the Launcher takes from its product rules.
//
// Recording: with QM_RECORD_REPLIES=<folder> in the environment, the replies that the readers'
// unit tests read (replies/*.json beside this file) are written there anew, tokens hidden:
//   QM_RECORD_REPLIES=$PWD/launcher/agent/tests/replies
//     build/test/launcher/agent/launcher_vedev_contract_tests
// (one command line, run from the checkout).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "core/System/Log/Log.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AsyncStatusCheck.h"
#include "launcher/agent/Backend.h"
#include "launcher/agent/CommandResults.h"
#include "launcher/agent/Transport.h"
#include "platform/KnownFolders.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

using Corvane::AgentClient;
using Corvane::Backend;
using Corvane::ByteBuffer;
using Corvane::CheckResult;
using Corvane::CommandRecord;
using Corvane::EngineException;

constexpr const char* kUid = "qor_demo";

// The replies the client received, by the name the test gives the command that is under way;
// written into the folder of QM_RECORD_REPLIES when set.
class ReplyRecorder {
 public:
  ReplyRecorder() {
    if (const char* folder = getenv("QM_RECORD_REPLIES")) m_folder = folder;
    Corvane::Transport::SetReplyObserverForTesting(
        [this](const char*, const std::string& url, int32_t, const std::string& reply) {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (m_name.empty()) return;
          const bool named = url.size() >= m_path.size() &&
                             url.compare(url.size() - m_path.size(), m_path.size(), m_path) == 0;
          if (named) m_replies[m_name] = Corvane::HideTokens(reply);
        });
  }
  ~ReplyRecorder() {
    Corvane::Transport::SetReplyObserverForTesting({});
    if (m_folder.empty()) return;
    fs::create_directories(m_folder);
    for (const auto& [name, reply] : m_replies) {
      std::ofstream(fs::path(m_folder) / (name + ".json"), std::ios::binary) << reply << "\n";
    }
  }
  // The replies from now on to URLs that end in `path` (any URL when empty) are kept under
  // `name` (the last one stays); "" keeps none.
  void Name(const std::string& name, const std::string& path = {}) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
    m_path = path;
  }

 private:
  std::mutex m_mutex;
  std::string m_name;                           // guarded by m_mutex
  std::string m_path;                           // guarded by m_mutex
  std::map<std::string, std::string> m_replies;  // guarded by m_mutex
  std::string m_folder;
};

class VedevContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_maker.Started()) << m_maker.Error();
    ASSERT_TRUE(m_vedev.Start());
    m_dir = MakeFolderBesideTheTest("launcher-contract-");
    ASSERT_FALSE(m_dir.empty());
    // The Launcher finds the Vedev through the folder its override file names.
    std::ofstream(m_dir / "Launcher.DEBUG") << "agentdir=" << m_vedev.run.Base().string() << "\n";
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData,
                                                 (m_dir / "shared").string());
    Quillmar::Log::SetChannelOption(2, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
    m_settings.applicationPath = (m_dir / "Launcher.app").string();
    m_settings.locale = "enUS";
    ASSERT_NO_FATAL_FAILURE(Connect());
  }
  void TearDown() override {
    m_client.reset();
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData, "");
    std::error_code ignored;
    if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
  }

  // A Launcher's client that has found the running Vedev and taken its token.
  void Connect() {
    m_client = std::make_unique<AgentClient>(m_settings);
    ASSERT_TRUE(m_client->EnsureAgentRunning());
    const AgentInfo info = m_client->StatusCheck().GetInfo();
    ASSERT_TRUE(info.found) << "last error " << info.lastError << "\n" << m_vedev.run.Printed();
    ASSERT_EQ(info.port, m_vedev.port);
    ASSERT_FALSE(m_client->Token().empty());
  }

  // Runs the command through the Launcher's client; its reply is recorded under `name`.
  bool Perform(const CommandRecord& record, ByteBuffer& buffer, const std::string& name = {},
               const std::string& path = {}) {
    m_recorder.Name(name, path);
    bool answered = false;
    try {
      answered = m_client->PerformOperation(record, buffer);
    } catch (const EngineException& e) {
      ADD_FAILURE() << "command " << record.code << " raised " << e.Code() << ": " << e.what();
    }
    m_recorder.Name({});
    return answered;
  }
  template <class Result>
  const Result& Run(const CommandRecord& record, ByteBuffer& buffer, const std::string& name = {},
                    const std::string& path = {}) {
    EXPECT_TRUE(Perform(record, buffer, name, path)) << "command " << record.code;
    return CheckResult<Result>(buffer);
  }
  // Polls the progress command until `ended` holds; the last result.
  template <class Result>
  const Result& Poll(const CommandRecord& record, ByteBuffer& buffer,
                     const std::function<bool(const Result&)>& ended,
                     const std::string& name = {}) {
    const auto deadline = Clock::now() + kInstallPatience;
    while (Clock::now() < deadline) {
      if (Perform(record, buffer, name) && ended(CheckResult<Result>(buffer))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return CheckResult<Result>(buffer);
  }
  static CommandRecord WithBody(int32_t code, const std::string& body) {
    EXPECT_FALSE(body.empty());
    return CommandRecord(code, kUid, {{"install_data", body}});
  }

  // The demo game installed through the Launcher's install handshake: the instructions, the
  // folder, the language, the install data and the ticket, then the progress until done.
  void InstallThroughTheHandshake(const std::string& target) {
    ByteBuffer buffer;
    // The instructions, as the Launcher's product rules give them for the demo.
    const auto& setup = Run<Corvane::InstallResult>(
        WithBody(7, "{\"uid\":\"qor_demo\",\"config\":{\"update_method\":\"manual update\","
                    "\"product\":\"qor\",\"binary_launch_path\":" +
                        Quoted(Maker::kGameProgram) + ",\"install_progress_info\":[1000000]}}"),
        buffer, "install_setup");
    // The form asks for what it lacks: the licence, the install data and the folder.
    EXPECT_EQ(setup.Status(), 0);
    EXPECT_EQ(setup.response_uri, std::string("/install/") + kUid);
    EXPECT_EQ(setup.eula.error, 701);
    EXPECT_EQ(setup.tome.error, 702);
    EXPECT_EQ(setup.folder.error, 703);

    const auto& folder = Run<Corvane::InstallResult>(
        WithBody(8, Backend::BuildGameDirBody(kUid, target)), buffer, "install_folder");
    EXPECT_EQ(folder.folder.error, 0);
    EXPECT_EQ(folder.folder.game_dir, target);

    const auto& languages = Run<Corvane::InstallResult>(
        WithBody(9, Backend::BuildLanguageBody(kUid, {"enUS"})), buffer, "install_languages");
    EXPECT_EQ(languages.languages.error, 0);
    EXPECT_EQ(languages.languages.language, (std::vector<std::string>{"enUS"}));

    const auto& data = Run<Corvane::InstallResult>(
        WithBody(7, Backend::BuildInstallDataBody(kUid, m_maker->DataSet().TomePath())), buffer,
        "install_data");
    EXPECT_EQ(data.tome.error, 0);
    EXPECT_EQ(data.tome.tome_path, m_maker->DataSet().TomePath());

    const auto& ticket = Run<Corvane::InstallTicketResult>(
        WithBody(5, Backend::BuildInstallTicketBody(kUid, target, "\"enUS\"", false)), buffer,
        "install_ticket");
    ASSERT_FALSE(ticket.HasError()) << ticket.ErrorCode();

    const auto& done = Poll<Corvane::UpdateProgressResult>(
        CommandRecord(10, kUid), buffer,
        [](const Corvane::UpdateProgressResult& r) { return r.done || r.HasError(); },
        "install_progress");
    ASSERT_TRUE(done.done) << "state " << done.state << " error " << done.Status();
    EXPECT_EQ(done.state, 1004);
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_TRUE(done.playable);
  }

  Maker::Testing::TestMaker m_maker;
  DemoVedev m_vedev{m_maker};
  fs::path m_dir;
  Corvane::AgentAccessSettings m_settings;
  std::unique_ptr<AgentClient> m_client;
  ReplyRecorder m_recorder;
};

// The downloader preferences as the options screen asks for them, set as it sets them, and kept
// by the Vedev across its restart.
TEST_F(VedevContractTest, TheDownloaderPreferencesAreReadSetAndOutliveARestart) {
  ByteBuffer buffer;
  const auto& defaults = Run<Corvane::GetOptionsResult>(CommandRecord(32, ""), buffer, "options");
  EXPECT_TRUE(defaults.p2penable);
  EXPECT_FALSE(defaults.ignorespeedtest);
  EXPECT_TRUE(defaults.backfillwhileplaying);
  EXPECT_TRUE(defaults.backfillafterquitting);

  struct Case {
    bool p2p, ignore, whilePlaying, afterQuitting;
  } cases[] = {{false, true, false, false}, {true, false, false, true}, {true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p2p) + std::to_string(c.ignore) +
                 std::to_string(c.whilePlaying) + std::to_string(c.afterQuitting));
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    EXPECT_TRUE(Perform(CommandRecord(33, "",
                                      {{"p2penable", flag(c.p2p)},
                                       {"ignorespeedtest", flag(c.ignore)},
                                       {"backfillwhileplaying", flag(c.whilePlaying)},
                                       {"backfillafterquitting", flag(c.afterQuitting)}}),
                        buffer));
    for (int run = 0; run < 2; ++run) {
      const auto& read = Run<Corvane::GetOptionsResult>(CommandRecord(32, ""), buffer);
      EXPECT_EQ(read.p2penable, c.p2p) << "run " << run;
      EXPECT_EQ(read.ignorespeedtest, c.ignore) << "run " << run;
      EXPECT_EQ(read.backfillwhileplaying, c.whilePlaying) << "run " << run;
      EXPECT_EQ(read.backfillafterquitting, c.afterQuitting) << "run " << run;
      if (run == 1) break;
      // The next start of the Vedev reads them back from its database.
      m_vedev.Stop();
      ASSERT_TRUE(m_vedev.Start());
      ASSERT_NO_FATAL_FAILURE(Connect());
    }
  }
}

// What the Launcher asks of the Vedev before any game is installed: the Vedev's own state, the
// Launcher's product, a game that is not there, the download figures, and a cancel of nothing.
TEST_F(VedevContractTest, TheQueriesBeforeAnInstall) {
  ByteBuffer buffer;
  const auto& agent = Poll<Corvane::UpdateProgressResult>(
      CommandRecord(2, "agent"), buffer,
      [](const Corvane::UpdateProgressResult& r) { return r.state != 1000 && r.state != 1007; },
      "agent");
  EXPECT_EQ(agent.state, 1004);
  EXPECT_FALSE(agent.HasError());

  const auto& present = Run<Corvane::GamePresentResult>(CommandRecord(16, kUid), buffer);
  EXPECT_FALSE(present.installed);

  const auto& figures = Run<Corvane::ConnectionInfoResult>(CommandRecord(31, kUid), buffer,
                                                           "connection_info");
  EXPECT_EQ(figures.total, 0);

  // The Launcher's own product: the version service it is updated from.
  const auto& launcher = Run<Corvane::CorvaneInfoResult>(CommandRecord(15, "client"), buffer,
                                                         "client_info");
  EXPECT_FALSE(launcher.patch_url.empty());

  // The Launcher's own update: started, then polled until the Vedev ends it (the maker holds no
  // Launcher to update to, so nothing is applied).
  EXPECT_TRUE(Perform(CommandRecord(34, "client"), buffer, "self_update_start"));
  const auto& self = Poll<Corvane::CorvaneUpdateProgressResult>(
      CommandRecord(35, "client"), buffer,
      [](const Corvane::CorvaneUpdateProgressResult& r) { return r.done || r.HasError(); },
      "self_update_progress");
  EXPECT_TRUE(self.done || self.HasError()) << "state " << self.state;
  EXPECT_FALSE(self.update_applied);

  // A game found in a folder the Vedev does not know: the Launcher hands it over to be taken
  // into the Vedev's records; a folder without the game is refused with its reason.
  const auto& config = Run<Corvane::ConfigAgentResult>(
      CommandRecord(18, kUid, {{"install_dir", m_maker.Folder("Empty")}}), buffer, "config_agent");
  EXPECT_EQ(config.Status(), 2424);
  EXPECT_NE(config.message.find("/Empty/"), std::string::npos) << config.message;

  // No install runs: the Launcher's cancel finds nothing and ends.
  const auto& cancel = Run<Corvane::DeleteResult>(CommandRecord(13, kUid), buffer);
  EXPECT_TRUE(cancel.done);

  // The version of a product the Vedev does not hold is refused with its reason.
  const auto& version = Run<Corvane::VersionResult>(CommandRecord(19, kUid), buffer,
                                                    "version_refused");
  EXPECT_TRUE(version.HasError());

  // Signed off, the Launcher sends nothing more; the Vedev still serves its other client.
  EXPECT_FALSE(Perform(CommandRecord(4, kUid), buffer));
  std::string body;
  EXPECT_EQ(m_vedev.client.Get("/agent", &body), 200) << body;
}

// A game installed through the Launcher's install handshake, then everything the Launcher does
// with an installed game: presence, version, update, play, repair and background download.
TEST_F(VedevContractTest, AGameInstalledPlayedAndRepairedThroughTheLaunchersCommands) {
  const std::string target = m_maker.Folder("Games") + "/Tales of Emberfal";
  ASSERT_NO_FATAL_FAILURE(InstallThroughTheHandshake(target));
  ByteBuffer buffer;

  const auto& present = Run<Corvane::GamePresentResult>(CommandRecord(16, kUid), buffer,
                                                        "game_present", "/game/qor_demo");
  EXPECT_TRUE(present.installed);
  EXPECT_EQ(fs::path(present.install_dir), fs::path(target));
  EXPECT_EQ(present.installed_locales, (std::vector<std::string>{"enUS"}));
  EXPECT_EQ(present.selected_locale, "enUS");
  EXPECT_EQ(present.update_progress, 1.0);  // read past the members the Vedev leaves out

  // A game that updates itself ("manual update"): the Vedev keeps no versions of it and starts
  // no update, and the Launcher reads why (its flow then plays the game as it is).
  const auto& posted = Run<Corvane::VersionResult>(CommandRecord(19, kUid), buffer, "version_post");
  EXPECT_EQ(posted.Status(), 2426);
  const auto& update = Run<Corvane::UpdateResult>(CommandRecord(20, kUid), buffer, "update_start");
  EXPECT_EQ(update.Status(), 2426);
  EXPECT_FALSE(update.done);

  // Played: the game's program starts in its folder.
  const auto& launch = Run<Corvane::LaunchResult>(CommandRecord(21, kUid, {{"run64bit", "false"}}),
                                                  buffer, "launch");
  EXPECT_TRUE(launch.launched) << launch.Status();
  const fs::path played = (fs::path(target) / Maker::kGameProgram).parent_path() / "played.txt";
  EXPECT_TRUE(Within([&] { return fs::exists(played); }));

  // The repair of a game that is not streamed fails, and the Launcher's reader sees its error
  // (its flow then tells it, where the repair screen waited at 0.0 % for good).
  const auto& repair = Run<Corvane::UpdateResult>(CommandRecord(36, kUid), buffer, "repair_start");
  EXPECT_FALSE(repair.HasError()) << repair.Status();
  const auto& repaired = Poll<Corvane::UpdateProgressResult>(
      CommandRecord(37, kUid), buffer,
      [](const Corvane::UpdateProgressResult& r) { return r.done || r.HasError(); },
      "repair_failed");
  EXPECT_FALSE(repaired.done);
  EXPECT_EQ(repaired.Status(), 2231);
  EXPECT_GE(repaired.state, 1200);

  // The failed repair's task is still there: the Launcher resolves the conflict by deleting it,
  // and its next poll finds it gone.
  const auto& resolved = Run<Corvane::DeleteResult>(
      CommandRecord(25, kUid, {{"conflictUri", std::string("/repair/") + kUid}}), buffer);
  EXPECT_TRUE(resolved.done);
  const auto& gone = Run<Corvane::UpdateProgressResult>(CommandRecord(37, kUid), buffer);
  EXPECT_TRUE(gone.done);
  EXPECT_FALSE(gone.HasError());

  // The language and the variant chosen in the Launcher's settings.
  const auto& locale = Run<Corvane::SelectLocaleResult>(
      CommandRecord(6, kUid, {{"select_locale", "enUS"}, {"select_asset_locale", "enUS"}}), buffer,
      "select_locale");
  EXPECT_TRUE(locale.accepted) << locale.Status();
  const auto& alternate = Run<Corvane::SetAlternateResult>(
      CommandRecord(39, kUid, {{"alternate", "false"}}), buffer, "set_alternate");
  EXPECT_TRUE(alternate.accepted) << alternate.Status();
  const auto& again = Run<Corvane::GamePresentResult>(CommandRecord(17, kUid), buffer);
  EXPECT_TRUE(again.installed);
  EXPECT_EQ(again.selected_locale, "enUS");

  // No update runs: the Launcher's cancel of one ends.
  const auto& cancel = Run<Corvane::DeleteResult>(CommandRecord(14, kUid), buffer);
  EXPECT_TRUE(cancel.done);

  // A background download of a game without a torrent has nothing to fetch and never completes.
  EXPECT_TRUE(Perform(CommandRecord(40, kUid), buffer));
  const std::string task = m_client->MakeUrl(true) + "backfill/" + kUid;
  std::string ended;
  EXPECT_TRUE(Within([&] {
    CURLcode code = CURLE_FAILED_INIT;
    int32_t status = 0;
    Corvane::Transport::Get(m_client->Token().c_str(), task, &ended, &code, &status);
    return NumberIn(ended, "state") >= 1009;
  })) << ended;
  EXPECT_EQ(NumberIn(ended, "error"), 2151) << ended;
  const auto& backfill = Run<Corvane::BackfillProgressResult>(CommandRecord(41, kUid), buffer,
                                                              "backfill_failed");
  EXPECT_FALSE(backfill.background_download_complete);
}

}  // namespace
}  // namespace Vedev::Testing
