#include "agent/download/DownloaderObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/download/testing/EngineTestSupport.h"
#include "agent/download/tests/ListenerTestSupport.h"

namespace Vedev {
namespace {

using namespace Shared::BitTorrent::Testing;
using Testing::EngineFixture;
using Testing::RecordingListener;

// The calls a holder received, as texts.
class RecordingStatus final : public StatusInfo {
 public:
  void OnError(int32_t code) override {
    StatusInfo::OnError(code);
    calls.Add("error " + std::to_string(code));
  }
  void OnImpediment(int32_t code) override {
    StatusInfo::OnImpediment(code);
    calls.Add("impediment " + std::to_string(code));
  }
  void OnPieceInvalid(int32_t piece) override { calls.Add("invalid " + std::to_string(piece)); }
  void SetPaused(bool paused) override {
    StatusInfo::SetPaused(paused);
    calls.Add(paused ? "paused" : "resumed");
  }
  void OnDownloadComplete() override {
    StatusInfo::OnDownloadComplete();
    calls.Add("complete");
  }
  Recorder calls;
};

TEST(ErrorFlagsTest, FlagsGiveTheStrongestCodeAndAnImpedimentClearsOnce) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<std::string> calls;
  };
  ResetImpedimentShownForTesting();
  const Case cases[] = {
      {"refused wins over the full disk", 2 | 512, {"error 2213"}},
      {"no network wins over the full disk", 1 | 512, {"impediment 803"}},
      {"the impediment is reported while it lasts", 512, {"impediment 801"}},
      {"a tracker error clears a shown impediment", 8, {"impediment 0"}},
      {"and nothing after that", 8, {}},
      {"an expired download", 4, {"error 2213"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scoped<RecordingStatus> status(new RecordingStatus);
    ReportErrorFlags(c.flags, status.Get());
    EXPECT_EQ(status->calls.Events(), c.calls);
  }
}

TEST(StatusInfoTest, NewBytesFillTheBucketsInOrder) {
  Scoped<StatusInfo> info(new StatusInfo);
  EXPECT_EQ(info->GetProgress(), 0.0);
  Shared::BitTorrent::LevelTotals totals;
  totals.bytes = {100, 50, 50, 0, 0, 0};
  info->OnPriorityInfo(totals, std::make_unique<Shared::BitTorrent::PieceLevelInfo>());
  Shared::BitTorrent::TorrentStatus status;
  status.MutableEngineStatus()->totalWantedDone = 130;
  info->OnStatusUpdate(status);
  EXPECT_EQ(info->GetBucketDone(0), 100);
  EXPECT_EQ(info->GetBucketDone(1), 30);
  EXPECT_EQ(info->GetBucketDone(2), 0);
  EXPECT_TRUE(info->IsBucketComplete(0));
  EXPECT_FALSE(info->IsBucketComplete(1));
  EXPECT_EQ(info->GetTotalBytes(), 200);
  EXPECT_DOUBLE_EQ(info->GetProgress(), 0.65);
  info->OnDownloadComplete();
  EXPECT_TRUE(info->IsBucketComplete(2));
  EXPECT_EQ(info->GetBucketDone(2), 50);
  EXPECT_DOUBLE_EQ(info->GetProgress(), 1.0);
}

TEST(StatusInfoTest, BytesDonePastTheTorrentsSizeCountAsAllOfIt) {
  // A last piece of 1696 bytes counted at its full 16 KiB for a moment.
  Scoped<StatusInfo> info(new StatusInfo);
  Shared::BitTorrent::LevelTotals totals;
  totals.bytes = {100000, 0, 0, 0, 0, 0};
  info->OnPriorityInfo(totals, std::make_unique<Shared::BitTorrent::PieceLevelInfo>());
  Shared::BitTorrent::TorrentStatus status;
  status.MutableEngineStatus()->totalWantedDone = 7 * 16384;
  info->OnStatusUpdate(status);
  EXPECT_EQ(info->GetDoneBytes(), 100000);
  EXPECT_DOUBLE_EQ(info->GetProgress(), 1.0);
  EXPECT_TRUE(info->IsBucketComplete(0));
}

TEST(DownloaderObjTest, StorageErrorsGiveTheirCodesUntilStopped) {
  EngineFixture fixture;
  Scoped<DownloaderObj> downloader(
      new DownloaderObj("unused.torrent", fixture.Data(), fixture.NewConfiguration()));
  Scoped<RecordingStatus> status(new RecordingStatus);
  downloader->SetStatus(Scoped<IStatusInfo>(status.Get()));
  for (const int32_t code : {2, 4, 10, 6}) downloader->OnError(code);
  EXPECT_EQ(status->calls.Events(), (std::vector<std::string>{"impediment 801", "error 2212",
                                                              "error 2212", "error 2210"}));
  downloader->Stop();
  downloader->OnError(2);
  EXPECT_EQ(status->calls.Events().size(), 4u);
}

TEST(DownloaderObjTest, ATorrentThatCannotBeAddedEndsTheWorkWithOne) {
  EngineFixture fixture;
  fixture.Engine()->Wake();
  Scoped<DownloaderObj> downloader(new DownloaderObj(fixture.Data("missing.torrent"),
                                                     fixture.Data(), fixture.NewConfiguration()));
  EXPECT_EQ(downloader->Work(), 1u);
}

// A streamed file whose priority list gives its sixteen pieces the levels 0 0 1 1 0 0 2 ... 2,
// and a loose file, seeded slowly enough that the buckets arrive one after the other.
class DownloadThroughTheEngineTest : public ::testing::Test {
 protected:
  static constexpr int kPiece = 16384;
  void SetUp() override {
    lt::entry::list_type priorities{lt::entry(2 * kPiece), lt::entry(4 * kPiece),
                                    lt::entry(6 * kPiece)};
    m_torrent = TorrentBuilder()
                    .PieceLength(kPiece)
                    .File("game/stream", Content(16 * kPiece, 5),
                          {{"type", lt::entry("streaming")},
                           {"priorities", lt::entry(priorities)},
                           {"priorityVersion", lt::entry(1)}})
                    .File("game/readme", Content(1000, 6), {{"type", lt::entry("loose")}})
                    .Build();
    m_torrent.WriteFiles(m_seedFolder.Path());
    // One disk thread: the seed answers the requests in the order of the piece priorities.
    lt::settings_pack oneDiskThread;
    oneDiskThread.set_int(lt::settings_pack::aio_threads, 1);
    m_seed.Session().apply_settings(oneDiskThread);
    m_seed.Seed(m_torrent, m_seedFolder.Path()).set_upload_limit(12 * kPiece);
    m_path = m_fixture.WriteTorrent("game.torrent", m_torrent);
    m_fixture.Engine()->Wake();
  }
  // Waits (20 s at most: a loaded machine is slow to resume a torrent) for the downloader's
  // torrent to download and connects it to the seed (a peer given to a torrent still paused or
  // checking is tried only later).
  bool Connect(IDownloader& downloader) { return Connect(downloader, m_seed); }
  bool Connect(IDownloader& downloader, const SeedSession& seed) {
    constexpr int32_t kDownloading = 3;
    for (int i = 0; i < 2000; ++i) {
      Shared::BitTorrent::Torrent* torrent = downloader.GetTorrentForTesting();
      if (torrent != nullptr && torrent->QueryUiState() == kDownloading) {
        torrent->ConnectPeer(seed.Address().c_str(), seed.Port());
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Shares the torrent from `seed` with the data of buckets 0 and 1 only (the pieces of bucket 2
  // spoilt), once libtorrent has checked it; an invalid handle when the check did not end within
  // 20 s.
  lt::torrent_handle ShareFirstBuckets(SeedSession& seed) {
    BuiltTorrent part = m_torrent;
    std::string& stream = part.files[0].second;
    std::fill(stream.begin() + 6 * kPiece, stream.end(), '\0');
    part.WriteFiles(m_partFolder.Path());
    lt::add_torrent_params params;
    params.ti = m_torrent.Info();
    params.save_path = m_partFolder.Path();
    const lt::torrent_handle handle = seed.Session().add_torrent(std::move(params));
    for (int i = 0; i < 2000; ++i) {
      const lt::torrent_status status = handle.status({});
      if (status.state != lt::torrent_status::checking_files &&
          status.state != lt::torrent_status::checking_resume_data) {
        return handle;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lt::torrent_handle();
  }
  void ExpectFilesDownloaded() {
    EXPECT_EQ(ReadWhole(m_fixture.Data("game/readme")), m_torrent.files[1].second);
    const std::string& stream = m_torrent.files[0].second;
    EXPECT_EQ(ReadWhole(m_fixture.Data("game/stream")).substr(0, stream.size()), stream);
  }

  EngineFixture m_fixture;
  TempFolder m_seedFolder;
  TempFolder m_partFolder;
  SeedSession m_seed;
  BuiltTorrent m_torrent;
  std::string m_path;
};

TEST_F(DownloadThroughTheEngineTest, StopAtBinPausesAtItsBucketAndTheFinishEndsTheTask) {
  // Until the pause the data comes from a peer that holds only the buckets before it, so that
  // the download cannot end first however late the pause comes; the rest from a seed at an
  // address of its own, as libtorrent connects again to a peer it was connected to only a minute
  // later.
  SeedSession first;
  lt::settings_pack oneDiskThread;
  oneDiskThread.set_int(lt::settings_pack::aio_threads, 1);
  first.Session().apply_settings(oneDiskThread);
  const lt::torrent_handle part = ShareFirstBuckets(first);
  ASSERT_TRUE(part.is_valid());
  part.set_upload_limit(12 * kPiece);
  Scoped<::Downloader::Configuration> configuration = m_fixture.NewConfiguration();
  configuration->SetThresholds({0, 1});
  configuration->SetStopAtBin(1);
  Scoped<DownloaderObj> downloader(new DownloaderObj(m_path, m_fixture.Data(), configuration));
  Scoped<RecordingStatus> status(new RecordingStatus);
  downloader->SetStatus(Scoped<IStatusInfo>(status.Get()));
  ASSERT_TRUE(downloader->IAsyncTask::Start());
  ASSERT_TRUE(Connect(*downloader, first));

  // Bucket 0 completes first and changes nothing; bucket 1 pauses and clears the setting.
  ASSERT_TRUE(status->calls.WaitFor("paused", 1, 20s));
  EXPECT_EQ(configuration->GetStopAtBin(), -1);
  EXPECT_EQ(status->calls.Count("complete"), 0);
  EXPECT_FALSE(downloader->IsStopped());
  EXPECT_FALSE(downloader->IsFinished());

  SeedSession second("127.0.0.2");
  second.Seed(m_torrent, m_seedFolder.Path());
  downloader->Resume();
  ASSERT_TRUE(status->calls.WaitFor("resumed"));
  ASSERT_TRUE(Connect(*downloader, second));
  ASSERT_TRUE(status->calls.WaitFor("complete", 1, 20s));
  // The files released at the finish stop the downloader; the removal ends its task.
  ASSERT_TRUE(downloader->Join());
  EXPECT_TRUE(downloader->IsStopped());
  EXPECT_EQ(downloader->GetTorrentForTesting(), nullptr);
  EXPECT_EQ(status->GetProgress(), 1.0);
  ExpectFilesDownloaded();
}

TEST_F(DownloadThroughTheEngineTest, TheComponentReportsItsSectionsWithItsSourceAndEndsItself) {
  Scoped<::Downloader::Configuration> configuration = m_fixture.NewConfiguration();
  Scoped<DownloaderComponent> component(
      new DownloaderComponent(m_path, m_fixture.Data(), configuration));
  RecordingListener listener;
  component->AddListener(&listener);
  component->SetSource(kSourceDownloader);
  component->SetThresholds({0, 1});
  EXPECT_EQ(configuration->GetSecondThreshold(), 1);
  ASSERT_TRUE(component->IAsyncTask::Start());
  ASSERT_TRUE(Connect(*component));
  ASSERT_TRUE(listener.calls.WaitFor("complete 3", 1, 20s));
  ASSERT_TRUE(component->Join());
  component->RemoveListener(&listener);

  const int64_t bucket0 = 4 * kPiece + 1000;  // pieces 0, 1, 4 and 5, and the readme (piece 16)
  EXPECT_EQ(listener.calls.Count("initialized 3 " + std::to_string(bucket0) + " " +
                                 std::to_string(2 * kPiece) + " " + std::to_string(10 * kPiece) +
                                 " 100000"),
            1);
  EXPECT_EQ(listener.calls.Count("section 3 0"), 1);
  EXPECT_EQ(listener.calls.CountStartingWith("error "), 0);
  EXPECT_TRUE(component->IsStopped());
  ExpectFilesDownloaded();
}

}  // namespace
}  // namespace Vedev
