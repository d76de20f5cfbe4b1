/*
 * Checks the status a torrent keeps of itself, first as a plain object filled by hand, then as the
 * downloader's core writes it. The fixture tests call RefreshStatus and BuildPeerList themselves
 * with libtorrent structures made up here, so the expected texts follow from known numbers and not
 * from a running transfer. The free-space test feeds in an alert by hand and refreshes from the
 * real torrent handle, with a storage whose answer it switches. The last test runs real transfers
 * and reads the statuses its sinks recorded.
 */
#include "agent/download/internal/TorrentStatus.h"

#include <gtest/gtest.h>
#include <libtorrent/hex.hpp>
#include <libtorrent/peer_info.hpp>

#include <string>
#include <vector>

#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/testing/TorrentTestSupport.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;

TEST(TorrentStatusTest, AccessorsReadTheEngineNumbers) {
  TorrentStatus status;
  EXPECT_EQ(status.GetCompleted(), 0.0);  // nothing wanted
  EngineStatus& engine = *status.MutableEngineStatus();
  // Pieces count from the highest bit of each byte: 0x80 in byte 0 is piece 0, 0x40 in byte 1 is
  // piece 8 + 1 = 9. Two bytes cover pieces 0 to 15, so 16 and -1 must read as missing instead of
  // reaching outside the vector.
  engine.pieces = {0x80, 0x40};
  const struct {
    int32_t piece;
    bool has;
  } pieces[] = {{0, true}, {1, false}, {7, false}, {8, false}, {9, true}, {16, false}, {-1, false}};
  for (const auto& c : pieces) EXPECT_EQ(status.HasPiece(c.piece), c.has) << c.piece;

  // The derived numbers: remaining 1000 - 250 = 750, completed 250 / 1000 = 0.25, from peers 5000
  // - 1200 = 3800 bytes at 300 - 500 = -200 a second. The rate is not clamped at 0.
  engine.totalWanted = 1000;
  engine.totalWantedDone = 250;
  engine.totalPayloadDownload = 5000;
  engine.directBytes = 1200;
  engine.downloadPayloadRate = 300;
  engine.directRate = 500;
  EXPECT_EQ(status.GetRemaining(), 750);
  EXPECT_DOUBLE_EQ(status.GetCompleted(), 0.25);
  EXPECT_EQ(status.GetP2PDownloaded(), 3800);
  EXPECT_EQ(status.GetP2PDownloadRate(), -200);  // with its sign, as the engine's numbers give it

  // A text that was not set yet reads as the empty string.
  EXPECT_EQ(status.GetAddress(kTextPublicAddress), "");
  status.SetText(kTextPublicAddress, "1.2.3.4");
  EXPECT_EQ(status.GetAddress(kTextPublicAddress), "1.2.3.4");
  status.SetFlags(kFlagExpired | kFlagFirewall);
  status.ClearFlags(kFlagExpired);
  EXPECT_EQ(status.GetFlags(), kFlagFirewall);
}

