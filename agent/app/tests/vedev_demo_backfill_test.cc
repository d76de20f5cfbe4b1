// The background download of a streamed game's remaining data through the running Vedev, as a
// player meets it: the streamed demo installed from its partial install data set (the files
// outside the data folder) by a maker whose web answers come slowly, the install stopped once
// the game is playable, and then POST /backfill fetches the rest while the game may be played.
// The task reports its progress, takes its live settings (a download limit, pause and resume),
// keeps the product's update out, is stored in agent.db and, after a SIGKILL of the Vedev, is
// taken up again by the next start; a game without a torrent ends it with an error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/tests/DemoStreamInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "agent/download/BackfillDownloader.h"
#include "tools/maker/DemoStream.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {
namespace {

constexpr const char* kUid = kStreamedUid;
const std::string kTask = std::string("/backfill/") + kUid;

// A state of the background download's task: made, working, ended.
constexpr int kMade = 1008;
constexpr int kWorking = 1005;
constexpr int kEnded = 1009;

class VedevDemoBackfill : public StreamedDemoTest {
 protected:
  // The maker's web answers come at 192 KiB/s: what the install leaves takes seconds to come.
  VedevDemoBackfill() : StreamedDemoTest(192u << 10) {}

  std::string Get(const std::string& path) {
    std::string body;
    client().Get(path, &body);
    return body;
  }
  std::string Post(const std::string& path, const std::string& content, long status = 200) {
    std::string body;
    EXPECT_EQ(client().Post(path, content, &body), status) << path << " " << body;
    return body;
  }
  // Waits until the task's answer satisfies `condition`; that answer, or "" after a time-out
  // (the test is told).
  std::string AwaitTask(const std::function<bool(const std::string&)>& condition,
                        std::chrono::seconds patience = kInstallPatience) {
    const auto deadline = Clock::now() + patience;
    std::string body;
    while (Clock::now() < deadline) {
      if (client().Get(kTask, &body) == 200 && condition(body)) return body;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << kTask << " never came to the awaited answer: " << body << "\n"
                  << m_vedev->run.ThreadStacks();
    return {};
  }

  // Installs the partial install data set, which leaves the data folder to the product's
  // download, and stops the install as soon as the game is playable: the player leaves the
  // installer then, and the data is not all there.
  void InstallUntilPlayable() {
    const std::string install = StartPartialInstall();
    ASSERT_FALSE(install.empty());
    const std::string playable = AwaitPlayable(install);
    ASSERT_EQ(playable.find("\"error\""), std::string::npos) << playable;
    std::string body;
    ASSERT_EQ(client().Delete(install, &body), 200) << body;
    const std::string game = Get(std::string("/game/") + kUid);
    ASSERT_NE(game.find("\"playable\" : true"), std::string::npos) << playable << "\n" << game;
    ASSERT_NE(game.find("\"download_complete\" : false"), std::string::npos)
        << "the install left data to come: " << game;
    ASSERT_NE(StreamedFilesDiffering(m_maker->DataSet(), m_target), std::vector<std::string>{});
  }

  // Starts the background download as the Launcher does and checks its answer.
  void StartBackfill() {
    const std::string started =
        Post("/backfill", "{\"uid\":" + Quoted(kUid) + ", \"background_download\":true}");
    EXPECT_NE(started.find("\"response_uri\" : \"" + kTask + "\""), std::string::npos)
        << started;
    EXPECT_NE(started.find(std::string("\"result_uri\" : \"/game/") + kUid + "\""),
              std::string::npos)
        << started;
  }

  // The task's entry in agent.db ("" while the database holds none).
  std::string StoredTask() {
    const std::string stored = ReadFile(m_vedev->run.Base() / "agent.db");
    const size_t at = stored.find("\"" + kTask + "\" : {");
    return at == std::string::npos ? std::string()
                                   : stored.substr(at, stored.find("\"links\"", at) - at);
  }
  // The stored entry once it satisfies `condition`.
  std::string AwaitStoredTask(const std::function<bool(const std::string&)>& condition) {
    std::string stored;
    EXPECT_TRUE(Within([&] {
      stored = StoredTask();
      return condition(stored);
    })) << ReadFile(m_vedev->run.Base() / "agent.db");
    return stored;
  }

  // The end: the task ended without an error, the data is the maker's, the product complete.
  void ExpectTheDataComplete(const std::string& ended) {
    EXPECT_EQ(NumberIn(ended, "state"), kEnded) << ended << m_vedev->run.Printed();
    EXPECT_EQ(ended.find("\"error\""), std::string::npos) << ended;
    EXPECT_EQ(NumberIn(ended, "progress"), 1) << ended;
    EXPECT_NE(ended.find("\"download_complete\" : true"), std::string::npos) << ended;
    // What the Launcher waits for, having asked for the background download.
    EXPECT_NE(ended.find("\"background_download_complete\" : true"), std::string::npos) << ended;
    EXPECT_EQ(StreamedFilesDiffering(m_maker->DataSet(), m_target), std::vector<std::string>{});
    const std::string game = Get(std::string("/game/") + kUid);
    EXPECT_NE(game.find("\"download_complete\" : true"), std::string::npos) << game;
    EXPECT_NE(game.find("\"playable\" : true"), std::string::npos) << game;
  }

};

double Progress(const std::string& body) { return NumberIn(body, "progress"); }

// The bytes of the game's data folder.
std::map<std::string, std::string> DataBytes(const std::string& game) {
  return Maker::Testing::FilesBelow(game + "/" + Maker::kStreamedFolder);
}

// The bytes received so far on every open connection to the loopback `port`, by its local
// port, as iproute2's `ss` reads them from the kernel.
std::map<std::string, std::string> BytesReceivedFrom(uint16_t port) {
  const std::string command = "/bin/ss -tniH state established '( dport = :" +
                              std::to_string(port) + " )' 2>/dev/null";
  // Each connection: a line "<recv-q> <send-q> 127.0.0.1:<local> 127.0.0.1:<port>", then a
  // line of its figures, among them "bytes_received:<n>".
  std::map<std::string, std::string> received;
  std::istringstream lines(CommandOutput(command));
  std::string local;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first, second, third;
    fields >> first >> second >> third;
    if (third.rfind("127.0.0.1:", 0) == 0) {
      local = third;
      received[local] = "0";
      continue;
    }
    const size_t at = line.find("bytes_received:");
    if (at != std::string::npos && !local.empty()) {
      received[local] = line.substr(at + 15, line.find(' ', at) - at - 15);
    }
  }
  return received;
}

// The bytes received so far on the open connections to the loopback `port`.
int64_t TotalReceived(uint16_t port) {
  int64_t total = 0;
  for (const auto& [local, bytes] : BytesReceivedFrom(port)) total += std::stoll(bytes);
  return total;
}

// Nothing comes from the maker's web server for 2.5 s: the same connections, no byte more on
// any. nginx's rate limit sends each answer in bursts of a second's bytes about once a second,
// a little later on a loaded machine: a window of one second could fall between two bursts of
// a running download.
bool NothingArrives(uint16_t port) {
  const auto before = BytesReceivedFrom(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  return BytesReceivedFrom(port) == before;
}

TEST_F(VedevDemoBackfill, TheRestOfThePlayableGamesDataArrivesWhileItIsPlayed) {
  ASSERT_NO_FATAL_FAILURE(InstallUntilPlayable());
  StartBackfill();
  // The task is stored as the database saves it.
  AwaitStoredTask([](const std::string& stored) {
    return stored.find("\"type\" : \"backfill\"") != std::string::npos;
  });

  // Running, and its progress moves while the data arrives.
  const std::string first = AwaitTask([](const std::string& body) {
    return NumberIn(body, "state") != kMade && Progress(body) > 0;
  });
  EXPECT_EQ(NumberIn(first, "state"), kWorking) << first;
  EXPECT_LT(Progress(first), 1) << first;
  EXPECT_NE(first.find("\"paused\" : false"), std::string::npos) << first;

  // A second request joins the running task; an update must wait for it.
  const std::string joined = Post("/backfill", "{\"uid\":" + Quoted(kUid) + "}");
  EXPECT_NE(joined.find("\"response_uri\" : \"" + kTask + "\""), std::string::npos) << joined;
  const std::string game = Get(std::string("/game/") + kUid);
  EXPECT_NE(game.find("\"backfill\" : \"" + kTask + "\""), std::string::npos) << game;
  const std::string update = Post("/update", "{\"uid\":" + Quoted(kUid) + "}");
  EXPECT_EQ(NumberIn(update, "error"), 2410) << update;
  EXPECT_NE(update.find("\"conflict_uri\" : \"" + kTask + "\""), std::string::npos) << update;

  // A download limit below the maker's rate holds the web seed's bytes to it (once the
  // connections' receive buffers, which take bytes at the maker's rate whatever the Vedev reads,
  // are full: the first second with no more than twice the limit, 8 s at most); lifted, the data
  // comes at the maker's rate.
  constexpr int64_t kLimit = 48 << 10;
  Post(kTask, "{\"download_limit\":" + std::to_string(kLimit) + "}");
  EXPECT_EQ(NumberIn(Get(kTask), "download_limit"), kLimit);
  for (int second = 0; second < 8; ++second) {
    const int64_t start = TotalReceived(m_maker->WebPort());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (TotalReceived(m_maker->WebPort()) - start <= 2 * kLimit) break;
  }
  const int64_t before = TotalReceived(m_maker->WebPort());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int64_t limited = TotalReceived(m_maker->WebPort()) - before;
  EXPECT_LE(limited, 2 * (2 * kLimit)) << "bytes in 2 s at " << kLimit << " bytes/s";
  Post(kTask, "{\"download_limit\":0}");
  EXPECT_EQ(Get(kTask).find("download_limit"), std::string::npos);

  // Paused, nothing more comes from the web seed; resumed, the data comes again.
  Post(kTask, "{\"paused\":true}");
  const std::string paused = Get(kTask);
  EXPECT_NE(paused.find("\"paused\" : true"), std::string::npos) << paused;
  EXPECT_TRUE(Within([&] { return NothingArrives(m_maker->WebPort()); })) << Get(kTask);
  const auto held = DataBytes(m_target);
  EXPECT_LT(Progress(Get(kTask)), 1);
  Post(kTask, "{\"paused\":false}");
  EXPECT_TRUE(Within([&] { return DataBytes(m_target) != held; })) << Get(kTask);

  // The game plays beside the download.
  const std::string session = Post("/gamesession", "{\"uid\":" + Quoted(kUid) + "}");
  EXPECT_EQ(session.find("\"error\""), std::string::npos) << session;
  const fs::path played = fs::path(m_target) / Maker::kGameProgram;
  EXPECT_TRUE(Within([&] { return fs::exists(played.parent_path() / "played.txt"); }));

  ExpectTheDataComplete(AwaitTask([](const std::string& body) {
    return NumberIn(body, "state") == kEnded || NumberIn(body, "state") >= 1100;
  }));
}

// The player's background download rules (POST /option): with "download while playing" off
// nothing comes while the game runs, with "download after playing" off nothing comes after it
// quit either, and once the rule is lifted the data comes again and the download ends whole. The
// hold is not the player's pause: the task still says it is not paused.
TEST_F(VedevDemoBackfill, TheOptionsHoldTheDownloadWhileAndAfterTheGamePlays) {
  ASSERT_NO_FATAL_FAILURE(InstallUntilPlayable());
  Post("/option", "{\"backfillwhileplaying\":false,\"backfillafterquitting\":false}");
  StartBackfill();
  AwaitTask([](const std::string& body) { return Progress(body) > 0; });
  ASSERT_TRUE(Within([&] { return !NothingArrives(m_maker->WebPort()); }))
      << "the download must run before the game: " << Get(kTask);

  // A game that runs until it is told to quit: a shell as the game's program, so that the
  // process table shows the game's own path while it runs (the maker's program is put back once
  // it quit, so that the data ends as the maker's).
  const fs::path program = fs::path(m_target) / Maker::kGameProgram;
  const fs::path kept = program.string() + ".kept";
  fs::copy_file(program, kept);
  fs::copy_file("/bin/sh", program, fs::copy_options::overwrite_existing);
  const fs::path folder = program.parent_path();
  const std::string session = Post(
      "/gamesession", "{\"uid\":" + Quoted(kUid) +
                          ",\"launch_arguments\":[\"-c\",\"touch playing; while [ ! -e quit ]; "
                          "do sleep 0.1; done; rm playing\"]}");
  ASSERT_EQ(session.find("\"error\""), std::string::npos) << session;
  ASSERT_TRUE(Within([&] { return fs::exists(folder / "playing"); }));
  EXPECT_TRUE(Within([&] {
    return m_vedev->run.Printed().find("Backfill: held for the game.") != std::string::npos;
  })) << m_vedev->run.Printed();
  EXPECT_TRUE(Within([&] { return NothingArrives(m_maker->WebPort()); }))
      << "the download went on while the game played: " << Get(kTask);
  EXPECT_NE(Get(kTask).find("\"paused\" : false"), std::string::npos);

  // The game quits; the download stays held after it.
  std::ofstream(folder / "quit").close();
  ASSERT_TRUE(Within([&] { return !fs::exists(folder / "playing"); }));
  fs::rename(kept, program);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * BackfillDownloader::kHoldPollMs));
  EXPECT_TRUE(NothingArrives(m_maker->WebPort()))
      << "the download went on after the game quit: " << Get(kTask);

