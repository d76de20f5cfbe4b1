/*
 * Drives a BackfillDownloader through the JSON calls that change and read it, and through whole
 * downloads from a seed on loopback. A fake product stands behind it, recording the calls it gets
 * and holding the flags that the download sets or obeys. Tests of settings and status never start
 * the task, while the failed refresh calls Work() on the test's own thread. The two downloads
 * start the task, connect its torrent to the seed by hand and join it before they read the
 * results.
 */
#include "agent/download/BackfillDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/download/testing/EngineTestSupport.h"
#include "agent/download/tests/JsonTestSupport.h"

namespace Vedev {
namespace {

using namespace Shared::BitTorrent::Testing;
using Testing::CompactJson;
using Testing::EngineFixture;
using Testing::ObjectOf;

// Test and downloader share one instance: the test sets the result of the refresh and the hold,
// the downloader sets the completion flags. Those flags and the hold are atomic because a started
// task touches them from another thread.
class FakeProduct final : public BackfillProduct {
 public:
  // The default path names no torrent that a test has written; it serves tests that end before a
  // torrent is needed.
  explicit FakeProduct(std::string torrent = "unused.torrent") : torrent(std::move(torrent)) {}
  void RemovePlaceholderArchive() override { calls.Add("placeholder removed"); }
  int32_t RefreshAll() override {
    calls.Add("refreshed");
    return refreshResult;
  }
  std::string GetTorrentFilePath() const override { return torrent; }
  bool IsDownloadComplete() const override { return downloadComplete; }
  bool IsBackgroundDownloadComplete() const override { return backgroundComplete; }
  void SetDownloadComplete() override { downloadComplete = true; }
  void SetBackgroundDownloadComplete() override { backgroundComplete = true; }
  bool IsHeldByPlay() override { return held; }

