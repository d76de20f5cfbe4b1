// Downloads through the downloader on our torrent storage, from a seeding libtorrent session on
// its own storage: loose, streamed and alignment files filled bucket by bucket, a stop at a
// bucket that holds the download without ending it, a disk without room as the torrent reports
// it, and a torrent added again under the same info-hash, which hears nothing of the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libtorrent/torrent_handle.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/Downloader.h"
#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/storage/Volume.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "archive/Packages/Storage/PartialFile.h"
#include "core/Testing/WaitUntil.h"
#include "tools/maker/Seeder.h"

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
  // The later buckets are held back whole while bucket 0 is open.
  using P = lt::download_priority_t;
  EXPECT_EQ(t->GetState().handle.piece_priority(lt::piece_index_t(0)), P{7});
  EXPECT_EQ(t->GetState().handle.piece_priority(lt::piece_index_t(5)), lt::dont_download);
  EXPECT_EQ(t->GetState().handle.piece_priority(lt::piece_index_t(9)), lt::dont_download);

  // Bucket 1 completes after bucket 0 and pauses the torrent: the download is held, not ended.
  ASSERT_TRUE(sink.events.WaitFor("paused", 1, 20s));
  std::vector<std::string> events = sink.events.Events();
  std::vector<std::string> buckets;
  std::copy_if(events.begin(), events.end(), std::back_inserter(buckets),
               [](const std::string& event) { return event.rfind("bucket ", 0) == 0; });
  EXPECT_EQ(buckets, (std::vector<std::string>{"bucket 0", "bucket 1"}));
  EXPECT_EQ(sink.events.Count("finished"), 0);
  // A bucket is complete once its pieces are on the disk; the torrent counts a piece as had
  // once its hash check has passed, which may come a moment after.
  const std::vector<int> heldPieces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 19, 20};
  lt::torrent_status held;
  const auto allHeld = [&] {
    held = t->GetState().handle.status(lt::torrent_handle::query_pieces);
    return std::all_of(heldPieces.begin(), heldPieces.end(), [&](int piece) {
      return held.pieces.get_bit(lt::piece_index_t(piece));
    });
  };
  EXPECT_TRUE(Quillmar::Testing::WaitUntil(allHeld, 20s));
  for (const int piece : heldPieces) {
    EXPECT_TRUE(held.pieces.get_bit(lt::piece_index_t(piece))) << piece;
  }
  EXPECT_LT(held.num_pieces, 21);
  // The first loose file is complete already; its ".part" goes once the file is on the disk.
  EXPECT_EQ(ReadWhole(m_data.Path("game/loose1")), torrent.files[0].second);
  EXPECT_TRUE(Quillmar::Testing::WaitUntil(
      [&] { return !std::filesystem::exists(m_data.Path("game/loose1.part")); }, 20s));

  t->Resume();
  // The pause dropped the connection; the seed is named again, as it was at the start, rather
  // than left to when the torrent next tries the peers it knows.
  t->ConnectPeer("127.0.0.1", seed.Port());
  ASSERT_TRUE(sink.events.WaitFor("finished", 1, 20s))
      << ::testing::PrintToString(sink.events.Events()) << " with "
      << t->GetState().handle.status().num_peers << " peers";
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

// A streamed file of eight pieces: 0 to 3 at level 0 (bucket 0), 4 to 7 at level 1 (bucket 1).
BuiltTorrent TwoBucketTorrent() {
  return TorrentBuilder()
      .PieceLength(kPiece)
      .File("game/stream", Content(8 * kPiece, 4),
            {{"type", lt::entry("streaming")},
             {"priorities", List({2 * kPiece, 4 * kPiece})},
             {"priorityVersion", lt::entry(1)}})
      .Build();
}

// The pieces of bucket 1 that `peer` has and those of bucket 0 it lacks: transmission's partial
// seed offers the later bucket only.
bool OffersOnlyTheLaterBucket(const lt::peer_info& peer) {
  if (peer.pieces.size() < 8) return false;
  for (int piece = 0; piece < 8; ++piece) {
    if (peer.pieces.get_bit(lt::piece_index_t(piece)) != (piece >= 4)) return false;
  }
  return true;
}

