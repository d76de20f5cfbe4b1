/*
 * Runs the torrent downloader against real libtorrent sessions, web seeds and trackers on the
 * local machine, and checks what reaches the disk, the session and the sinks. A test starts a
 * downloader, adds a torrent built in memory and, where data must flow, hands it the address of a
 * seed. Progress comes back asynchronously as text events in the recording sinks, so the tests
 * wait for an event before they look at its effects. Config and sinks are passed as plain pointers
 * and have to outlive the downloader; fixture members do, since a test's locals are destroyed
 * first.
 */
#include "agent/download/Downloader.h"

#include <gtest/gtest.h>
#include <libtorrent/torrent_handle.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/internal/DownloaderCore.h"
#include "agent/service/fetch/testing/TextServer.h"
#include "agent/download/testing/TorrentTestSupport.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;

class DownloaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<Downloader> Start(const DownloaderParams& params = LoopbackParams()) {
    return std::make_unique<Downloader>(&m_config, &m_notifications, params);
  }
  // Adds from memory with the fixture's sink and data folder. The result is null when the add
  // fails, so callers check it before use.
  Torrent* Add(Downloader& downloader, const BuiltTorrent& torrent, bool startPaused = false,
               const std::vector<std::string>& tags = {}) {
    return downloader.AddTorrentBuffer(&m_sink, torrent.bytes.data(), torrent.bytes.size(),
                                       m_data.Path().c_str(), nullptr, tags, 0, 0, false,
                                       startPaused, 0);
  }
  void ExpectFilesDownloaded(const BuiltTorrent& torrent) {
    for (const auto& [path, content] : torrent.files) {
      EXPECT_EQ(ReadWhole(m_data.Path(path)), content) << path;
    }
  }
  // The position of the first event equal to `event`, or -1.
  static int IndexOf(const std::vector<std::string>& events, const std::string& event) {
    // The -1 matters to callers: a missing event then fails a "greater than 0" check instead of
    // passing as position 0.
    auto it = std::find(events.begin(), events.end(), event);
    return it == events.end() ? -1 : static_cast<int>(it - events.begin());
  }

  // What the seeds serve. It is kept apart from m_data, so that a file found there was really
  // downloaded.
  TempFolder m_seedFolder;
  TempFolder m_data;
  NoConfig m_config;
  RecordingNotificationSink m_notifications;
  // Shared by the torrents that go through Add, so its counts add up over them: two adds give two
  // "added" events.
  RecordingTorrentSink m_sink;
};

// 260005 bytes in eight pieces of 32768, the last one short. The file borders fall inside pieces:
// a.dat ends in piece 6, where b.dat begins, and piece 7 holds the end of b.dat and the whole of
// c.dat.
BuiltTorrent ThreeFiles() {
  return TorrentBuilder()
      .PieceLength(32768)
      .File("game/a.dat", Content(200000, 1))
      .File("game/b.dat", Content(60000, 2))
      .File("game/c.dat", Content(5, 3))
      .Build();
}