  // Allowed after playing: the data comes again, to its end.
  Post("/option", "{\"backfillafterquitting\":true}");
  const auto held = DataBytes(m_target);
  EXPECT_TRUE(Within([&] { return DataBytes(m_target) != held; })) << Get(kTask);
  ExpectTheDataComplete(AwaitTask([](const std::string& body) {
    return NumberIn(body, "state") == kEnded || NumberIn(body, "state") >= 1100;
  }));
}

// Killed while the download runs, the Vedev takes the stored task up again at its next start,
// with the settings it had, and the task runs to its end.
TEST_F(VedevDemoBackfill, AKilledVedevTakesTheStoredBackgroundDownloadUpAgain) {
  ASSERT_NO_FATAL_FAILURE(InstallUntilPlayable());
  StartBackfill();
  Post(kTask, "{\"download_limit\":4194304}");
  AwaitTask([](const std::string& body) { return Progress(body) > 0; });
  // The database saves the task with its setting.
  AwaitStoredTask([](const std::string& stored) {
    return stored.find("\"download_limit\" : 4194304") != std::string::npos;
  });
  const double before = Progress(Get(kTask));
  ASSERT_LT(before, 1) << "the download must still run when the Vedev is killed";

  m_vedev->run.Signal(SIGKILL);
  ASSERT_EQ(m_vedev->run.AwaitExit(), 128 + SIGKILL);
  ASSERT_TRUE(m_vedev->Start());

  const std::string restored = Get(kTask);
  EXPECT_EQ(NumberIn(restored, "download_limit"), 4194304) << restored;
  ExpectTheDataComplete(AwaitTask([](const std::string& body) {
    return NumberIn(body, "state") == kEnded || NumberIn(body, "state") >= 1100;
  }));
}