TEST(TorrentStatusTest, StatesMapToTheEngineAndUiStates) {
  // The two results are separate mappings of the raw state, neither derivable from the other's
  // simplest reading: states 2 and 3 share engine state 3 but show as 1 and 3, states 4 and 5
  // share 4 but show as 6 and 5. A state outside the known ones (9) gives -1 and 0.
  const struct {
    int32_t state;
    int32_t engine;
    int32_t ui;
  } cases[] = {{0, 0, 1}, {1, 2, 2}, {2, 3, 1}, {3, 3, 3}, {4, 4, 6},
               {5, 4, 5}, {6, 0, 1}, {7, 0, 1}, {9, -1, 0}};
  for (const auto& c : cases) {
    TorrentStatus status;
    status.MutableEngineStatus()->state = c.state;
    EXPECT_EQ(status.GetEngineState(), c.engine) << c.state;
    EXPECT_EQ(status.GetUiState(), c.ui) << c.state;
    // Paused wins over the state, even over the unknown 9.
    status.MutableEngineStatus()->paused = true;
    EXPECT_EQ(status.GetUiState(), 4) << c.state;
  }
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_downloader = StartWithoutWorker(&m_config, &m_notifications, LoopbackParams());
    ASSERT_NE(m_downloader, nullptr);
    m_torrent = m_downloader->AddTorrentBuffer(&m_sink, m_built.bytes.data(), m_built.bytes.size(),
                                               m_data.Path().c_str(), nullptr, {}, 0, 0, false,
                                               true, 0);
    ASSERT_NE(m_torrent, nullptr);
  }
  Downloader::Core& Core() { return m_downloader->CoreForTesting(); }

  // The downloader holds pointers to the config and the sinks, so these members stand before
  // m_downloader: members are destroyed in reverse order, and the downloader has to go first.
  TempFolder m_data;
  NoConfig m_config;
  RecordingNotificationSink m_notifications;
  RecordingTorrentSink m_sink;
  // 40000 bytes in pieces of 16384 make three pieces, the last of 7232 bytes; the handmade status
  // below uses a bitfield of the same length.
  BuiltTorrent m_built = TorrentBuilder().PieceLength(16384).File("x.dat", Content(40000, 1)).Build();
  std::unique_ptr<Downloader> m_downloader;
  Torrent* m_torrent = nullptr;
};

TEST_F(SnapshotTest, TheRefreshWritesTheTextsAndNumbers) {
  lt::torrent_status status;
  status.total_wanted = 1000;
  // 99.9 percent has to show as 99: the percentage is cut, not rounded, so 100% does not appear
  // while a byte is missing.
  status.total_wanted_done = 999;
  // Sizes are divided by 1024 and cut to three digits: 123456 / 1024 = 120.56 gives "120 KB", 2048
  // gives "2.00 KB", and the rate 1536 gives "1.50 KB/s".
  status.total_payload_download = 123456;
  status.total_payload_upload = 2048;
  status.download_payload_rate = 1536;
  status.upload_payload_rate = 512;
  status.state = lt::torrent_status::downloading;
  status.flags = lt::torrent_flags::paused;
  status.pieces.resize(3);
  status.pieces.set_bit(lt::piece_index_t(2));
  Core().publicAddress = "203.0.113.7";
  Core().RefreshStatus(m_torrent, status);

  // The refresh changes this object in place, so the reference taken here also shows what the
  // later refreshes write.
  TorrentStatus& snapshot = *m_torrent->GetStatus();
  const std::map<int32_t, std::string>& texts = snapshot.GetTexts();
  EXPECT_EQ(texts.at(kTextCompleted), "Completed: 999 bytes of 1000 bytes (99%)");
  EXPECT_EQ(texts.at(kTextDownloaded), "Downloaded: 120 KB");
  EXPECT_EQ(texts.at(kTextUploaded), "Uploaded: 2.00 KB");
  EXPECT_EQ(texts.at(kTextDownloadRate), "Download Rate: 1.50 KB/s");
  EXPECT_EQ(texts.at(kTextUploadRate), "Upload Rate: 0.50 KB/s");
  EXPECT_EQ(texts.at(kTextPeerId), "Peer ID: " + m_downloader->GetPeerId());
  EXPECT_EQ(texts.at(kTextSavePath), m_data.Path());
  EXPECT_EQ(texts.at(kTextPublicAddress), "203.0.113.7");
  EXPECT_EQ(texts.at(kTextLocalAddress),
            Core().localAddress + ":" + std::to_string(m_downloader->GetListenPort()));
  std::string hash = texts.at(kTextHash);
  EXPECT_EQ(hash.size(), 40u);
  // The comparison ignores the case of the hash text, as to_hex writes lower case. The cast is
  // needed because tolower is undefined for a negative char.
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(hash, lt::aux::to_hex(m_built.hash));
  EXPECT_EQ(texts.count(9), 0u);
  EXPECT_EQ(snapshot.GetUiState(), 4);  // paused while downloading
  EXPECT_TRUE(snapshot.HasPiece(2));
  EXPECT_FALSE(snapshot.HasPiece(1));
  EXPECT_TRUE(m_sink.events.WaitFor("status"));

  // Nothing wanted: 0 percent.
  status.total_wanted = 0;
  status.total_wanted_done = 0;
  Core().RefreshStatus(m_torrent, status);
  // Zero is written in KB, while the 999 above was written in bytes.
  EXPECT_EQ(snapshot.GetTexts().at(kTextCompleted), "Completed: 0.00 KB of 0.00 KB (0%)");

  // While the sink is not active the rates show 0 and the peer list is emptied.
  std::vector<PeerEntry> peers(1);
  // Puts one entry into the snapshot first; with a list that was empty anyway, the check below
  // would prove nothing.
  snapshot.SwapPeers(&peers);
  m_notifications.active = false;
  Core().RefreshStatus(m_torrent, status);
  EXPECT_EQ(snapshot.GetTexts().at(kTextDownloadRate), "Download Rate: 0.00 KB/s");
  EXPECT_TRUE(snapshot.GetPeers().empty());
}

