/*
 * Checks the arithmetic of the speed meter and the life of the shared download engine: when it
 * makes its torrent downloader, which settings that downloader gets and who feeds the meter. A
 * started download waits until the engine is woken, and the torrent downloader is made for the
 * first download after that, not by the peer-to-peer switch. The engine is one shared object:
 * while somebody holds it, creating or getting it hands back the same one, and once released it is
 * gone. The tests therefore let go of their engine before another is built with a different setup.
 */
#include "agent/download/DownloadEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/testing/EngineTestSupport.h"
#include "agent/service/fetch/testing/TextServer.h"
#include "agent/service/fetch/HttpDownload.h"

namespace Vedev {
namespace {

using namespace Shared::BitTorrent::Testing;
using Testing::EngineFixture;

// Samples below a tenth of the peak enter the average as that tenth: (100 + 10) / 2 = 55, then
// (100 + 10 + 10) / 3 = 40. The last sample keeps its raw value, 0.
TEST(TransferSpeedTest, AStallCountsAsATenthOfThePeak) {
  TransferSpeed speed;
  EXPECT_EQ(speed.AddSample(100), 100);
  EXPECT_EQ(speed.AddSample(0), 55);  // 0 is raised to 10
  EXPECT_EQ(speed.AddSample(0), 40);
  EXPECT_EQ(speed.GetPeak(), 100);
  EXPECT_EQ(speed.GetLastSample(), 0);
}

TEST(TransferSpeedTest, TheAverageKeepsTheLastTenSamples) {
  MovingAverage average(10);
  for (int i = 0; i < 10; ++i) average.Add(10);
  // Nine tens and the 110 remain in the window: (90 + 110) / 10 = 20.
  EXPECT_EQ(average.Add(110), 20);  // the first 10 is gone
  MovingAverage one(1);
  // With a window of one the result is the newest value, and a negative one passes through
  // unchanged.
  one.Add(5);
  EXPECT_EQ(one.Add(-7), -7);
}

TEST(DownloadEngineTest, ThePeerToPeerSwitchAloneMakesNoTorrentDownloader) {
  EngineFixture fixture;
  Scoped<DownloadEngine> engine = fixture.Engine();
  engine->SetP2PEnabled(false);
  EXPECT_FALSE(engine->IsP2PEnabled());
  engine->SetP2PEnabled(true);
  EXPECT_TRUE(engine->IsP2PEnabled());
  EXPECT_FALSE(engine->IsStarted());
  EXPECT_EQ(DownloadEngine::Get().Get(), engine.Get());
  // Creating again while an engine is held returns that engine, not a second one.
  EXPECT_EQ(DownloadEngine::Create().Get(), engine.Get());
}

TEST(DownloadEngineTest, DownloadsBeforeTheWakeUpWaitAndOneTorrentDownloaderIsMade) {
  EngineFixture fixture;
  Scoped<DownloadEngine> engine = fixture.Engine();
  const BuiltTorrent first = TorrentBuilder().File("a.dat", Content(1000, 1)).Build();
  const BuiltTorrent second = TorrentBuilder().File("b.dat", Content(1000, 2)).Build();
  const std::string firstPath = fixture.WriteTorrent("first.torrent", first);
  const std::string secondPath = fixture.WriteTorrent("second.torrent", second);
  RecordingTorrentSink firstSink;
  RecordingTorrentSink secondSink;
  // Atomic because the two threads write the results while the test thread goes on.
  std::atomic<Shared::BitTorrent::Torrent*> added[2] = {nullptr, nullptr};
  std::atomic<int> done{0};
  std::thread a([&] {
    added[0] = engine->StartDownload(&firstSink, firstPath, fixture.Data(),
                                     fixture.NewConfiguration(), true);
    ++done;
  });
  std::thread b([&] {
    added[1] = engine->StartDownload(&secondSink, secondPath, fixture.Data(),
                                     fixture.NewConfiguration(), true);
    ++done;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Neither call may return before the wake-up, and no torrent downloader may exist yet.
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(fixture.DownloadersMade(), 0);
  engine->Wake();
  a.join();
  b.join();
  EXPECT_NE(added[0].load(), nullptr);
  EXPECT_NE(added[1].load(), nullptr);
  EXPECT_EQ(fixture.DownloadersMade(), 1);
  // Added paused, for the downloader object to resume.
  EXPECT_EQ(added[0].load()->QueryUiState(), 4);
  // The sinks are declared after the engine and would be destroyed before it, so the engine is
  // taken down here while they still exist.
  engine->DestroyEngine();
}

TEST(DownloadEngineTest, AFailedAddGivesNull) {
  EngineFixture fixture;
  Scoped<DownloadEngine> engine = fixture.Engine();
  engine->Wake();
  RecordingTorrentSink sink;
  EXPECT_EQ(engine->StartDownload(&sink, fixture.Data() + "/missing.torrent", fixture.Data(),
                                  fixture.NewConfiguration(), true),
            nullptr);
  // The torrent downloader is made before the add is tried, so a failed add still leaves the
  // engine started.
  EXPECT_TRUE(engine->IsStarted());
}

// DHT, local discovery and port mapping are on unless the setting turns them off; the session
// itself starts without them here, whatever the setting said.
TEST(DownloadEngineTest, TheDefaultFeaturesFollowTheirSetting) {
  const struct {
    const char* settings;
    bool started;
  } cases[] = {
      {"<c/>", true},
      {R"(<c><setting name="torrent_default_features" value="0"/></c>)", false},
      {R"(<c><setting name="torrent_default_features" value="1"/></c>)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings store;
    store.SetText(c.settings);
    // The -1 shows that the adjust hook never ran, as it matches neither expected value.
    std::atomic<int> asked{-1};
    DownloadEngineSetup setup;
    setup.store = &store;
    setup.adjust = [&asked](Shared::BitTorrent::DownloaderParams* params) {
      // Must be read before the hook switches the features off below, or every case would record
      // 0.
      asked = params->startDefaultFeatures ? 1 : 0;
      const Shared::BitTorrent::DownloaderParams loopback = LoopbackParams();
      params->firstPort = loopback.firstPort;
      params->lastPort = loopback.lastPort;
      params->listenAddress = loopback.listenAddress;
      params->startDefaultFeatures = false;
    };
    Scoped<DownloadEngine> engine = DownloadEngine::Create(std::move(setup));
    engine->Wake();
    RecordingTorrentSink sink;
    TempFolder data;
    // The torrent file does not exist; the call is there to make the downloader, which runs the
    // hook.
    engine->StartDownload(&sink, data.Path("missing.torrent"), data.Path(),
                          Scoped<::Downloader::Configuration>(new ::Downloader::Configuration(
                              store, [] { return std::string("1.2.3.4"); })),
                          true);
    EXPECT_EQ(asked.load(), c.started ? 1 : 0);
    // Releases the engine while the sink and the folder still exist, and lets the next case create
    // one with its own setup.
    engine = Scoped<DownloadEngine>();
  }
}

TEST(DownloadEngineTest, HttpDownloadsFeedTheEnginesSpeedMeterWhileItLives) {
  Testing::TextServer server;
  server.Serve("/big", std::string(20000, 'b'));
  HttpDownloadSettings settings;
  std::string text;
  {
    EngineFixture fixture;
    Scoped<DownloadEngine> engine = fixture.Engine();
    ASSERT_TRUE(DownloadTo(&text, nullptr, server.URL("/big").c_str(), nullptr, settings));
    EXPECT_GT(engine->Speed().GetLastSample(), 0);
    // Equality means that no earlier sample was larger than the last one.
    EXPECT_EQ(engine->Speed().GetPeak(), engine->Speed().GetLastSample());
  }
  // The inner block held the references, so the engine is gone while the server still answers.
  EXPECT_EQ(DownloadEngine::Get(), nullptr);
  // Without an engine the sample goes nowhere.
  EXPECT_TRUE(DownloadTo(&text, nullptr, server.URL("/big").c_str(), nullptr, settings));
}

}  // namespace
}  // namespace Vedev