// An independent peer (transmission) that holds only the later bucket, met first, and a slow
// seed of everything met after it: the later bucket's pieces wait until bucket 0 is whole,
// although the first peer offered them at once and bucket 0 came slowly.
TEST_F(StorageDownloadTest, NoPieceOfALaterBucketIsWrittenBeforeTheOpenBucketIsWhole) {
  if (!Maker::Seeder::Available()) GTEST_SKIP() << "transmission-daemon is not installed";
  const BuiltTorrent torrent = TwoBucketTorrent();
  ASSERT_EQ(torrent.pieces, 8);
  TempFolder transmission;
  const std::string partial = transmission.Path("data");
  torrent.WriteFiles(partial);
  {
    // Bucket 0's pieces damaged: transmission's check finds only pieces 4 to 7.
    std::fstream file(partial + "/game/stream", std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(4 * kPiece, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  const std::string torrentPath = transmission.Path("two-buckets.torrent");
  {
    std::ofstream out(torrentPath, std::ios::binary);
    out.write(torrent.bytes.data(), static_cast<std::streamsize>(torrent.bytes.size()));
  }
  Maker::Seeder partialSeed(transmission.Path("daemon"), partial);
  std::string error;
  ASSERT_TRUE(partialSeed.Start(&error)) << error;
  ASSERT_TRUE(partialSeed.Seed(torrentPath, &error)) << error;

  torrent.WriteFiles(m_seedFolder.Path());
  // Another address than transmission's: the downloader takes one peer per address.
  SeedSession seed("127.0.0.2");
  RecordingTorrentSink sink;
  Downloader downloader(&m_config, &m_notifications, LoopbackParams());
  Torrent* t = downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                           m_data.Path().c_str(), nullptr, {}, 0, 1, false, false,
                                           0);
  ASSERT_NE(t, nullptr);
  // transmission checks its data before it answers with what it has: ask until it does.
  bool offered = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!offered && std::chrono::steady_clock::now() < deadline) {
    t->ConnectPeer("127.0.0.1", partialSeed.PeerPort());
    for (int wait = 0; wait < 20 && !offered; ++wait) {
      std::this_thread::sleep_for(50ms);
      std::vector<lt::peer_info> peers;
      t->GetState().handle.get_peer_info(peers);
      offered = std::any_of(peers.begin(), peers.end(), OffersOnlyTheLaterBucket);
    }
  }
  ASSERT_TRUE(offered) << "transmission never offered the later bucket";
  EXPECT_EQ(sink.events.CountStartingWith("piece "), 0);

  // Bucket 0 from a seed of 4 KiB/s: it takes longer than transmission takes to unchoke a peer
  // that wants its pieces (its choking round runs every 10 s), so that a downloader that wanted
  // the later bucket meanwhile would get it first.
  seed.Seed(torrent, m_seedFolder.Path()).set_upload_limit(4096);
  t->ConnectPeer("127.0.0.2", seed.Port());
  ASSERT_TRUE(sink.events.WaitFor("finished", 1, 60s)) << ::testing::PrintToString(sink.events.Events());

  const std::vector<std::string> events = sink.events.Events();
  const auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  const auto bucket0 = at("bucket 0");
  ASSERT_LT(bucket0, static_cast<std::ptrdiff_t>(events.size()));
  for (int piece = 0; piece < 8; ++piece) {
    const auto finished = at("piece " + std::to_string(piece));
    ASSERT_LT(finished, static_cast<std::ptrdiff_t>(events.size())) << piece;
    // (The storage may report bucket 0 before the session tells of its last piece.)
    if (piece >= 4) {
      EXPECT_GT(finished, bucket0) << "piece " << piece << " came before bucket 0 was whole";
    }
  }
  EXPECT_EQ(sink.events.Count("finished"), 1) << "a held bucket is no end of the torrent";
  EXPECT_EQ(sink.events.CountStartingWith("hash failed"), 0);
  EXPECT_EQ(ReadWhole(m_data.Path("game/stream")).substr(0, 8 * kPiece), torrent.files[0].second);
}

// Our storage, whose files-released events it holds back until the test lets them go: the
// release of a finished torrent that comes after its removal (the release waits for the final
// copies of its files, and their disk) while the torrent is added again.
class LateReleaseStorage final : public TorrentStorageBackend {
 public:
  lt::disk_io_constructor_type DiskIoConstructor() override { return m_inner->DiskIoConstructor(); }
  bool PrepareAdd(const StorageEntry& entry, lt::add_torrent_params* params) override {
    return m_inner->PrepareAdd(entry, params);
  }
  void Forget(const lt::sha1_hash& torrent) override { m_inner->Forget(torrent); }
  uint64_t RegistrationOf(const lt::sha1_hash& torrent) override {
    return m_inner->RegistrationOf(torrent);
  }
  bool HasEnoughDiskSpace(const lt::sha1_hash& torrent) override {
    return m_inner->HasEnoughDiskSpace(torrent);
  }
  bool InvalidatePiece(const lt::sha1_hash& torrent, int32_t piece) override {
    return m_inner->InvalidatePiece(torrent, piece);
  }
  std::unique_ptr<PiecePlan> NewPiecePlan() override { return m_inner->NewPiecePlan(); }
  void TakeEvents(std::vector<StorageEvent>* out) override {
    std::vector<StorageEvent> taken;
    m_inner->TakeEvents(&taken);
    std::lock_guard<std::mutex> lock(m_mutex);
    out->insert(out->end(), m_released.begin(), m_released.end());
    m_released.clear();
    for (StorageEvent& event : taken) {
      if (m_holding && event.kind == StorageEvent::Kind::kFilesReleased) {
        m_held.push_back(std::move(event));
      } else {
        out->push_back(std::move(event));
      }
    }
  }
  void SetEventWakeup(std::function<void()> wakeup) override {
    m_inner->SetEventWakeup(std::move(wakeup));
  }

  size_t HeldCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.size();
  }
  // The held events come with the next TakeEvents; nothing is held from then on.
  void LetGo() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = false;
    m_released.insert(m_released.end(), m_held.begin(), m_held.end());
    m_held.clear();
  }

 private:
  std::unique_ptr<TorrentStorageBackend> m_inner = MakeTorrentStorage();
  std::mutex m_mutex;
  bool m_holding = true;                 // guarded by m_mutex
  std::vector<StorageEvent> m_held;      // guarded by m_mutex
  std::vector<StorageEvent> m_released;  // guarded by m_mutex
};