// A peer with quiet defaults: no speed, no queue, no failed hashes. Received and sent are seen
// from our side, and a test overwrites the fields it is about.
lt::peer_info Peer(const char* address, int64_t received, int64_t sent, int pieces) {
  lt::peer_info peer;
  peer.ip = lt::tcp::endpoint(lt::make_address(address), 6881);
  peer.total_download = received;
  peer.total_upload = sent;
  peer.num_pieces = pieces;
  peer.connection_type = lt::peer_info::standard_bittorrent;
  peer.source = lt::peer_info::tracker;
  peer.flags = lt::peer_info::local_connection;
  peer.download_queue_length = 0;
  peer.num_hashfails = 0;
  peer.payload_down_speed = 0;
  peer.payload_up_speed = 0;
  // The literal is split after \x01 because a hex escape takes as many hex digits as follow, and
  // "def" would become part of it. The id has 11 + 1 + 8 = 20 bytes, just what pid holds; a longer
  // one would be copied past its end.
  const std::string id = "-XX0001-abc\x01" "defghijk";
  std::copy(id.begin(), id.end(), peer.pid.begin());
  return peer;
}

TEST_F(SnapshotTest, ThePeerListHoldsThePeersThatExchangedPayload) {
  m_torrent->GetStatus()->SetPieceCount(1000);
  // Bytes in one direction are enough to be listed: the first peer only sent, the third only
  // received. The second has 500 pieces but moved nothing, so it is left out.
  std::vector<lt::peer_info> peers = {Peer("10.0.0.1", 0, 10, 250),
                                      Peer("10.0.0.2", 0, 0, 500),
                                      Peer("10.0.0.3", 2048, 0, 1000)};
  peers[2].connection_type = lt::peer_info::web_seed;
  peers[2].client = "http://cdn.example/game/";
  peers[2].download_queue_length = 3;
  peers[2].num_hashfails = 2;
  peers[2].payload_down_speed = 2097152;
  Core().BuildPeerList(m_torrent, peers);
  const std::vector<PeerEntry>& list = m_torrent->GetStatus()->GetPeers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0][0], "10.0.0.1");
  // The byte 0x01 in the id comes out as the digit 1, so the text stays printable.
  EXPECT_EQ(list[0][1], "-XX0001-abc1defghijk");
  EXPECT_EQ(list[0][2], "tTL");
  EXPECT_EQ(list[0][6], "10.0 bytes");

  // Share of the torrent's pieces in percent: 250 of 1000 is 25, and the web seed's 1000 of 1000
  // is 100. This is what the piece count is set for.
  EXPECT_EQ(list[0][7], "25");
  // A queue length of 0 shows as an empty text, not as "0"; the web seed's 3 shows as "3".
  EXPECT_EQ(list[0][9], "");
  EXPECT_EQ(list[1][0], "10.0.0.3");
  // A web seed is listed with its URL from the client field in the place of the peer id.
  EXPECT_EQ(list[1][1], "http://cdn.example/game/");
  EXPECT_EQ(list[1][3], "2.00 MB/s");
  EXPECT_EQ(list[1][4], "2.00 KB");
  EXPECT_EQ(list[1][7], "100");
  EXPECT_EQ(list[1][9], "3");
  EXPECT_EQ(list[1][10], "2");

  // Without a piece count the list is left as it was.
  m_torrent->GetStatus()->SetPieceCount(0);
  // The empty input makes the difference visible: a rebuilt list would hold nothing, the untouched
  // one still holds two.
  Core().BuildPeerList(m_torrent, {});
  EXPECT_EQ(m_torrent->GetStatus()->GetPeers().size(), 2u);
}