TEST_F(DownloaderTest, DownloadsFromASeedingSessionWithTheSinkCallsInOrder) {
  const BuiltTorrent torrent = ThreeFiles();
  torrent.WriteFiles(m_seedFolder.Path());
  SeedSession seed;
  const lt::torrent_handle seeding = seed.Seed(torrent, m_seedFolder.Path());
  auto downloader = Start();
  Torrent* t = Add(*downloader, torrent);
  ASSERT_NE(t, nullptr);
  // Slow enough for several ticks while the pieces arrive.
  t->SetLimits(600000, 0, 0);
  // The torrent names no tracker, so the seed's address is given to it directly.
  t->ConnectPeer("127.0.0.1", seed.Port());
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));

  ExpectFilesDownloaded(torrent);
  const std::vector<std::string> events = m_sink.events.Events();
  EXPECT_EQ(events.front(), "added");
  EXPECT_EQ(m_sink.events.Count("added"), 1);
  EXPECT_EQ(m_sink.events.CountStartingWith("hash failed"), 0);
  const int finished = IndexOf(events, "finished");
  for (int piece = 0; piece < torrent.pieces; ++piece) {
    const int at = IndexOf(events, "piece " + std::to_string(piece));
    // Position 0 belongs to "added", so this fails both for a piece that was never reported (-1)
    // and for one reported before the add.
    EXPECT_GT(at, 0) << piece;
    EXPECT_LT(at, finished) << piece;
    EXPECT_EQ(m_sink.events.Count("piece " + std::to_string(piece)), 1);
  }
  // A status on every tick while the data arrived, and one refreshed at the finish.
  EXPECT_GE(std::count(events.begin(), events.begin() + finished, "status"), 3);
  // The sink has a current status before it hears of the finish. The index cannot fall below 0, as
  // "added" comes first.
  EXPECT_EQ(events[static_cast<size_t>(finished - 1)], "status");
  const TorrentStatus last = m_sink.Last();
  EXPECT_EQ(last.GetWantedDone(), last.GetTotal());
  // 200000 + 60000 + 5: the plain sum of the file sizes, not rounded up to whole pieces.
  EXPECT_EQ(last.GetTotal(), 260005);
  EXPECT_EQ(last.GetPieceCount(), torrent.pieces);
  for (int piece = 0; piece < torrent.pieces; ++piece) EXPECT_TRUE(last.HasPiece(piece));
  EXPECT_EQ(last.GetTexts().at(kTextSavePath), m_data.Path());
  EXPECT_EQ(m_notifications.events.Count("started"), 1);
}