// Pumps the downloader's events (its worker has ended) until `done` holds, for at most 10 s.
bool PumpUntil(Downloader& downloader, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    downloader.PumpAlertsForTesting();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A torrent removed and added again under the same info-hash (a repair's full check after the
// update that fetched what the last check found missing) is another torrent: what the storage
// and the session object of the one before post after its removal must not reach it. The
// release of the finished one, taken as its own, would end the check before it reported.
TEST_F(StorageDownloadTest, ATorrentAddedAgainHearsNothingOfTheOneBeforeIt) {
  const BuiltTorrent torrent =
      TorrentBuilder()
          .PieceLength(kPiece)
          .File("game/stream", Content(3 * kPiece + 100, 4), {{"type", lt::entry("streaming")}})
          .Build();
  // The streamed file whole on the disk: the first torrent finishes at once.
  torrent.WriteFiles(m_data.Path());
  LateReleaseStorage storage;
  DownloaderParams params = LoopbackParams();
  params.storage = &storage;
  std::unique_ptr<Downloader> downloader = StartWithoutWorker(&m_config, &m_notifications, params);
  ASSERT_NE(downloader, nullptr);
  auto add = [&](RecordingTorrentSink* sink) {
    return downloader->AddTorrentBuffer(sink, torrent.bytes.data(), torrent.bytes.size(),
                                        m_data.Path().c_str(), nullptr, {}, 0, 0, false, false, 0);
  };

  RecordingTorrentSink firstSink;
  Torrent* first = add(&firstSink);
  ASSERT_NE(first, nullptr);
  const lt::torrent_handle firstHandle = first->GetState().handle;
  ASSERT_TRUE(PumpUntil(*downloader, [&] {
    return firstSink.events.Count("finished") == 1 && storage.HeldCount() == 1;
  }));
  downloader->Shutdown(first);
  ASSERT_TRUE(PumpUntil(*downloader, [&] { return firstSink.events.Count("removed") == 1; }));

  // Added again with its data gone: the second torrent has everything to fetch, and no peer.
  std::filesystem::remove(m_data.Path("game/stream"));
  RecordingTorrentSink secondSink;
  Torrent* second = add(&secondSink);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(
      PumpUntil(*downloader, [&] { return secondSink.events.Count("priority info") == 1; }));
  storage.LetGo();
  downloader->PumpAlertsForTesting();
  // An alert of `kind` from the session object `handle` of the torrent's info-hash.
  auto send = [&](AlertKind kind, const lt::torrent_handle& handle) {
    AlertRecord record;
    record.kind = kind;
    record.torrent = torrent.hash;
    record.handle = handle;
    downloader->HandleAlertForTesting(record);
  };
  // The first one's session object finishing late.
  send(AlertKind::kTorrentFinished, firstHandle);
  EXPECT_EQ(secondSink.events.Count("files released"), 0);
  EXPECT_EQ(secondSink.events.Count("finished"), 0);
  EXPECT_EQ(secondSink.events.Count("removed"), 0);
  // What comes from the second's own session object reaches it (a pause here: its "finished"
  // would be no end while it lacks its data), the first's does not.
  send(AlertKind::kTorrentPaused, firstHandle);
  EXPECT_EQ(secondSink.events.Count("paused"), 0);
  send(AlertKind::kTorrentPaused, second->GetState().handle);
  EXPECT_EQ(secondSink.events.Count("paused"), 1);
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
