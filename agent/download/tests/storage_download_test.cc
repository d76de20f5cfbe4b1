// Downloads through the downloader on our torrent storage, from a seeding libtorrent session on
// its own storage: loose, streamed and alignment files filled bucket by bucket, a stop at a
// bucket that holds the download without ending it, and a disk without room as the torrent
// reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <libtorrent/torrent_handle.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/Downloader.h"
#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/storage/internal/Volume.h"
#include "agent/download/tests/TorrentTestSupport.h"
#include "archive/Packages/Storage/PartialFile.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;

constexpr int kPiece = 16384;

lt::entry List(std::initializer_list<int64_t> values) {
  lt::entry::list_type list;
  for (const int64_t value : values) list.emplace_back(value);
  return lt::entry(list);
}

// Pauses its torrent once a bucket at or past the stop bucket completes, as the Vedev's
// downloader objects do with "stop_at_bin".
class StopAtBinSink final : public RecordingTorrentSink {
 public:
  explicit StopAtBinSink(int32_t stopAtBin) : m_stopAtBin(stopAtBin) {}
  void OnBucketComplete(Torrent* torrent, int32_t bucket) override {
    if (m_stopAtBin >= 0 && m_stopAtBin <= bucket) {
      m_stopAtBin = -1;
      torrent->Pause();
    }
    RecordingTorrentSink::OnBucketComplete(torrent, bucket);
  }

 private:
  int32_t m_stopAtBin;  // worker thread only
};

// Pieces 0 to 2 a loose file and its alignment, 3 to 18 a streamed file whose priority list gives
// its pieces the levels 0 0 1 1 0 0 2 2 ... 2, 19 and 20 a second loose file.
BuiltTorrent GameTorrent() {
  return TorrentBuilder()
      .PieceLength(kPiece)
      .File("game/loose1", Content(40000, 1), {{"type", lt::entry("loose")}})
      .File("game/pad1/alignment", std::string(3 * kPiece - 40000, '\0'),
            {{"type", lt::entry("alignment")}})
      .File("game/stream", Content(16 * kPiece, 2),
            {{"type", lt::entry("streaming")},
             {"priorities", List({2 * kPiece, 4 * kPiece, 6 * kPiece})},
             {"priorityVersion", lt::entry(1)}})
      .File("game/loose2", Content(20000, 3), {{"type", lt::entry("loose")}})
      .Build();
}

class StorageDownloadTest : public ::testing::Test {
 protected:
  TempFolder m_seedFolder;
  TempFolder m_data;
  NoConfig m_config;
  RecordingNotificationSink m_notifications;
};