TEST_F(DownloaderTest, DownloadsFromAWebSeedAlone) {
  WebSeed web;
  const BuiltTorrent plain = ThreeFiles();
  TorrentBuilder builder;
  // The server's address is part of the torrent itself, so the torrent is built anew here with the
  // same files.
  builder.PieceLength(32768).WebSeed(web.URL("/files/"));
  for (const auto& [path, content] : plain.files) builder.File(path, content);
  const BuiltTorrent torrent = builder.Build();
  // For a URL ending in a slash libtorrent appends the torrent's name and the file's path, so
  // game/b.dat is asked for as /files/game/b.dat. The files must be in place before the torrent is
  // added and starts asking.
  for (const auto& [path, content] : torrent.files) web.Serve("/files/" + path, content);

  auto downloader = Start();
  ASSERT_NE(Add(*downloader, torrent), nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  ExpectFilesDownloaded(torrent);
  EXPECT_GT(web.Requests(), 0);
  EXPECT_EQ(m_sink.events.CountStartingWith("hash failed"), 0);
  // No peer was given, so every piece came over HTTP, and none was reported twice.
  EXPECT_EQ(m_sink.events.CountStartingWith("piece "), torrent.pieces);
}

TEST_F(DownloaderTest, TheSameTorrentTwiceGivesNullAndOneAddedCall) {
  const BuiltTorrent torrent = ThreeFiles();
  const std::string file = m_seedFolder.Path("game.torrent");
  WriteWhole(file, torrent.bytes);
  auto downloader = Start();
  Torrent* first = downloader->AddTorrentFile(&m_sink, file.c_str(), m_data.Path().c_str(),
                                              nullptr, {}, 0, 0, false, true, 0);
  ASSERT_NE(first, nullptr);
  // The refused add must neither call the sink nor disturb the torrent that is already there.
  EXPECT_EQ(downloader->AddTorrentFile(&m_sink, file.c_str(), m_data.Path().c_str(), nullptr, {},
                                       0, 0, false, true, 0),
            nullptr);
  EXPECT_EQ(m_sink.events.Count("added"), 1);
  // The first object keeps working.
  EXPECT_EQ(first->QueryUiState(), 4);
  first->Resume();
  EXPECT_TRUE(m_sink.events.WaitFor("resumed"));
}

TEST_F(DownloaderTest, AMissingTorrentFileGivesNullAndOneLogLine) {
  auto downloader = Start();
  // Counted after the start, because starting may already have logged lines of its own.
  const int before = static_cast<int>(m_notifications.lines.Events().size());
  EXPECT_EQ(downloader->AddTorrentFile(&m_sink, m_data.Path("missing.torrent").c_str(),
                                       m_data.Path().c_str(), nullptr, {}, 0, 0, false, false, 0),
            nullptr);
  const std::vector<std::string> lines = m_notifications.lines.Events();
  ASSERT_EQ(static_cast<int>(lines.size()), before + 1);
  EXPECT_NE(lines.back().find("No such file or directory"), std::string::npos) << lines.back();
  // The failed add leaves no entry behind in the downloader's list.
  EXPECT_TRUE(downloader->CoreForTesting().torrents.empty());
  EXPECT_EQ(m_sink.events.Count("added"), 0);
}

TEST_F(DownloaderTest, AStartPausedTorrentStaysPausedUntilResumed) {
  const BuiltTorrent paused = ThreeFiles();
  const BuiltTorrent other = TorrentBuilder().File("other.dat", Content(50000, 9)).Build();
  paused.WriteFiles(m_seedFolder.Path());
  other.WriteFiles(m_seedFolder.Path());
  SeedSession seed;
  seed.Seed(paused, m_seedFolder.Path());
  seed.Seed(other, m_seedFolder.Path());
  RecordingTorrentSink otherSink;  // outlives the downloader
  auto downloader = Start();
  Torrent* waiting = Add(*downloader, paused, true);
  Torrent* running = downloader->AddTorrentBuffer(&otherSink, other.bytes.data(),
                                                  other.bytes.size(), m_data.Path().c_str(),
                                                  nullptr, {}, 0, 0, false, false, 0);
  ASSERT_NE(waiting, nullptr);
  ASSERT_NE(running, nullptr);
  // The paused torrent gets a peer too, so that it stays idle because of the pause and not for
  // want of a source.
  waiting->ConnectPeer("127.0.0.1", seed.Port());
  running->ConnectPeer("127.0.0.1", seed.Port());
  // While the other torrent downloads to its end, this one does nothing.
  ASSERT_TRUE(otherSink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(waiting->QueryUiState(), 4);
  // A paused torrent does not even create its files.
  EXPECT_FALSE(std::filesystem::exists(m_data.Path("game/a.dat")));
  EXPECT_EQ(m_sink.events.Count("finished"), 0);

  waiting->Resume();
  // The peer is given again, as the one handed over during the pause may be tried only much later.
  waiting->ConnectPeer("127.0.0.1", seed.Port());
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_TRUE(m_sink.events.WaitFor("resumed"));
  ExpectFilesDownloaded(paused);
}

TEST_F(DownloaderTest, ASinkInactiveFromTheStartGetsStartedOnePassAndStopped) {
  // Set before the start, because the downloader asks the sink as soon as it runs.
  m_notifications.active = false;
  auto downloader = Start();
  ASSERT_TRUE(m_notifications.events.WaitFor("stopped"));
  EXPECT_EQ(m_notifications.events.Events(), (std::vector<std::string>{"started", "stopped"}));
  // One query proves that the pump ended after its first pass instead of asking again.
  EXPECT_EQ(m_notifications.activeQueries.load(), 1);
  // The session keeps running without a pump, and the downloader is destroyed as usual.
  EXPECT_NE(Add(*downloader, ThreeFiles()), nullptr);
}

// The alignment file and the file tagged NEXT are left out, but the alignment file's 100 bytes
// still count in the offsets of what follows. An empty file is listed with first and end piece
// equal.
TEST_F(DownloaderTest, PrepareFilesListsTheWantedFilesByPiece) {
  const BuiltTorrent torrent =
      TorrentBuilder()
          .PieceLength(16384)
          .File("game/zero", "")
          .File("game/a.dat", Content(16384, 1))
          .File("game/align", Content(100, 2), {{"type", lt::entry("alignment")}})
          .File("game/sub\\b.dat", Content(20000, 3), {{"type", lt::entry("loose")}})
          .File("game/next.dat", Content(1000, 4),
                {{"tags", lt::entry(lt::entry::list_type{lt::entry("NEXT")})}})
          .Build();
  auto downloader = Start();
  Torrent* t = Add(*downloader, torrent, true);
  ASSERT_NE(t, nullptr);
  std::vector<FileInfo> files;
  downloader->PrepareFiles(t, &files);
  ASSERT_EQ(files.size(), 3u);
  const std::string game = m_data.Path("game/");
  EXPECT_EQ(files[0].path, game + "zero");
  EXPECT_EQ(files[0].firstPiece, 0);
  EXPECT_EQ(files[0].endPiece, 0);
  EXPECT_EQ(files[1].path, game + "a.dat");
  EXPECT_EQ(files[1].firstPiece, 0);
  EXPECT_EQ(files[1].endPiece, 1);  // ends on the boundary: one past its last piece
  // The backslash in the torrent's path becomes a slash. This is entry 2 of the list but file 3 of
  // the torrent, as the alignment file before it was skipped.
  EXPECT_EQ(files[2].path, game + "sub/b.dat");
  EXPECT_EQ(files[2].firstPiece, 1);
  // The end piece is the end offset divided by the piece length, rounded down: 36484 / 16384 gives
  // 2. For a file that ends inside a piece, as here, that is the piece holding its last byte, and
  // not one past it as for a.dat.
  EXPECT_EQ(files[2].endPiece, (16384 + 100 + 20000) / 16384);
  for (const FileInfo& file : files) EXPECT_EQ(file.path.find('\\'), std::string::npos);
  // libtorrent stores the file where PrepareFiles says it is.
  EXPECT_EQ(t->GetState().handle.torrent_file()->files().file_path(lt::file_index_t(3)),
            "game/sub/b.dat");
}

TEST_F(DownloaderTest, PrepareFilesOfATorrentOfOneAlignmentFileIsEmpty) {
  // A single-file torrent has no file dictionary: its type comes from nowhere, so it is a
  // multi-file torrent of one file here.
  const BuiltTorrent torrent =
      TorrentBuilder().File("game/align", Content(100, 2), {{"type", lt::entry("alignment")}}).Build();
  auto downloader = Start();
  Torrent* t = Add(*downloader, torrent, true);
  ASSERT_NE(t, nullptr);
  std::vector<FileInfo> files;
  downloader->PrepareFiles(t, &files);
  EXPECT_TRUE(files.empty());
}

TEST_F(DownloaderTest, ThePeerIdIsOursAndReachesPeers) {
  const BuiltTorrent torrent = ThreeFiles();
  torrent.WriteFiles(m_seedFolder.Path());
  SeedSession seed;
  const lt::torrent_handle seeding = seed.Seed(torrent, m_seedFolder.Path());
  DownloaderParams params = LoopbackParams();
  // Each number becomes one character of the id, with letters following the digits from 10 on.
  params.version = {2, 0, 11, 77};
  auto downloader = Start(params);
  const std::string& id = downloader->GetPeerId();
  EXPECT_EQ(id.size(), 20u);
  EXPECT_EQ(id.substr(0, 8), "-QL20Bz-");  // 11 is B; 77 is past what one character holds
  Torrent* t = Add(*downloader, torrent);
  ASSERT_NE(t, nullptr);
  t->SetLimits(50000, 0, 0);  // keeps the peers connected while the test looks
  t->ConnectPeer("127.0.0.1", seed.Port());
  std::string seen;
  // Polls for up to 5 s (500 times 10 ms), since the seed learns the id only through the
  // handshake.
  for (int i = 0; i < 500 && seen.empty(); ++i) {
    std::vector<lt::peer_info> peers;
    seeding.get_peer_info(peers);
    // A peer is listed before its handshake is read; its id is all zeros until then.
    if (!peers.empty() && !peers[0].pid.is_all_zeros()) {
      seen.assign(peers[0].pid.begin(), peers[0].pid.end());
    }
    if (seen.empty()) std::this_thread::sleep_for(10ms);
  }
  // If the wait ran out, the text is empty and the comparison simply fails.
  EXPECT_EQ(seen.substr(0, 8), "-QL20Bz-");
}

// Three pieces of 16384 bytes: a.dat is pieces 0 and 1, b.dat is piece 2. The steps build on each
// other, as the levels made by one call are what the next one reorders.
TEST_F(DownloaderTest, TheTorrentObjectsControlsReachTheSession) {
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(16384)
                                   .File("game/a.dat", Content(32768, 1))
                                   .File("game/b.dat", Content(16384, 2))
                                   .Build();
  // Files on disk (not the torrent's bytes), so that a re-check has something to check.
  WriteWhole(m_data.Path("game/a.dat"), Content(32768, 7));
  auto downloader = Start();
  Torrent* t = Add(*downloader, torrent, true);
  ASSERT_NE(t, nullptr);
  // The session's own handle, used to read back what the torrent object has set.
  const lt::torrent_handle handle = t->GetState().handle;

  t->Resume();
  ASSERT_TRUE(m_sink.events.WaitFor("resumed"));
  // The files on disk are checked first (libtorrent holds a pause back until its check ended).
  ASSERT_TRUE(m_sink.events.WaitFor("download started"));
  EXPECT_NE(t->QueryUiState(), 4);
  t->Pause();
  ASSERT_TRUE(m_sink.events.WaitFor("paused"));
  EXPECT_EQ(t->QueryUiState(), 4);

  // The order is download limit, upload limit, connections; three different values would show a
  // mix-up.
  t->SetLimits(1000, 2000, 7);
  EXPECT_EQ(handle.download_limit(), 1000);
  EXPECT_EQ(handle.upload_limit(), 2000);
  EXPECT_EQ(handle.max_connections(), 7);

  using P = lt::download_priority_t;
  // b.dat first, alone in bucket 0: a.dat's bucket is held back until it is whole.
  t->PutFilesFirst({"b.dat"});
  EXPECT_EQ(handle.get_piece_priorities(),
            (std::vector<P>{lt::dont_download, lt::dont_download, P{7}}));
  // Level 1 (a.dat, whole on disk) first: its bucket 0 is complete at once, and the worker
  // opens the next bucket with pieces (bucket 1 is empty), so every wanted piece is fetched.
  t->ReorderLevels({1});
  ASSERT_TRUE(m_sink.events.WaitFor("bucket 0"));
  EXPECT_EQ(handle.get_piece_priorities(), (std::vector<P>{P{7}, P{7}, P{7}}));
  EXPECT_TRUE(t->SetThresholds(0, 1));
  ASSERT_TRUE(m_sink.events.WaitFor("priority info"));
  {
    // The sink is filled from the downloader's thread, so its fields are read under its mutex. The
    // block gives the lock back before the next call that may lead to another report.
    std::lock_guard<std::mutex> lock(m_sink.mutex);
    EXPECT_EQ(m_sink.lastTotals.bytes[0], 32768u);  // level 0
    EXPECT_EQ(m_sink.lastTotals.bytes[1], 16384u);  // level 1
    // The storage takes a.dat, whole on disk, as present: without the full-check switch the
    // files are not hashed when the torrent is added.
    EXPECT_EQ(m_sink.lastTotals.bytes[3], 32768u);
    // One entry for each piece: the two of a.dat share a level, the one of b.dat has the next.
    EXPECT_EQ(m_sink.lastLevels.entries, (std::vector<int32_t>{1, 1, 2}));
  }

  // "No threshold" is the largest value: its bucket bound stays the largest value (no overflow).
  EXPECT_TRUE(t->SetThresholds(::Downloader::kNoThreshold, ::Downloader::kNoThreshold));

  // The first check of the files may already have left such an event, so the wait below is for one
  // more than now.
  const int checks = m_sink.events.Count("checking started");
  t->ForceRecheck();
  EXPECT_TRUE(m_sink.events.WaitFor("checking started", checks + 1));
}

// Covers the time between the session dropping a torrent and the downloader handling that removal.
// Without a worker this state lasts until the test pumps the alerts, so calls on the expired
// torrent can be tried at leisure.
TEST_F(DownloaderTest, ShutdownRemovesTheTorrentAndAnExpiredOneIsLeftAlone) {
  // This test pumps the alerts itself.
  std::unique_ptr<Downloader> downloader =
      StartWithoutWorker(&m_config, &m_notifications, LoopbackParams());
  ASSERT_NE(downloader, nullptr);
  Torrent* t = Add(*downloader, ThreeFiles(), true);
  ASSERT_NE(t, nullptr);
  const lt::torrent_handle handle = t->GetState().handle;
  downloader->Shutdown(t);
  // The session removes the torrent asynchronously; the handle turning invalid is the sign that it
  // is done.
  for (int i = 0; i < 500 && handle.is_valid(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(handle.is_valid());

  // The session dropped the torrent; the object stays until the removal is handled.
  downloader->Shutdown(t);
  t->Pause();
  t->Resume();
  t->ForceRecheck();
  t->SetLimits(1, 2, 3);
  t->PutFilesFirst({"a.dat"});
  // With the handle expired there is nothing to report on, and the state below comes from the last
  // stored status.
  EXPECT_FALSE(t->ReportPriorityInfo());
  EXPECT_EQ(t->QueryUiState(), t->GetStatus()->GetUiState());
  // An expired torrent is not the same as any torrent, not even itself.
  EXPECT_FALSE(t->IsSame(t));

  for (int i = 0; i < 500 && m_sink.events.Count("removed") == 0; ++i) {
    // Handling the removal alert is what tells the sink and drops the object, so t is not used
    // after this loop.
    downloader->PumpAlertsForTesting();
    std::this_thread::sleep_for(10ms);
  }
  // Shutdown was called twice, yet the removal is reported once.
  EXPECT_EQ(m_sink.events.Count("removed"), 1);
  EXPECT_TRUE(downloader->CoreForTesting().torrents.empty());
}

// One torrent is paused and one is running when the downloader goes. Unlike a removal through
// Shutdown, this gives the torrent sink no "removed" call; the notification sink still hears
// "stopped" once.
TEST_F(DownloaderTest, DestroyingTheDownloaderDestroysItsTorrentsWithoutTellingTheSinks) {
  {
    auto downloader = Start();
    ASSERT_NE(Add(*downloader, ThreeFiles(), true), nullptr);
    ASSERT_NE(Add(*downloader, TorrentBuilder().File("x.dat", Content(10, 1)).Build()), nullptr);
  }
  EXPECT_EQ(m_sink.events.Count("added"), 2);
  EXPECT_EQ(m_sink.events.Count("removed"), 0);
  EXPECT_EQ(m_notifications.events.Count("stopped"), 1);
}

TEST_F(DownloaderTest, DestructionWaitsABoundedTimeForATrackerThatDoesNotAnswer) {
  Vedev::Testing::TextServer tracker;
  // Requests to this path are received but get no answer, and the hold must be in place before the
  // torrent announces itself.
  tracker.Hold("/announce");
  const BuiltTorrent torrent =
      TorrentBuilder().File("x.dat", Content(100, 1)).Tracker(tracker.URL("/announce")).Build();
  auto downloader = Start();
  ASSERT_NE(Add(*downloader, torrent), nullptr);
  // Makes sure that a request is hanging at the tracker when the destruction begins.
  ASSERT_TRUE(tracker.WaitForRequests("/announce", 1));
  const auto start = std::chrono::steady_clock::now();
  // The destructor runs inside reset, so the clock covers the whole shutdown. The limit is the
  // tracker timeout plus 3 s of leeway.
  downloader.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(kStopTrackerTimeoutSeconds + 3));
}

TEST_F(DownloaderTest, ALibtorrentFailureToListenReachesTheNotificationSink) {
  SeedSession holder;  // holds a port
  DownloaderParams params = LoopbackParams();
  // A range of one port that is already taken leaves the session nothing else to try within it.
  params.firstPort = params.lastPort = holder.Port();
  auto downloader = Start(params);
  EXPECT_TRUE(m_notifications.events.WaitFor("error 2048"));
}

TEST_F(DownloaderTest, SessionSettingsReachLibtorrent) {
  auto downloader = Start();
  lt::session& session = *downloader->CoreForTesting().session;
  using Pack = lt::settings_pack;
  // Five different values show where each goes: 1000 and 3000 are the session's download and
  // upload rates, 2000 and 4000 those of libtorrent's class for local peers, and 50 the connection
  // limit.
  downloader->SetLimits(1000, 2000, 3000, 4000, 50);
  Pack pack = session.get_settings();
  EXPECT_EQ(pack.get_int(Pack::download_rate_limit), 1000);
  EXPECT_EQ(pack.get_int(Pack::upload_rate_limit), 3000);
  EXPECT_EQ(pack.get_int(Pack::connections_limit), 50);
  const lt::peer_class_info local = session.get_peer_class(lt::session::local_peer_class_id);
  EXPECT_EQ(local.download_limit, 2000);
  EXPECT_EQ(local.upload_limit, 4000);

  downloader->SetP2PEnabled(false);
  // get_settings returns a copy, so it has to be fetched again after each change.
  pack = session.get_settings();
  EXPECT_FALSE(pack.get_bool(Pack::enable_outgoing_tcp));
  EXPECT_FALSE(pack.get_bool(Pack::enable_incoming_utp));
  EXPECT_EQ(pack.get_int(Pack::download_rate_limit), 1000);  // the other settings stay
  downloader->SetP2PEnabled(true);
  EXPECT_TRUE(session.get_settings().get_bool(Pack::enable_outgoing_tcp));

  struct LimitConfig final : Config {
    void Fill(EngineSettings* settings) override {
      settings->pack.set_int(Pack::download_rate_limit, 777);
    }
  } config;
  downloader->ApplyConfig(&config);
  // Applying a config changes what it fills in. The fingerprint below is not set by this one and
  // must still be there.
  EXPECT_EQ(session.get_settings().get_int(Pack::download_rate_limit), 777);
  EXPECT_EQ(session.get_settings().get_str(Pack::peer_fingerprint), "-QL1234-");
}

// A full check of files already on disk: while it runs, the snapshots give the engine state
// of a check (the one a repair follows) with the check's progress rising.
TEST_F(DownloaderTest, AFullCheckReportsTheCheckingStateWithItsProgress) {
  class FullCheck final : public Config {
   public:
    void Fill(EngineSettings* settings) override {
      // Fill replaces the fixture's config here, so the transport has to be restricted again.
      SetTcpOnly(&settings->pack);
      settings->fullFileCheck = true;
    }
  } config;
  // Keeps the progress of the snapshots taken during the check and passes every status on to the
  // base class, so that the usual events are still recorded.
  class CheckSink final : public RecordingTorrentSink {
   public:
    void OnStatus(Torrent* torrent, TorrentStatus* status) override {
      if (status->GetEngineState() == kEngineStateChecking) {
        // OnStatus runs on the downloader's thread while the test reads the list. The lock ends
        // before the base class is called.
        std::lock_guard<std::mutex> lock(checkMutex);
        checking.push_back(status->GetProgress());
      }
      RecordingTorrentSink::OnStatus(torrent, status);
    }
    std::mutex checkMutex;
    std::vector<float> checking;  // guarded by checkMutex
  } sink;
  // Many small pieces, so that the check spans several of the downloader's passes.
  const BuiltTorrent torrent =
      TorrentBuilder().PieceLength(16384).File("game/a.dat", Content(16 << 20, 4)).Build();
  // The complete data goes straight into the download folder, so the torrent can finish through
  // the check alone, without a peer. 16 MiB in pieces of 16384 bytes make 1024 pieces to hash.
  torrent.WriteFiles(m_data.Path());
  DownloaderParams params = LoopbackParams();
  // A short tick gives several snapshots before the check is over.
  params.tickIntervalMs = 10;
  // Declared after config and sink and therefore destroyed before them, as it keeps using both.
  Downloader downloader(&config, &m_notifications, params);
  ASSERT_NE(downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                        m_data.Path().c_str(), nullptr, {}, 0, 0, false, false, 0),
            nullptr);
  ASSERT_TRUE(sink.events.WaitFor("finished", 1, std::chrono::minutes(2)));
  std::lock_guard<std::mutex> lock(sink.checkMutex);
  ASSERT_FALSE(sink.checking.empty());
  // Equal neighbours are allowed, as two ticks may see the same progress. The two checks below
  // rule out a list stuck at 1 or at 0.
  EXPECT_TRUE(std::is_sorted(sink.checking.begin(), sink.checking.end()));
  EXPECT_LT(sink.checking.front(), 1.0f);
  EXPECT_GT(sink.checking.back(), 0.0f);
  ExpectFilesDownloaded(torrent);
}

}  // namespace
}  // namespace Shared::BitTorrent