// A game whose data has no torrent (the demo as a "manual update" product): the background
// download has nothing to fetch, and says so by its error where it ended as if done.
TEST_F(VedevDemoBackfill, ABackgroundDownloadOfAGameWithoutATorrentEndsWithAnError) {
  const std::string install = StartDemoInstall(client(), "qor_demo", m_target,
                                               {"", m_maker->DataSet().TomePath(), ""},
                                               &m_vedev->run);
  ASSERT_FALSE(install.empty());
  const std::string installed =
      AwaitTaskEnd(client(), install, kInstallPatience, nullptr, &m_vedev->run);
  ASSERT_EQ(NumberIn(installed, "state"), 1004) << installed;
  std::string body;
  ASSERT_EQ(client().Delete(install, &body), 200) << body;

  Post("/backfill", "{\"uid\":\"qor_demo\", \"background_download\":true}");
  std::string ended;
  ASSERT_TRUE(Within([&] {
    client().Get("/backfill/qor_demo", &ended);
    return NumberIn(ended, "state") == kEnded || NumberIn(ended, "state") >= 1100;
  })) << ended;
  EXPECT_EQ(NumberIn(ended, "state"), 1200) << ended;
  EXPECT_EQ(NumberIn(ended, "error"), 2151) << ended;
  EXPECT_EQ(ended.find("download_complete"), std::string::npos) << ended;
}

}  // namespace
}  // namespace Vedev::Testing