  std::string torrent;
  std::atomic<bool> held{false};
  // A plain integer, so it has to be set before the work begins. Any value other than 0 stands for
  // a failed refresh; the test uses 2211.
  int32_t refreshResult = 0;
  std::atomic<bool> downloadComplete{false};
  std::atomic<bool> backgroundComplete{false};
  Recorder calls;
};

class BackfillTest : public ::testing::Test {
 protected:
  // Without a product the downloader gets a new one. With one, the second handle refers to the
  // same object, so the test can read from its own handle what the downloader did to it.
  Scoped<BackfillDownloader> Make(Scoped<FakeProduct> product = Scoped<FakeProduct>()) {
    if (product == nullptr) product = Scoped<FakeProduct>(new FakeProduct);
    return Scoped<BackfillDownloader>(new BackfillDownloader(
        Scoped<BackfillProduct>(product.Get()), m_fixture.Data(), m_fixture.NewConfiguration()));
  }
  // The product of the torrent, which a session of the test seeds.
  Scoped<FakeProduct> Seeded(const BuiltTorrent& torrent) {
    // The files must be on disk before the session starts to seed them from that folder.
    torrent.WriteFiles(m_seedFolder.Path());
    m_seed = std::make_unique<SeedSession>();
    m_seed->Seed(torrent, m_seedFolder.Path());
    m_fixture.Engine()->Wake();
    return Scoped<FakeProduct>(new FakeProduct(m_fixture.WriteTorrent("game.torrent", torrent)));
  }
  // Connects the downloader's torrent to the seed once it downloads and `ready` holds; false
  // when that never came.
  bool ConnectToSeed(BackfillDownloader& downloader,
                     const std::function<bool()>& ready = [] { return true; }) {
    // Up to 500 rounds of 10 ms, about 5 seconds. The torrent is null until the task has added it,
    // so the pointer is fetched anew in each round and checked before use.
    for (int i = 0; i < 500; ++i) {
      Shared::BitTorrent::Torrent* added = downloader.GetTorrentForTesting();
      // State 3 is the torrent downloading. Connecting is put off until then, so a torrent that is
      // still paused or being checked is not given its peer too early.
      if (ready() && added != nullptr && added->QueryUiState() == 3) {
        added->ConnectPeer("127.0.0.1", m_seed->Port());
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  EngineFixture m_fixture;
  TempFolder m_seedFolder;
  // Declared after the folder it seeds from, so the session is gone before the folder is deleted.
  std::unique_ptr<SeedSession> m_seed;
};

// Each case posts one body to a new downloader and compares the status, the exact answer and,
// where given, the configuration afterwards.
TEST_F(BackfillTest, SettingsAreAppliedInOrderAndTheFirstOfTheWrongKindIsRefused) {
  struct Case {
    const char* name;
    const char* body;
    int32_t status;
    const char* answer;
    std::function<void(BackfillDownloader&)> check;
  };
  // A refusal answers 400 with error 2311 and repeats the setting at fault. A pause applied before
  // a refused stop stays in force. Thresholds need at least two numbers, none negative: [5] is
  // refused and leaves the second at 2147483647, [0, 3] is taken and makes it 3.
  const Case cases[] = {
      {"one threshold is too few", R"({"set_thresholds": [5]})", 400,
       R"({"error":2311.000000,"set_thresholds":[5.000000]})",
       [](BackfillDownloader& d) { EXPECT_EQ(d.GetConfiguration()->GetSecondThreshold(),
                                             2147483647); }},
      {"two thresholds", R"({"set_thresholds": [0, 3]})", 200, "{}",
       [](BackfillDownloader& d) { EXPECT_EQ(d.GetConfiguration()->GetSecondThreshold(), 3); }},
      {"no number among the thresholds", R"({"set_thresholds": ["a", "b"]})", 400,
       R"({"error":2311.000000,"set_thresholds":["a","b"]})", nullptr},
      {"a negative threshold", R"({"set_thresholds": [-1, 3]})", 400,
       R"({"error":2311.000000,"set_thresholds":[-1.000000,3.000000]})", nullptr},
      {"the pause stays applied before a refused stop", R"({"paused": true, "stop_at_bin": "x"})",
       400, R"({"error":2311.000000,"stop_at_bin":"x"})",
       [](BackfillDownloader& d) { EXPECT_TRUE(d.IsPauseRequested()); }},
      {"numbers lose their fraction", R"({"stop_at_bin": 1.7, "local_limit": 5000.9})", 200, "{}",
       [](BackfillDownloader& d) {
         // Fractions are cut off, not rounded: 1.7 becomes 1 and 5000.9 becomes 5000.
         EXPECT_EQ(d.GetConfiguration()->GetStopAtBin(), 1);
         EXPECT_EQ(d.GetConfiguration()->GetRateLimits().localDownload, 5000);
       }},
      {"bins must be a list", R"({"prioritize_bins": 3})", 400,
       R"({"error":2311.000000,"prioritize_bins":3.000000})", nullptr},
      {"files must be a list", R"({"prioritize_files": "a"})", 400,
       R"({"error":2311.000000,"prioritize_files":"a"})", nullptr},
      {"lists without a torrent change nothing",
       R"({"prioritize_bins": [2, 1], "prioritize_files": ["x"]})", 200, "{}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scoped<BackfillDownloader> downloader = Make();
    json::Object answer;
    EXPECT_EQ(downloader->HandlePost(ObjectOf(c.body), answer), c.status);
    EXPECT_EQ(CompactJson(answer), c.answer);
    // A nullptr in the table makes an empty function, which must not be called; for such cases the
    // status and the answer are the whole check.
    if (c.check) c.check(*downloader);
  }
}

// The change log shows whether a setting was applied: 4000.5 is cut to 4000, equals the limit
// already set and so must leave no line.
TEST_F(BackfillTest, ALimitThatDoesNotChangeIsNotApplied) {
  Scoped<BackfillDownloader> downloader = Make();
  json::Object answer;
  ASSERT_EQ(downloader->HandlePost(ObjectOf(R"({"download_limit": 4000})"), answer), 200);
  std::vector<std::string> lines;
  downloader->GetConfiguration()->TakeChangeLog(&lines);
  EXPECT_FALSE(lines.empty());
  // TakeChangeLog swaps its argument with the log. Without this clearing, the old lines would go
  // back into the log at the next call and could be taken for a new change.
  lines.clear();
  ASSERT_EQ(downloader->HandlePost(ObjectOf(R"({"download_limit": 4000.5})"), answer), 200);
  downloader->GetConfiguration()->TakeChangeLog(&lines);
  EXPECT_TRUE(lines.empty());
}

// The error decides the state: 801 gives 1100 and 2213 gives 1200, while 2800 is shown but leaves
// the state at 1008. Error 0 leaves the field out altogether.
TEST_F(BackfillTest, TheStatusShowsImpedimentsAndErrorsAsTheirStates) {
  struct Case {
    int32_t error;
    const char* answer;
  };
  const Case cases[] = {
      {0, R"({"max_speed":0.000000,"paused":false,"progress":0.000000,"state":1008.000000})"},
      {801, R"({"max_speed":0.000000,"paused":false,"progress":0.000000,"error":801.000000,)"
            R"("state":1100.000000})"},
      {2213, R"({"max_speed":0.000000,"paused":false,"progress":0.000000,"error":2213.000000,)"
             R"("state":1200.000000})"},
      {2800, R"({"max_speed":0.000000,"paused":false,"progress":0.000000,"error":2800.000000,)"
             R"("state":1008.000000})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Scoped<BackfillDownloader> downloader = Make();
    downloader->GetStatusInfoHolder()->OnError(c.error);
    json::Object answer;
    EXPECT_EQ(downloader->GetStatus(answer), 200);
    EXPECT_EQ(CompactJson(answer), c.answer);
  }

  // Limits above 0 and the product's flags.
  Scoped<FakeProduct> product(new FakeProduct);
  // The two completion fields appear only once their flags are true; the answers above, made with
  // a new product, do not have them.
  product->downloadComplete = true;
  product->backgroundComplete = true;
  Scoped<BackfillDownloader> downloader = Make(product);
  json::Object answer;
  // A limit is shown only when it is set, which is why neither appears in the answers above. A
  // successful post leaves the answer empty, so the same object can take the status.
  downloader->HandlePost(ObjectOf(R"({"download_limit": 300, "local_limit": 70})"), answer);
  downloader->GetStatus(answer);
  EXPECT_EQ(CompactJson(answer),
            R"({"max_speed":0.000000,"download_limit":300.000000,"local_limit":70.000000,)"
            R"("paused":false,"progress":0.000000,"state":1008.000000,)"
            R"("background_download_complete":true,"download_complete":true})");
}

// The placeholder is removed before the refresh is asked for, and a failed refresh stops the work
// there, with its error shown in state 1200.
TEST_F(BackfillTest, AFailedRefreshEndsTheWorkWithoutATorrent) {
  m_fixture.Engine()->Wake();
  Scoped<FakeProduct> product(new FakeProduct);
  product->refreshResult = 2211;
  Scoped<BackfillDownloader> downloader = Make(product);
  // Runs the whole work on this thread, so the calls and the status can be read right after it
  // returns.
  EXPECT_EQ(downloader->Work(), 1u);
  EXPECT_EQ(product->calls.Events(),
            (std::vector<std::string>{"placeholder removed", "refreshed"}));
  json::Object answer;
  downloader->GetStatus(answer);
  EXPECT_EQ(answer["state"].ConstCast<json::Number>().Value(), 1200);
  EXPECT_EQ(answer["error"].ConstCast<json::Number>().Value(), 2211);
  // Shows that the failure came before the engine was asked for a torrent downloader.
  EXPECT_EQ(m_fixture.DownloadersMade(), 0);
}

// Takes a configuration through saving and restoring: what WriteConfig writes is accepted by
// HandlePost as it stands.
TEST_F(BackfillTest, TheSavedConfigurationRestoresTheSettings) {
  Scoped<BackfillDownloader> first = Make();
  first->GetConfiguration()->SetTags({"base", "NEXT"});
  json::Object answer;
  ASSERT_EQ(first->HandlePost(ObjectOf(R"({"paused": true, "download_limit": 3000})"), answer),
            200);
  json::Object saved;
  first->WriteConfig("config", saved);
  // Of the tags only NEXT leaves a trace, as background_download; "base" is not written and has to
  // come from whoever makes the task again.
  EXPECT_EQ(CompactJson(saved),
            R"({"config":{"paused":true,"download_limit":3000.000000,"background_download":true}})");

  // Restored, the task is made for its product alone: the saved configuration tells it that it
  // fetches the next release.
  Scoped<BackfillDownloader> restored = Make();
  restored->GetConfiguration()->SetTags({"base"});
  EXPECT_EQ(restored->HandlePost(saved["config"].ConstCast<json::Object>(), answer), 200);
  EXPECT_EQ(restored->GetConfiguration()->GetTags(), (std::vector<std::string>{"base", "NEXT"}));
  // Posting the same settings twice must not add NEXT a second time, so the tags still number two.
  EXPECT_EQ(restored->HandlePost(saved["config"].ConstCast<json::Object>(), answer), 200);
  EXPECT_EQ(restored->GetConfiguration()->GetTags().size(), 2u);
  EXPECT_TRUE(restored->IsPauseRequested());
  EXPECT_EQ(restored->GetConfiguration()->GetRateLimits().download, 3000);
  EXPECT_STREQ(restored->GetType(), "backfill");
  EXPECT_TRUE(restored->AcceptsPostWhileRunning());
  EXPECT_TRUE(restored->IsSerialized());
}

// A whole background download from a seed on 127.0.0.1: the work ends when the files are
// released, and the product is marked.
TEST_F(BackfillTest, TheFinishedDownloadMarksTheProduct) {
  // The content is six whole pieces, and the file carries the tag NEXT in the torrent.
  constexpr int kPiece = 16384;
  BuiltTorrent torrent = TorrentBuilder()
                             .PieceLength(kPiece)
                             .File("game/data", Content(6 * kPiece, 3), {{"tags", lt::entry(
                                 lt::entry::list_type{lt::entry("NEXT")})}})
                             .Build();
  Scoped<FakeProduct> product = Seeded(torrent);
  Scoped<BackfillDownloader> downloader = Make(product);
  // Set before the task starts, so that the tagged file belongs to what this download fetches.
  downloader->GetConfiguration()->SetTags({"NEXT"});
  ASSERT_TRUE(downloader->IAsyncTask::Start());
  ASSERT_TRUE(ConnectToSeed(*downloader));
  // Joining waits for the task's end; the state, the flags and the file on disk are final only
  // after it.
  ASSERT_TRUE(downloader->Join());
  EXPECT_EQ(downloader->GetState(), BackfillDownloader::kStateEnded);
  EXPECT_TRUE(product->downloadComplete);
  EXPECT_TRUE(product->backgroundComplete);
  EXPECT_EQ(ReadWhole(m_fixture.Data("game/data")), torrent.files[0].second);
  json::Object answer;
  downloader->GetStatus(answer);
  EXPECT_EQ(answer["progress"].ConstCast<json::Number>().Value(), 1.0);
}

// The game's hold pauses the download without passing for the player's pause: held from the
// start, the torrent is added paused while the status and the saved configuration say "not
// paused"; once the hold ends the download runs to its end.
TEST_F(BackfillTest, TheGamesHoldPausesTheDownloadUntilItEnds) {
  constexpr int kPiece = 16384;
  BuiltTorrent torrent =
      TorrentBuilder().PieceLength(kPiece).File("game/data", Content(4 * kPiece, 5)).Build();
  Scoped<FakeProduct> product = Seeded(torrent);
  // Set before the task starts; set later, the torrent could have been added running already.
  product->held = true;
  Scoped<BackfillDownloader> downloader = Make(product);
  ASSERT_TRUE(downloader->IAsyncTask::Start());
  // The torrent is added by the task's own thread, so the test waits for it, up to about 5
  // seconds.
  for (int i = 0; i < 500 && downloader->GetTorrentForTesting() == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(downloader->GetTorrentForTesting(), nullptr);
  EXPECT_TRUE(downloader->IsHeld());
  // The hold counts as a request to pause inside the downloader, yet the status below still says
  // "not paused".
  EXPECT_TRUE(downloader->IsPauseRequested());
  json::Object status;
  downloader->GetStatus(status);
  EXPECT_FALSE(status["paused"].ConstCast<json::Boolean>().Value());
  json::Object saved;
  downloader->WriteConfig("backfill", saved);
  // If the hold were saved as a pause, a restored task would stay paused with no one to let it go
  // on.
  EXPECT_EQ(CompactJson(saved), "{\"backfill\":{\"paused\":false}}");

  product->held = false;
  // The downloader notices the end of the hold in its own time. The condition keeps the test from
  // connecting the seed until it has, and the torrent must be downloading as well.
  ASSERT_TRUE(ConnectToSeed(*downloader, [&] { return !downloader->IsHeld(); }))
      << "the download never went on after the hold";
  EXPECT_FALSE(downloader->IsPauseRequested());
  ASSERT_TRUE(downloader->Join());
  EXPECT_TRUE(product->downloadComplete);
  EXPECT_EQ(ReadWhole(m_fixture.Data("game/data")), torrent.files[0].second);
}

}  // namespace
}  // namespace Vedev
