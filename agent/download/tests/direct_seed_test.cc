// Direct web seeds through the downloader, against cpp-httplib servers on 127.0.0.1 that answer
// range requests as a test scripts them, and a proxy of the same kind.
#include "agent/download/internal/DirectSeeds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/Downloader.h"
#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/tests/DirectServer.h"
#include "agent/download/tests/PipeServer.h"
#include "agent/download/tests/ReportServers.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "core/Testing/WaitUntil.h"
#include "platform/ProxySettings.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;
using Quillmar::Platform::FakeProxySettings;
using Quillmar::Platform::ProxyEntry;
using Quillmar::Platform::ScopedProxySettingsForTesting;

class DirectSeedTest : public ::testing::Test {
 protected:
  std::unique_ptr<Downloader> Start() {
    return std::make_unique<Downloader>(&m_config, &m_notifications, LoopbackParams());
  }
  Torrent* Add(Downloader& downloader, const BuiltTorrent& torrent) {
    return downloader.AddTorrentBuffer(&m_sink, torrent.bytes.data(), torrent.bytes.size(),
                                       m_data.Path().c_str(), nullptr, {}, 0, 0, false, false, 0);
  }
  // Waits for a log line that holds `text`.
  static bool WaitForLine(const Recorder& lines, const std::string& text,
                          std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const std::string& line : lines.Events()) {
        if (line.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static std::vector<std::string> SeedUrls(Torrent* torrent) {
    return torrent->GetState().directSeeds->Urls();
  }

  TempFolder m_data;
  NoConfig m_config;
  RecordingNotificationSink m_notifications;
  RecordingTorrentSink m_sink;
};

constexpr int kPiece = 16384;

TEST_F(DirectSeedTest, AMultiFileTorrentComesFromItsServersWithoutItsAlignmentFiles) {
  DirectServer first;
  DirectServer second;
  const std::string padding(kPiece - 1000, '\0');
  const BuiltTorrent torrent =
      TorrentBuilder()
          .PieceLength(kPiece)
          .File("game/a b.dat", Content(3 * kPiece + 1000, 1))
          .File("game/pad", padding, {{"type", lt::entry("alignment")}})
          .File("game/c.dat", Content(5 * kPiece, 2))
          .TopKey("direct download", lt::entry(first.URL("/dl") + "|" + second.URL("/dl/")))
          .Build();
  for (DirectServer* server : {&first, &second}) {
    server->Serve("/dl/game/a b.dat", torrent.files[0].second);
    server->Serve("/dl/game/c.dat", torrent.files[2].second);
  }

  auto downloader = Start();
  Torrent* added = Add(*downloader, torrent);
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(ReadWhole(m_data.Path("game/a b.dat")), torrent.files[0].second);
  EXPECT_EQ(ReadWhole(m_data.Path("game/c.dat")), torrent.files[2].second);
  EXPECT_EQ(m_sink.events.CountStartingWith("hash failed"), 0);

  // Ranges in file offsets, escaped paths, and no request for the alignment file.
  std::vector<std::string> requests = first.Requests();
  const std::vector<std::string> more = second.Requests();
  requests.insert(requests.end(), more.begin(), more.end());
  ASSERT_FALSE(requests.empty());
  for (const std::string& request : requests) {
    EXPECT_TRUE(request.rfind("/dl/game/a%20b.dat bytes=", 0) == 0 ||
                request.rfind("/dl/game/c.dat bytes=", 0) == 0)
        << request;
  }
  // The ranges lie within each file (file offsets, not torrent offsets: c.dat begins at 4
  // pieces into the torrent).
  for (const std::string& request : requests) {
    long long first = -1;
    long long last = -1;
    ASSERT_EQ(std::sscanf(request.substr(request.find("bytes=")).c_str(), "bytes=%lld-%lld", &first,
                          &last),
              2);
    const bool a = request.find("a%20b.dat") != std::string::npos;
    EXPECT_LE(last, static_cast<long long>(torrent.files[a ? 0 : 2].second.size()) - 1) << request;
  }
  // What the servers sent is the torrent's direct download, in the status of the finish or a
  // later one (a finished torrent that changes no more gets no further status).
  const auto counted = [&] {
    return m_sink.Last().GetDirectDownloaded() >=
           static_cast<int64_t>(torrent.files[2].second.size());
  };
  for (int i = 0; i < 1000 && !counted(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const TorrentStatus last = m_sink.Last();
  EXPECT_GE(last.GetDirectDownloaded(), torrent.files[2].second.size());
  EXPECT_EQ(last.GetP2PDownloaded(), 0);
}

TEST_F(DirectSeedTest, ASingleFileTorrentGetsItsNameAfterASlashAndTorrentOffsets) {
  DirectServer server;
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("movie.dat", Content(3 * kPiece + 17, 4))
                                   .TopKey("direct download", lt::entry(server.URL("/files/")))
                                   .Build();
  server.Serve("/files/movie.dat", torrent.files[0].second);
  auto downloader = Start();
  ASSERT_NE(Add(*downloader, torrent), nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(ReadWhole(m_data.Path("movie.dat")), torrent.files[0].second);
  // One request for the whole (under 1 MiB) torrent, in torrent offsets: pieces handed over
  // and not yet written are not asked again.
  EXPECT_EQ(server.Requests(),
            std::vector<std::string>{"/files/movie.dat bytes=0-" +
                                     std::to_string(3 * kPiece + 16)});
}

// The tracker hears what the direct server sent: nothing at the start, the whole torrent once it
// is finished, and the same in the "stopped" announce.
TEST_F(DirectSeedTest, TheTrackerHearsTheBytesTheDirectServersSent) {
  DirectServer server;
  TrackerServer tracker;
  tracker.Answer(200, "d8:intervali1800e5:peerslee");
  const std::string data = Content(3 * kPiece + 17, 9);
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("movie.dat", data)
                                   .Tracker(tracker.URL())
                                   .TopKey("direct download", lt::entry(server.URL("/files/")))
                                   .Build();
  server.Serve("/files/movie.dat", data);
  auto downloader = Start();
  Torrent* added = Add(*downloader, torrent);
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  const std::string whole = "direct=" + std::to_string(data.size()) + "&stats=xl,0,ls,0,le,0&";
  const auto announced = [&tracker](const std::string& text, const char* event) {
    for (const std::string& query : tracker.Queries()) {
      if (query.find(text) != std::string::npos && query.find(event) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  for (int i = 0; i < 1000 && !announced(whole, ""); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(announced(whole, "")) << ::testing::PrintToString(tracker.Queries());
  // The first announce, "started", went out before any byte came; our parameters stand between
  // libtorrent's "no_peer_id" and "supportcrypto" as in libtorrent's own announces.
  const std::string first = tracker.Queries().front();
  EXPECT_NE(first.find("&event=started&"), std::string::npos) << first;
  EXPECT_NE(first.find("&no_peer_id=1&direct=0&stats=xl,0,ls,0,le,0&supportcrypto=1"),
            std::string::npos)
      << first;
  downloader->Shutdown(added);
  for (int i = 0; i < 1000 && !announced(whole, "event=stopped"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(announced(whole, "event=stopped")) << ::testing::PrintToString(tracker.Queries());
}

TEST_F(DirectSeedTest, AFolderHoldingOneFileIsAMultiFileTorrentAskedByTheFilesPath) {
  DirectServer server;
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("Patch/patch.KVX", Content(2 * kPiece + 5, 6))
                                   .TopKey("direct download", lt::entry(server.URL("/files/")))
                                   .Build();
  server.Serve("/files/Patch/patch.KVX", torrent.files[0].second);
  auto downloader = Start();
  ASSERT_NE(Add(*downloader, torrent), nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(ReadWhole(m_data.Path("Patch/patch.KVX")), torrent.files[0].second);
  // The file's path below the server, in file offsets; never the folder's URL.
  EXPECT_EQ(server.Requests(),
            std::vector<std::string>{"/files/Patch/patch.KVX bytes=0-" +
                                     std::to_string(2 * kPiece + 4)});
}

// One answer of nginx's access log (the maker's format): the connection, the range and the
// status.
struct Served {
  std::string connection;
  std::string target;  // "/dl/game/a.dat bytes=0-1048575"
  int status = 0;
};

std::vector<Served> ServedBy(const Maker::LoopbackMaker& maker) {
  std::vector<Served> served;
  std::istringstream log(ReadWhole(maker.AccessLog()));
  for (std::string line; std::getline(log, line);) {
    const auto field = [&line](const std::string& name) {
      const size_t at = line.rfind(" " + name + "=");
      if (at == std::string::npos) return std::string();
      const size_t start = at + name.size() + 2;
      return line.substr(start, line.find(' ', start) - start);
    };
    Served entry;
    entry.connection = field("c");
    const size_t get = line.find("\"GET ");
    const size_t path = get + 5;
    entry.target = line.substr(path, line.find(' ', path) - path) + " " + field("r");
    entry.status = std::atoi(line.c_str() + line.find("\" ", path) + 2);
    served.push_back(std::move(entry));
  }
  return served;
}

// A seed asks its ranges on one kept-alive connection; a server that ends its connections
// after a few answers gets the ranges it did not answer again on a new one.
TEST_F(DirectSeedTest, ASeedSendsItsRangesAheadOnOneKeptAliveConnection) {
  const struct {
    const char* name;
    uint32_t answersPerConnection;  // 0: nginx's own
  } cases[] = {{"kept alive", 0}, {"three answers a connection", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Maker::MakerSettings settings;
    settings.dataBytes = 64u << 10;
    settings.tracker = false;
    settings.keepaliveRequests = c.answersPerConnection;
    Maker::Testing::TestMaker maker(settings);
    ASSERT_MAKER_STARTED(maker);
    // 8 MiB: eight runs of 1 MiB, one of them split in two where the files meet.
    constexpr int kBig = 1 << 18;
    const BuiltTorrent torrent =
        TorrentBuilder()
            .PieceLength(kBig)
            .File("game/a.dat", Content(4 * 1024 * 1024 + kBig / 2, 3))
            .File("game/b.dat", Content(4 * 1024 * 1024 - kBig / 2, 4))
            .TopKey("direct download", lt::entry(maker->WebUrl("/dl/")))
            .Build();
    const std::string www = maker->Settings().root + "/www/dl/";
    WriteWhole(www + "game/a.dat", torrent.files[0].second);
    WriteWhole(www + "game/b.dat", torrent.files[1].second);
    TempFolder data;
    RecordingTorrentSink sink;
    RecordingNotificationSink notifications;
    auto downloader = std::make_unique<Downloader>(&m_config, &notifications, LoopbackParams());
    ASSERT_NE(downloader->AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                           data.Path().c_str(), nullptr, {}, 0, 0, false, false, 0),
              nullptr);
    ASSERT_TRUE(sink.events.WaitFor("finished", 1, 20s));
    EXPECT_EQ(ReadWhole(data.Path("game/a.dat")), torrent.files[0].second);
    EXPECT_EQ(ReadWhole(data.Path("game/b.dat")), torrent.files[1].second);
    EXPECT_EQ(sink.events.CountStartingWith("hash failed"), 0);
    downloader.reset();

    // Every range answered; twice only where the first connection ended with requests sent
    // ahead unanswered (a server that closes with requests unread resets the connection, and
    // the reset destroys the answers not sent yet). From then on a connection carries no more
    // requests than the server answers on one.
    const std::vector<Served> served = ServedBy(maker.Get());
    std::set<std::string> connections;
    std::map<std::string, std::string> firstAnswer;  // range: connection
    std::set<std::string> lost;  // the connections whose answers were asked again
    for (const Served& entry : served) {
      if (entry.target.rfind("/dl/", 0) != 0) continue;
      EXPECT_EQ(entry.status, 206) << entry.target;
      const auto [first, fresh] = firstAnswer.emplace(entry.target, entry.connection);
      if (!fresh) lost.insert(first->second);
      connections.insert(entry.connection);
    }
    std::set<std::string> ranges;
    for (const auto& [range, connection] : firstAnswer) ranges.insert(range);
    EXPECT_EQ(ranges.size(), 9u) << ReadWhole(maker->AccessLog());
    if (c.answersPerConnection == 0) {
      EXPECT_EQ(connections.size(), 1u);
      EXPECT_TRUE(lost.empty());
    } else {
      EXPECT_LE(lost.size(), 1u) << ReadWhole(maker->AccessLog());
      EXPECT_LE(connections.size(), 6u) << ReadWhole(maker->AccessLog());
    }
  }
}

// Failed ranges are asked again after a second, not libtorrent's half minute.
class QuickRetryConfig final : public Config {
 public:
  void Fill(EngineSettings* settings) override {
    SetTcpOnly(&settings->pack);
    settings->pack.set_int(lt::settings_pack::urlseed_wait_retry, 1);
  }
};

// Answers that break in the pipe: the file still comes whole from the seed (or the seed ends),
// what a broken answer carried never reaches a piece, and the ranges left unanswered are asked
// again on a new connection.
TEST_F(DirectSeedTest, ABrokenAnswerInThePipeLosesNothingAndWritesNothingWrong) {
  using Fault = PipeServer::Fault;
  const struct {
    const char* name;
    Fault fault;  // of the answer to the second request, the first one sent ahead
    bool forget;  // the server forgets requests sent ahead
    size_t connections;
    int answeredAhead;   // a request sent ahead was answered: 1 yes, 0 no, -1 either
    const char* line;    // "": none
  } cases[] = {
      {"kept alive", Fault::kNone, false, 1, 1, ""},
      {"answered in chunks", Fault::kChunked, false, 1, 1, ""},
      // A close the server did not announce: one request on the next connection, then two.
      {"closed where an answer would begin", Fault::kCloseBefore, false, 3, -1, ""},
      {"cut in the middle of an answer", Fault::kCutBody, false, 3, -1, ""},
      // From then on two requests a connection, the second after the first one's answer.
      {"closed after an answer that said so", Fault::kConnectionClose, false, 2, -1, ""},
      {"a body short of the range", Fault::kShortBody, false, 2, 1, "): short answer"},
      {"a Content-Range past the one asked for", Fault::kWrongRange, false, 2, 1,
       "): HTTP error"},
      {"requests sent ahead forgotten", Fault::kNone, true, 2, -1, ""},
      {"the whole file for a range", Fault::kWhole, false, 1, 0,
       "): Server did not honor range request."},
  };
  constexpr int kBig = 1 << 18;
  // Four runs of 1 MiB: the first asked alone, the other three sent ahead of its answer.
  const std::string content = Content(4 * 1024 * 1024 - 1000, 12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeServer server;
    server.Serve("/files/movie.dat", content);
    server.Break(2, c.fault);
    if (c.forget) server.ForgetRequestsSentAhead();
    const BuiltTorrent seeded = TorrentBuilder()
                                    .PieceLength(kBig)
                                    .File("movie.dat", content)
                                    .TopKey("direct download", lt::entry(server.URL("/files/")))
                                    .Build();
    TempFolder data;
    RecordingTorrentSink sink;
    RecordingNotificationSink notifications;
    QuickRetryConfig config;
    DownloaderParams params = LoopbackParams();
    params.directSeeds.pipelineStallWait = 300ms;
    auto downloader = std::make_unique<Downloader>(&config, &notifications, params);
    Torrent* added = downloader->AddTorrentBuffer(&sink, seeded.bytes.data(), seeded.bytes.size(),
                                                  data.Path().c_str(), nullptr, {}, 0, 0, false,
                                                  false, 0);
    ASSERT_NE(added, nullptr);
    const bool ends = c.fault == Fault::kWhole;
    if (ends) {
      ASSERT_TRUE(WaitForLine(notifications.lines, c.line));
      EXPECT_TRUE(Quillmar::Testing::WaitUntil([&] { return SeedUrls(added).empty(); }, 5s,
                                               nullptr, 10ms));
      EXPECT_TRUE(sink.events.WaitFor("piece 3"));  // what the first answer gave
    } else {
      ASSERT_TRUE(sink.events.WaitFor("finished", 1, 20s));
      EXPECT_EQ(ReadWhole(data.Path("movie.dat")), content);
      if (*c.line != '\0') {
        EXPECT_TRUE(WaitForLine(notifications.lines, c.line, 1s));
      }
    }
    EXPECT_EQ(sink.events.CountStartingWith("hash failed"), 0);
    downloader.reset();

    // Requests went ahead of the answers where the server took them; every range was asked.
    const std::vector<PipeServer::Request> requests = server.Requests();
    std::set<int> connections;
    std::set<std::string> ranges;
    size_t sentAhead = 0;
    for (const PipeServer::Request& request : requests) {
      connections.insert(request.connection);
      ranges.insert(request.target);
      sentAhead += request.sentAhead;
    }
    EXPECT_EQ(connections.size(), c.connections) << ::testing::PrintToString(ranges);
    if (c.answeredAhead >= 0) {
      EXPECT_EQ(sentAhead > 0, c.answeredAhead == 1);
    }
    if (!ends) {
      EXPECT_EQ(ranges.size(), 4u) << ::testing::PrintToString(ranges);
    }
  }
}

TEST_F(DirectSeedTest, AnswersThatCarryNoDataEndOrHoldTheSeed) {
  struct Case {
    const char* name;
    DirectServer::Kind kind;
    const char* location;  // "-": none
    const char* line;
    bool ended;
  };
  const Case cases[] = {
      {"a whole file for a range", DirectServer::Kind::kWhole, "", "Server did not honor range request.",
       true},
      {"a range that runs backwards", DirectServer::Kind::kBackwardsRange, "",
       "Server returned invalid range values.", true},
      {"a redirect without a location", DirectServer::Kind::kRedirect, "", "missing location header",
       true},
      {"a redirect that loses the file's path", DirectServer::Kind::kRedirect,
       "http://127.0.0.1:1/elsewhere", "invalid redirection", true},
      {"unavailable for a while", DirectServer::Kind::kUnavailable, "", "): 503 Service Unavailable",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder data;
    RecordingTorrentSink sink;
    RecordingNotificationSink notifications;
    DirectServer server;
    server.Answer(c.kind, c.location);
    const BuiltTorrent torrent = TorrentBuilder()
                                     .PieceLength(kPiece)
                                     .File("game/a.dat", Content(2 * kPiece, 5))
                                     .File("game/b.dat", Content(kPiece, 6))
                                     .TopKey("direct download", lt::entry(server.URL("/dl/")))
                                     .Build();
    server.Serve("/dl/game/a.dat", torrent.files[0].second);
    auto downloader = std::make_unique<Downloader>(&m_config, &notifications, LoopbackParams());
    Torrent* added = downloader->AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                                  data.Path().c_str(), nullptr, {}, 0, 0, false,
                                                  false, 0);
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(WaitForLine(notifications.lines, c.line));
    ASSERT_TRUE(WaitForLine(notifications.lines,
                            "Http request error occurred (" + server.URL("/dl/game/a.dat") + "): "));
    // An ended seed is never asked again; a held one stays.
    EXPECT_EQ(SeedUrls(added).empty(), c.ended);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(DirectSeedTest, ARedirectMovesTheSeedToItsLocation) {
  DirectServer moved;
  DirectServer target;
  moved.Answer(DirectServer::Kind::kRedirect, target.URL("/new/game/a.dat"));
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("game/a.dat", Content(2 * kPiece, 7))
                                   .File("game/b.dat", Content(100, 8))
                                   .TopKey("direct download", lt::entry(moved.URL("/old/")))
                                   .Build();
  target.Serve("/new/game/a.dat", torrent.files[0].second);
  target.Serve("/new/game/b.dat", torrent.files[1].second);
  auto downloader = Start();
  Torrent* added = Add(*downloader, torrent);
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(ReadWhole(m_data.Path("game/a.dat")), torrent.files[0].second);
  EXPECT_EQ(SeedUrls(added), std::vector<std::string>{target.URL("/new/")});
  EXPECT_EQ(moved.Requests().size(), 1u);
}

TEST_F(DirectSeedTest, APieceThatFailsItsHashIsNotAskedOfItsSeedAgain) {
  DirectServer server;
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("game/a.dat", Content(4 * kPiece, 9))
                                   .File("game/b.dat", Content(10, 1))
                                   .TopKey("direct download", lt::entry(server.URL("/dl/")))
                                   .Build();
  server.Serve("/dl/game/a.dat", torrent.files[0].second);
  server.Serve("/dl/game/b.dat", torrent.files[1].second);
  server.Damage("/dl/game/a.dat", kPiece + 5);
  auto downloader = Start();
  Torrent* added = Add(*downloader, torrent);
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("hash failed 1"));
  // The rest arrives; piece 1 is left to others.
  for (const int piece : {0, 2, 3, 4}) {
    ASSERT_TRUE(m_sink.events.WaitFor("piece " + std::to_string(piece))) << piece;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto asksForPieceOne = [](const std::string& request) {
    return request.find("a.dat bytes=0-") != std::string::npos ||
           request.find("a.dat bytes=" + std::to_string(kPiece) + "-") != std::string::npos;
  };
  const std::vector<std::string> requests = server.Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), asksForPieceOne), 1);
  EXPECT_EQ(m_sink.events.Count("hash failed 1"), 1);
  // The statistics report's figures of the connection show the exclusion.
  const std::vector<DirectSeeds::Figures> figures =
      added->GetState().directSeeds->ConnectionFigures();
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(figures[0].host, "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(figures[0].exclusions, 1);
  EXPECT_EQ(figures[0].total, static_cast<int64_t>(4 * kPiece + 10));

  // A BitTorrent peer still gives it.
  TempFolder seedFolder;
  torrent.WriteFiles(seedFolder.Path());
  SeedSession seed;
  seed.Seed(torrent, seedFolder.Path());
  added->ConnectPeer("127.0.0.1", seed.Port());
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(ReadWhole(m_data.Path("game/a.dat")), torrent.files[0].second);
}

TEST_F(DirectSeedTest, TheSeedTakesTheProxyTheSystemNamesForItsUrl) {
  // The seed's own host does not exist: only the proxy can answer.
  const std::string url = "http://origin.invalid/dl/";
  DirectServer proxy;
  FakeProxySettings settings;
  ProxyEntry entry;
  entry.type = ProxyEntry::Type::kHttp;
  entry.host = "127.0.0.1";
  entry.port = proxy.Port();
  settings.entries[url] = {entry};
  ScopedProxySettingsForTesting installed(&settings);

  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("game/a.dat", Content(kPiece + 3, 2))
                                   .File("game/b.dat", Content(7, 3))
                                   .TopKey("direct download", lt::entry(url))
                                   .Build();
  proxy.Serve("/dl/game/a.dat", torrent.files[0].second);
  proxy.Serve("/dl/game/b.dat", torrent.files[1].second);
  auto downloader = Start();
  ASSERT_NE(Add(*downloader, torrent), nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(ReadWhole(m_data.Path("game/a.dat")), torrent.files[0].second);
  const std::vector<std::string> requests = proxy.Requests();
  ASSERT_FALSE(requests.empty());
  // Through the proxy the request line carries the whole URL.
  for (const std::string& request : requests) {
    EXPECT_EQ(request.rfind("http://origin.invalid/dl/game/", 0), 0u) << request;
  }
}

// Sets an environment variable for the scope (unset when `value` is null), then puts it back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (m_old) {
      setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Whether libproxy has a module that runs auto-configuration scripts ("pacrunner_*").
bool HasProxyScriptRunner() {
  for (const char* root : {"/usr/lib/x86_64-linux-gnu/libproxy", "/usr/lib/libproxy"}) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().filename().string().rfind("pacrunner_", 0) == 0) return true;
    }
  }
  return false;
}

TEST_F(DirectSeedTest, AWebSeedGoesThroughTheProxyAnAutoConfigurationScriptNamesForIt) {
  if (!HasProxyScriptRunner()) {
    GTEST_SKIP() << "libproxy's script runner (libproxy1-plugin-webkit) is not installed";
  }
  DirectServer proxy;
  TempFolder scripts;
  // The seed's own host does not exist: only the proxy the script names can answer. Any other
  // host goes direct.
  const std::string script = scripts.Path("proxy.pac");
  WriteWhole(script,
             "function FindProxyForURL(url, host) {\n"
             "  if (host == \"origin.invalid\") return \"PROXY 127.0.0.1:" +
                 std::to_string(proxy.Port()) +
                 "\";\n"
                 "  return \"DIRECT\";\n"
                 "}\n");
  // The system's own settings (libproxy), with the script named as this process's proxy.
  const ScopedVariable pac("http_proxy", ("pac+file://" + script).c_str());
  const ScopedVariable none("no_proxy", nullptr);
  const ScopedVariable noneUpper("NO_PROXY", nullptr);

  // A web seed of the torrent's own list (libtorrent's kind), not a direct download server.
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("game/a.dat", Content(3 * kPiece + 5, 4))
                                   .File("game/b.dat", Content(11, 5))
                                   .WebSeed("http://origin.invalid/dl/")
                                   .Build();
  proxy.Serve("/dl/game/a.dat", torrent.files[0].second);
  proxy.Serve("/dl/game/b.dat", torrent.files[1].second);
  auto downloader = Start();
  ASSERT_NE(Add(*downloader, torrent), nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  EXPECT_EQ(ReadWhole(m_data.Path("game/a.dat")), torrent.files[0].second);
  EXPECT_EQ(ReadWhole(m_data.Path("game/b.dat")), torrent.files[1].second);
  const std::vector<std::string> requests = proxy.Requests();
  ASSERT_FALSE(requests.empty());
  for (const std::string& request : requests) {
    EXPECT_EQ(request.rfind("http://origin.invalid/dl/game/", 0), 0u) << request;
  }
}

}  // namespace
}  // namespace Shared::BitTorrent