// The stock storage with a free-space answer the test sets.
class SpaceStorage final : public TorrentStorageBackend {
 public:
  lt::disk_io_constructor_type DiskIoConstructor() override {
    // Reading and writing stay with the stock storage, so the torrent gets a working disk backend
    // and just the answer about free space is the test's own.
    return StockTorrentStorage().DiskIoConstructor();
  }
  bool PrepareAdd(const StorageEntry&, lt::add_torrent_params*) override { return true; }
  void Forget(const lt::sha1_hash&) override {}
  bool HasEnoughDiskSpace(const lt::sha1_hash&) override { return space; }
  bool InvalidatePiece(const lt::sha1_hash&, int32_t) override { return false; }
  std::unique_ptr<PiecePlan> NewPiecePlan() override { return NewStockPiecePlan(); }
  void TakeEvents(std::vector<StorageEvent>*) override {}
  void SetEventWakeup(std::function<void()>) override {}
  std::atomic<bool> space{false};
};

TEST(SnapshotSpaceTest, TheSpaceFlagStaysUntilTheStorageHasRoomAgain) {
  TempFolder data;
  NoConfig config;
  RecordingNotificationSink notifications;
  RecordingTorrentSink sink;
  // Declared before the downloader, which is given its address in the params, so that it outlives
  // the downloader.
  SpaceStorage storage;
  DownloaderParams params = LoopbackParams();
  params.storage = &storage;
  std::unique_ptr<Downloader> started = StartWithoutWorker(&config, &notifications, params);
  ASSERT_NE(started, nullptr);
  Downloader& downloader = *started;
  const BuiltTorrent built = TorrentBuilder().File("x.dat", Content(100, 1)).Build();
  Torrent* t = downloader.AddTorrentBuffer(&sink, built.bytes.data(), built.bytes.size(),
                                           data.Path().c_str(), nullptr, {}, 0, 0, false, true, 0);
  ASSERT_NE(t, nullptr);
  AlertRecord full;
  full.kind = AlertKind::kFileError;
  // The alert names its torrent by info hash; it has to be the hash of the torrent added above for
  // the flag to land there.
  full.torrent = built.hash;
  full.message = "x.dat: No space left on device";
  full.error = lt::error_code(ENOSPC, lt::generic_category());
  downloader.HandleAlertForTesting(full);
  const lt::torrent_handle handle = t->GetState().handle;
  // set_flags just posts the change to libtorrent's thread. The status() call below waits for its
  // answer behind it, so the refresh already sees upload mode.
  handle.set_flags(lt::torrent_flags::upload_mode);  // as libtorrent does after a failed write
  // Refreshed twice, since the flag has to survive repeated refreshes while the storage still
  // reports no room.
  for (int refresh = 0; refresh < 2; ++refresh) {
    downloader.CoreForTesting().RefreshStatus(t, handle.status());
    EXPECT_EQ(t->GetStatus()->GetFlags() & kFlagInsufficientSpace, kFlagInsufficientSpace);
  }
  storage.space = true;
  // With room again, one refresh has to do both: drop our flag and take the torrent out of upload
  // mode, in which libtorrent requests no more data.
  downloader.CoreForTesting().RefreshStatus(t, handle.status());
  EXPECT_EQ(t->GetStatus()->GetFlags() & kFlagInsufficientSpace, 0u);
  EXPECT_FALSE(handle.flags() & lt::torrent_flags::upload_mode);
}