TEST_F(StorageDownloadTest, FilesArriveBucketByBucketAndAStopAtABucketHoldsTheDownload) {
  const BuiltTorrent torrent = GameTorrent();
  ASSERT_EQ(torrent.pieces, 21);
  torrent.WriteFiles(m_seedFolder.Path());
  SeedSession seed;
  // One disk thread: the seed answers the requests in the order they came, the order of the
  // piece priorities.
  lt::settings_pack oneDiskThread;
  oneDiskThread.set_int(lt::settings_pack::aio_threads, 1);
  seed.Session().apply_settings(oneDiskThread);
  seed.Seed(torrent, m_seedFolder.Path()).set_upload_limit(12 * kPiece);
  StopAtBinSink sink(1);
  Downloader downloader(&m_config, &m_notifications, LoopbackParams());
  Torrent* t = downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                           m_data.Path().c_str(), nullptr, {}, 0, 1, false, false,
                                           0);
  ASSERT_NE(t, nullptr);
  t->ConnectPeer("127.0.0.1", seed.Port());

  // The buckets as the download starts: level 0 (the loose files and four streamed pieces), level
  // 1 (two streamed pieces), level 2 (the last ten).
  ASSERT_TRUE(sink.events.WaitFor("priority info"));
  {
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.lastTotals.bytes,
              (std::array<uint64_t, 6>{7 * kPiece + 20000, 2 * kPiece, 10 * kPiece, 0, 0, 0}));
    const std::vector<int32_t> levels = {0, 0, 0, 0, 0, 2, 2, 0, 0, 4, 4,
                                         4, 4, 4, 4, 4, 4, 4, 4, 0, 0};
    EXPECT_EQ(sink.lastLevels.entries, levels);
  }
  using P = lt::download_priority_t;
  EXPECT_EQ(t->GetState().handle.piece_priority(lt::piece_index_t(5)), P{6});
  EXPECT_EQ(t->GetState().handle.piece_priority(lt::piece_index_t(9)), P{5});

  // Bucket 1 completes after bucket 0 and pauses the torrent: the download is held, not ended.
  ASSERT_TRUE(sink.events.WaitFor("paused", 1, 20s));
  std::vector<std::string> events = sink.events.Events();
  std::vector<std::string> buckets;
  std::copy_if(events.begin(), events.end(), std::back_inserter(buckets),
               [](const std::string& event) { return event.rfind("bucket ", 0) == 0; });
  EXPECT_EQ(buckets, (std::vector<std::string>{"bucket 0", "bucket 1"}));
  EXPECT_EQ(sink.events.Count("finished"), 0);
  const lt::torrent_status held = t->GetState().handle.status(lt::torrent_handle::query_pieces);
  for (const int piece : {0, 1, 2, 3, 4, 5, 6, 7, 8, 19, 20}) {
    EXPECT_TRUE(held.pieces.get_bit(lt::piece_index_t(piece))) << piece;
  }
  EXPECT_LT(held.num_pieces, 21);
  // The first loose file is complete already; its ".part" goes once the file is on the disk.
  EXPECT_EQ(ReadWhole(m_data.Path("game/loose1")), torrent.files[0].second);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::filesystem::exists(m_data.Path("game/loose1.part")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(std::filesystem::exists(m_data.Path("game/loose1.part")));

  t->Resume();
  ASSERT_TRUE(sink.events.WaitFor("finished", 1, 20s));
  ASSERT_TRUE(sink.events.WaitFor("files released"));
  EXPECT_EQ(sink.events.Count("bucket 2"), 1);
  EXPECT_EQ(sink.events.Count("files released"), 1);
  EXPECT_EQ(sink.events.CountStartingWith("hash failed"), 0);

  EXPECT_EQ(ReadWhole(m_data.Path("game/loose2")), torrent.files[3].second);
  EXPECT_FALSE(std::filesystem::exists(m_data.Path("game/loose2.part")));
  EXPECT_FALSE(std::filesystem::exists(m_data.Path("game/pad1/alignment")));
  // The streamed file: its data, then its block record with every block present.
  const std::string& stream = torrent.files[2].second;
  EXPECT_EQ(ReadWhole(m_data.Path("game/stream")).substr(0, stream.size()), stream);
  std::unique_ptr<Quillmar::Storage::PartialFile> partial =
      Quillmar::Storage::PartialFile::OpenLocal(m_data.Path("game/stream").c_str(), stream.size(),
                                                0, nullptr);
  ASSERT_NE(partial, nullptr);
  EXPECT_TRUE(partial->IsFullyPresent());
}

// A volume without room.
class FullVolume final : public IVolume {
 public:
  uint64_t FreeBytes(const std::string&) override { return 4096; }
};

TEST_F(StorageDownloadTest, ADiskWithoutRoomShowsAsTheTorrentsSpaceFlag) {
  const BuiltTorrent torrent = GameTorrent();
  std::unique_ptr<TorrentStorageBackend> storage =
      MakeTorrentStorage(std::make_shared<FullVolume>());
  DownloaderParams params = LoopbackParams();
  params.storage = storage.get();
  RecordingTorrentSink sink;
  Downloader downloader(&m_config, &m_notifications, params);
  Torrent* t = downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                           m_data.Path().c_str(), nullptr, {}, 0, 1, false, false,
                                           0);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(sink.events.WaitFor("flags 512"));
  EXPECT_TRUE(m_notifications.lines.WaitForPrefix("File Error: "));
  EXPECT_NE(t->GetStatus()->GetFlags() & kFlagInsufficientSpace, 0u);
  EXPECT_FALSE(t->HasSpace());
  EXPECT_EQ(sink.events.CountStartingWith("error "), 0);
  // Nothing was written.
  EXPECT_FALSE(std::filesystem::exists(m_data.Path("game/loose1.part")));
  EXPECT_FALSE(std::filesystem::exists(m_data.Path("game/stream")));
}

}  // namespace
}  // namespace Shared::BitTorrent