TEST(SnapshotTransferTest, RatesAndCountersComeFromRealTransfers) {
  TempFolder seedFolder;
  TempFolder data;
  NoConfig config;
  RecordingNotificationSink notifications;
  RecordingTorrentSink peerSink;
  RecordingTorrentSink webSink;
  Downloader downloader(&config, &notifications, LoopbackParams());

  // From a peer, slowly enough for libtorrent to measure a rate.
  const BuiltTorrent fromPeer = TorrentBuilder().File("peer.dat", Content(450000, 5)).Build();
  fromPeer.WriteFiles(seedFolder.Path());
  SeedSession seed;
  seed.Seed(fromPeer, seedFolder.Path());
  Torrent* t = downloader.AddTorrentBuffer(&peerSink, fromPeer.bytes.data(), fromPeer.bytes.size(),
                                           data.Path().c_str(), nullptr, {}, 0, 0, false, false, 0);
  ASSERT_NE(t, nullptr);
  // At 400000 bytes a second the 450000 bytes take longer than a second, and libtorrent updates
  // its rates about once a second.
  t->SetLimits(400000, 0, 0);
  t->ConnectPeer("127.0.0.1", seed.Port());
  ASSERT_TRUE(peerSink.events.WaitFor("finished", 1, 20s));
  TorrentStatus last = peerSink.Last();
  // The highest rate seen is checked, not the last one, which may have fallen back to 0 by the
  // time the torrent is finished.
  EXPECT_GT(peerSink.highestDownloadRate.load(), 0);
  EXPECT_EQ(last.GetDownloaded(), 450000);
  EXPECT_EQ(last.GetWantedDone(), 450000);
  EXPECT_DOUBLE_EQ(last.GetCompleted(), 1.0);
  EXPECT_EQ(last.GetDirectDownloaded(), 0);
  EXPECT_EQ(last.GetP2PDownloaded(), 450000);
  // 450000 / 1024 = 439.45, cut to 439.
  EXPECT_EQ(last.GetTexts().at(kTextCompleted), "Completed: 439 KB of 439 KB (100%)");

  // From a web seed: its bytes count as direct.
  WebSeed web;
  const std::string content = Content(300000, 6);
  const BuiltTorrent fromWeb =
      TorrentBuilder().File("web.dat", content).WebSeed(web.URL("/web.dat")).Build();
  web.Serve("/web.dat", content);
  // This torrent has a sink of its own, so the wait below cannot be met by the "finished" of the
  // first one, which is still in the same downloader.
  ASSERT_NE(downloader.AddTorrentBuffer(&webSink, fromWeb.bytes.data(), fromWeb.bytes.size(),
                                        data.Path().c_str(), nullptr, {}, 0, 0, false, false, 0),
            nullptr);
  ASSERT_TRUE(webSink.events.WaitFor("finished", 1, 20s));
  last = webSink.Last();
  EXPECT_EQ(last.GetDownloaded(), 300000);
  // The exact share is left open; the peer count has to be the rest of the total whatever the
  // share is.
  EXPECT_GT(last.GetDirectDownloaded(), 0);
  EXPECT_LE(last.GetDirectDownloaded(), last.GetDownloaded());
  EXPECT_EQ(last.GetP2PDownloaded(), last.GetDownloaded() - last.GetDirectDownloaded());
}

}  // namespace
}  // namespace Shared::BitTorrent
