// Our own HTTP announces of the torrents with direct servers: the announce URL, the reading of a
// reply and the plan it makes of the direct servers, then the running downloader against the
// maker's tracker and the direct servers of these tests, all on 127.0.0.1.
#include "agent/download/internal/TrackerAnnouncer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/Downloader.h"
#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/tests/DirectServer.h"
#include "agent/download/tests/ReportServers.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "core/System/Net/testing/RefusingPort.h"
#include "core/Testing/WaitUntil.h"
#include "tools/maker/DemoTorrent.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;
using namespace std::chrono_literals;

// The URL's query parameter `name` ("" when missing).
std::string Parameter(const std::string& url, const std::string& name) {
  // With the "=" in the key, and compared just behind a "?" or "&", a name matches as a whole:
  // "key" is not found inside "monkey=1" or "keys=1".
  const std::string key = name + "=";
  size_t at = url.find('?');
  while (at != std::string::npos) {
    ++at;
    if (url.compare(at, key.size(), key) == 0) {
      const size_t end = url.find('&', at);
      // The value runs to the next "&" or to the end of the URL. In "?a=1&event=stopped&x=2" the
      // name starts at 5 and the next "&" is at 18, so the value has 18 - 5 - 6 = 7 characters.
      // Percent escapes are returned as they stand.
      return url.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
    }
    // Moves on to the next parameter; without another "&" this gives npos, which ends the loop.
    at = url.find('&', at);
  }
  return {};
}

TEST(AnnounceUrlTest, OurParametersStandBetweenNoPeerIdAndSupportCrypto) {
  AnnounceRequest request;
  // The hash is the letter A followed by the bytes 1 to 19. The letter has to appear as itself and
  // the others as escapes, up to %13 for 19.
  for (uint8_t i = 0; i < 20; ++i) request.infoHash[i] = static_cast<char>(i == 0 ? 'A' : i);
  // Twenty characters with the marks that need no escape (- . _ ~) and an "&", which has to become
  // %26 or it would end the parameter early.
  request.peerId = "-QL1234-ab~c.d_e-f&g";
  request.port = 6881;
  // Written as eight upper-case hex digits, so 0xBEEF is padded to 0000BEEF.
  request.key = 0xBEEF;
  request.numwant = 50;
  request.counts = {10, 20, 30, 4, 1048576, true, 0, 0};
  // Without statistics the direct count is sent as 0 even when it is 77 or 1048576, while the
  // number after "xl" follows the report flag alone. The event kNone leaves the event parameter
  // out altogether.
  const struct {
    const char* name;
    AnnounceEvent event;
    bool sendStats;
    int64_t direct;
    bool report;
    std::string tail;
  } cases[] = {
      {"the counts as they are", AnnounceEvent::kStarted, true, 1048576, true,
       "&event=started&numwant=50&compact=1&no_peer_id=1&direct=1048576&stats=xl,1,ls,0,le,0"
       "&supportcrypto=1"},
      {"no statistics sent, no report", AnnounceEvent::kNone, false, 1048576, false,
       "&numwant=50&compact=1&no_peer_id=1&direct=0&stats=xl,0,ls,0,le,0&supportcrypto=1"},
      {"the report's flag goes without statistics", AnnounceEvent::kCompleted, false, 77, true,
       "&event=completed&numwant=50&compact=1&no_peer_id=1&direct=0&stats=xl,1,ls,0,le,0"
       "&supportcrypto=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request.event = c.event;
    request.sendStats = c.sendStats;
    request.counts.direct = c.direct;
    request.counts.reportActive = c.report;
    const std::string url = AnnounceUrl("http://127.0.0.1:1/announce", request);
    // rfind with position 0 tests whether the URL starts with this text; the tail is compared
    // separately because it differs from case to case.
    EXPECT_EQ(url.rfind("http://127.0.0.1:1/announce?info_hash=A%01%02%03%04%05%06%07%08%09%0A"
                        "%0B%0C%0D%0E%0F%10%11%12%13&peer_id=-QL1234-ab~c.d_e-f%26g&port=6881"
                        "&uploaded=10&downloaded=20&left=30&corrupt=4&key=0000BEEF",
                        0),
              0u)
        << url;
    // The min keeps the start position from wrapping around when the URL is shorter than the
    // expected tail; the comparison then fails normally instead of substr throwing.
    EXPECT_EQ(url.substr(url.size() - std::min(url.size(), c.tail.size())), c.tail) << url;
  }
  // A tracker URL with a query of its own keeps it.
  request.event = AnnounceEvent::kNone;
  // The URL already has a "?", so our first parameter has to be joined with "&".
  EXPECT_EQ(AnnounceUrl("http://t/a?passkey=1", request).rfind("http://t/a?passkey=1&info_hash=", 0),
            0u);
}

TEST(TrackerReplyTest, ReadsPeersAddressesAndTheDirectDictionary) {
  // A compact peer is four address bytes and a big-endian port: 0x1ae1 is 6881 and 0x0050 is 80.
  // The lengths are passed because the literals contain zero bytes, at which a plain C string
  // would end.
  const std::string v4 = std::string("\x7f\x00\x00\x01\x1a\xe1", 6) +
                         std::string("\x0a\x00\x00\x02\x00\x50", 6);
  // Eighteen bytes for an IPv6 peer: fifteen zeros and a 1 are ::1, and 0x1f90 is port 8080.
  const std::string v6 = std::string(15, '\0') + "\x01" + std::string("\x1f\x90", 2);
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> peers;  // "address port"
    // The four raw bytes of "external ip" win over the text in "ip"; with another length the text
    // is used. An unusable address leaves this unset, which is not the same as an empty string.
    std::optional<std::string> external;
    std::vector<std::string> urls;
    // Tells a reply without "url" from one with an empty "url". Both have no URLs in the list, but
    // the first brings the torrent's own servers back, as the plan test below shows.
    bool hasUrls;
    // The number is narrowed to 32 bits with its sign: 4294967291 is 2^32 - 5 and becomes -5. A
    // reply that sends none gives 0.
    int32_t threshold;
  } cases[] = {
      {"compact IPv4 and IPv6 peers", "d8:intervali60e5:peers12:" + v4 + "6:peers618:" + v6 + "e",
       {"127.0.0.1 6881", "10.0.0.2 80", "::1 8080"}, std::nullopt, {}, false, 0},
      {"the dictionary form, a bad entry skipped",
       "d5:peersld2:ip9:127.0.0.14:porti7000eed2:ip5:wrong4:porti1eed2:ip3:::14:porti9eeee",
       {"127.0.0.1 7000", "::1 9"}, std::nullopt, {}, false, 0},
      {"external ip of 4 bytes before ip", "d11:external ip4:\x0a\x01\x02\x03" "2:ip7:1.1.1.1e",
       {}, "10.1.2.3", {}, false, 0},
      {"external ip of a wrong length: ip as text", "d11:external ip3:abc2:ip11:2001:db8::5e",
       {}, "2001:db8::5", {}, false, 0},
      {"an ip that is no address", "d2:ip4:nonee", {}, std::nullopt, {}, false, 0},
      {"two URLs joined by ||, leading and trailing bars dropped",
       "d6:directd9:thresholdi5000e3:url25:|http://a/x||http://b/ y|ee", {}, std::nullopt,
       {"http://a/x", "http://b/%20y"}, true, 5000},
      {"a threshold beyond 32 bits keeps its low 32", "d6:directd9:thresholdi4294967291eee", {},
       std::nullopt, {}, false, -5},
      {"an empty url is a list of none", "d6:directd3:url0:ee", {}, std::nullopt, {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reply for each case, so that no field can be left over from the case before.
    TrackerReply reply;
    std::string error;
    ASSERT_TRUE(ParseTrackerReply(c.body, &reply, &error)) << error;
    std::vector<std::string> peers;
    for (const ReplyPeer& peer : reply.peers) {
      peers.push_back(peer.address + " " + std::to_string(peer.port));
    }
    EXPECT_EQ(peers, c.peers);
    EXPECT_EQ(reply.externalAddress, c.external);
    EXPECT_EQ(reply.direct.urls, c.urls);
    EXPECT_EQ(reply.direct.hasUrls, c.hasUrls);
    EXPECT_EQ(reply.direct.threshold, c.threshold);
  }
  TrackerReply reply;
  std::string error;
  // A refusal by the tracker is still a well-formed reply: parsing succeeds and the reason is in
  // the reply. The missing "interval" falls back to 1800 seconds, "min interval" is taken as sent.
  ASSERT_TRUE(ParseTrackerReply("d14:failure reason3:no!12:min intervali90ee", &reply, &error));
  EXPECT_EQ(reply.failureReason, "no!");
  EXPECT_EQ(reply.interval, 1800);
  EXPECT_EQ(reply.minInterval, 90);
  // Nothing at all, a number instead of a dictionary, a dictionary cut off in the middle, and a
  // web page: each has to fail with a message.
  for (const char* bad : {"", "i5e", "d8:interval", "<html>"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseTrackerReply(bad, &reply, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(DirectPlanTest, TheReplyOrTheTorrentsOwnListDecidesTheServers) {
  DirectReply none;
  DirectReply oneOther;
  oneOther.hasUrls = true;
  oneOther.urls = {"http://c/"};
  DirectReply both;
  both.hasUrls = true;
  both.urls = {"http://a/", "http://b/"};
  const struct {
    const char* name;
    std::vector<std::string> live;
    DirectReply reply;
    std::vector<std::string> add, drop, keep;
    size_t reported;
  } cases[] = {
      {"no url: a server dropped earlier comes back, one not in the list goes",
       {"http://b/", "http://x/"}, none, {"http://a/"}, {"http://x/"}, {"http://b/"}, 3},
      {"one URL while the torrent had two others: all three reported",
       {"http://a/", "http://b/"}, oneOther, {"http://c/"}, {"http://a/", "http://b/"}, {}, 3},
      {"a server already there stays and takes the limit", {"http://a/"}, both, {"http://b/"},
       {}, {"http://a/"}, 2},
  };
  // A fixed seed makes the plan's random choices the same in each run.
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectPlan plan = PlanDirectSeeds(c.live, c.reply, {"http://a/", "http://b/"}, &random);
    // Just the drop list needs sorting: it can hold two servers here, while add and keep have one
    // at most.
    std::sort(plan.drop.begin(), plan.drop.end());
    EXPECT_EQ(plan.add, c.add);
    EXPECT_EQ(plan.drop, c.drop);
    EXPECT_EQ(plan.keep, c.keep);
    // The servers to report are the added, the dropped and the kept ones together: 1 + 1 + 1 = 3
    // in the first case, 1 + 2 + 0 = 3 in the second, 1 + 0 + 1 = 2 in the third.
    EXPECT_EQ(plan.reported.size(), c.reported);
  }
  // The seed count is the length of the URL list, and a ", " follows each URL, the last one too.
  EXPECT_EQ(TrackerReplyMessage("game", "http://t/announce", 2, 5, {"http://a/", "http://b/"}),
            "game (http://t/announce) received peers: 2 -- threshold: 5 seed count: 2 "
            "http://a/, http://b/, ");
  const std::string longName(500, 'n');
  // The part before the URLs is cut to 399 characters. A name of 500 pushes the tracker and the
  // numbers out entirely, but the URLs are still appended behind the cut.
  EXPECT_EQ(TrackerReplyMessage(longName, "t", 0, 0, {"u"}), longName.substr(0, 399) + "u, ");
}

TEST(DirectPlanTest, AThresholdBecomesAConnectionLimit) {
  // 0 and negative thresholds give 0, which the downloader takes as no new limit. From 1 to 9 the
  // limit is raised to 10; from 10 on it is the threshold itself.
  const struct {
    int32_t threshold;
    int64_t limit;
  } cases[] = {{-5, 0}, {0, 0}, {1, 10}, {5, 10}, {9, 10}, {10, 10}, {250000, 250000}};
  for (const auto& c : cases) EXPECT_EQ(ConnectionLimitOf(c.threshold), c.limit) << c.threshold;
}

constexpr int kPiece = 16384;

class OwnAnnounceTest : public ::testing::Test {
 protected:
  DownloaderParams Params() {
    DownloaderParams params = LoopbackParams();
    // Without a floor, the one-second interval some of these tests let the tracker send is not
    // stretched.
    params.announcer.intervalFloor = 0ms;
    // Failed announces are repeated after 50 to 200 milliseconds, so a test can wait for several
    // attempts.
    params.announcer.retryFirst = 50ms;
    params.announcer.retryLast = 200ms;
    params.announcer.requestTimeoutMs = 5000;
    params.directSeeds.retryWait = 100ms;
    return params;
  }
  Torrent* Add(Downloader& downloader, const std::string& bytes) {
    return downloader.AddTorrentBuffer(&m_sink, bytes.data(), bytes.size(), m_data.Path().c_str(),
                                       nullptr, {}, 0, 0, false, false, 0);
  }
  // Looks again every 10 milliseconds and gives false once the limit has passed, so the caller's
  // check fails with its own message. The trackers and the downloader work on other threads, hence
  // the polling.
  static bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return Quillmar::Testing::WaitUntil(done, limit, nullptr, 10ms);
  }
  // Sorted, so the tests can compare the set of servers without depending on the order they are
  // kept in.
  static std::vector<std::string> SeedUrls(Torrent* torrent) {
    std::vector<std::string> urls = torrent->GetState().directSeeds->Urls();
    std::sort(urls.begin(), urls.end());
    return urls;
  }

  // The tests create their Downloader as a local variable, so it is gone before the sinks and the
  // folder here are destroyed.
  TempFolder m_data;
  NoConfig m_config;
  RecordingNotificationSink m_notifications;
  RecordingTorrentSink m_sink;
};

// The maker's demo torrent (its direct server and its tracker) downloaded: the tracker hears
// "started" before any byte, then "completed" and "stopped" with every byte the direct server
// delivered; libtorrent announced nothing of its own.
TEST_F(OwnAnnounceTest, TheMakersTrackerHearsWhatTheDirectServerDelivered) {
  Maker::MakerSettings settings;
  settings.dataBytes = 256u << 10;
  Maker::Testing::TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  const std::string torrentPath = maker->DataSet().VersionFolder() + "/tome.torrent";
  const std::string hash = Maker::TorrentInfoHash(torrentPath);
  // The direct server is the single source of this file, so the size on the maker's disk is also
  // the number of direct bytes the tracker has to hear.
  const int64_t size = static_cast<int64_t>(
      std::filesystem::file_size(maker->DataSet().TomePath()));
  Downloader downloader(&m_config, &m_notifications, Params());
  Torrent* t = downloader.AddTorrentFile(&m_sink, torrentPath.c_str(), m_data.Path().c_str(),
                                         nullptr, {}, 0, 0, false, false, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 30s));
  const std::string whole = hash + " direct=" + std::to_string(size) + " stats=xl,0,ls,0,le,0";
  const auto heard = [&](const std::string& report, const std::string& event) {
    const std::vector<std::string> reports = maker->AnnounceReports();
    const std::vector<std::string> events = maker->AnnounceEvents();
    // The two lists run in parallel, one entry per announce. They are fetched one after the other,
    // so an announce arriving in between makes the second longer; the loop stops at the shorter
    // one.
    for (size_t i = 0; i < reports.size() && i < events.size(); ++i) {
      if (reports[i] == report && events[i] == hash + " " + event) return true;
    }
    return false;
  };
  // "finished" reaches the sink without waiting for the tracker, so the "completed" announce may
  // still be on its way.
  EXPECT_TRUE(Eventually([&] { return heard(whole, "completed"); }))
      << ::testing::PrintToString(maker->AnnounceReports())
      << ::testing::PrintToString(maker->AnnounceEvents());
  downloader.Shutdown(t);
  EXPECT_TRUE(Eventually([&] { return heard(whole, "stopped"); }))
      << ::testing::PrintToString(maker->AnnounceReports());
  ASSERT_FALSE(maker->AnnounceEvents().empty());
  // The very first announce has to carry direct=0: it goes out before the direct server has
  // delivered anything.
  EXPECT_EQ(maker->AnnounceEvents().front(), hash + " started");
  EXPECT_EQ(maker->AnnounceReports().front(), hash + " direct=0 stats=xl,0,ls,0,le,0");
  // Every announce was ours: each carried the report parameters.
  EXPECT_EQ(maker->AnnounceReports().size(), maker->Announces().size());
  // "downloaded" counts the direct server's bytes; the last announce has nothing left.
  EXPECT_EQ(maker->Announces().back().substr(maker->Announces().back().rfind(' ')), " left=0");
}

// The maker's tracker names the direct servers: a server the reply names is fetched from, one it
// no longer names is dropped, a reply without "url" brings the torrent's own list back, and its
// threshold limits the direct connections (one to 9 bytes a second become 10; 0 and less leave
// the limit as it was).
TEST_F(OwnAnnounceTest, TheTrackersDirectRepliesSteerTheDirectServers) {
  Maker::MakerSettings settings;
  settings.dataBytes = 64u << 10;
  // A short interval, so a changed answer of the tracker reaches the downloader within about a
  // second.
  settings.announceIntervalSeconds = 1;
  Maker::Testing::TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  // The torrent's own server answers nothing but "come back in 20 seconds".
  DirectServer own;
  own.Answer(DirectServer::Kind::kUnavailable);
  DirectServer named;
  // 4 * 16384 + 3 bytes: four full pieces and a last one of three bytes.
  const std::string data = Content(4 * kPiece + 3, 5);
  named.Serve("/files/movie.dat", data);
  const std::string ownUrl = own.URL("/files/");
  const std::string namedUrl = named.URL("/files/");
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("movie.dat", data)
                                   .Tracker(maker->AnswerUrl("/announce"))
                                   .TopKey("direct download", lt::entry(ownUrl))
                                   .Build();
  std::string hash;
  for (const char c : torrent.hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Two digits per byte, the high half first: 0xAF becomes "af". The cast comes first because
    // char may be signed, and a negative value would index in front of the digits.
    hash += kDigits[static_cast<uint8_t>(c) >> 4];
    hash += kDigits[static_cast<uint8_t>(c) & 15];
  }
  // Counts the announces of this torrent that the tracker has heard, leaving out "stopped".
  const auto replies = [&] {
    const std::vector<std::string> events = maker->AnnounceEvents();
    return std::count(events.begin(), events.end(), hash + " started") +
           std::count(events.begin(), events.end(), hash + " none") +
           std::count(events.begin(), events.end(), hash + " completed");
  };

  // Set before the downloader starts, so the first reply already names the working server. The
  // torrent's own one delivers nothing, and the download could not finish without this.
  maker->SetTrackerDirect(namedUrl, 1000000);
  Downloader downloader(&m_config, &m_notifications, Params());
  Torrent* t = Add(downloader, torrent.bytes);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 30s));
  EXPECT_EQ(ReadWhole(m_data.Path("movie.dat")), data);
  EXPECT_FALSE(named.Requests().empty());
  // The reply named one server, so the torrent's own one has been dropped.
  EXPECT_EQ(SeedUrls(t), std::vector<std::string>{namedUrl});
  EXPECT_EQ(downloader.CoreForTesting().directDownloadLimit.load(), 1000000);
  EXPECT_EQ(t->GetState().directSeeds->ConnectionLimit(namedUrl), 1000000);
  ASSERT_TRUE(m_notifications.lines.WaitFor("Received reply from tracker: " +
                                            maker->AnswerUrl("/announce")));

  // A threshold without "url": the torrent's own list again; a new connection takes 10.
  maker->SetTrackerDirect(std::nullopt, 5);
  const auto before = replies();
  // Two further announces are awaited, not one: an announce is counted when the tracker hears it,
  // before the downloader has acted on the answer. The second is timed by the first one's reply,
  // so by then that reply has been read.
  ASSERT_TRUE(Eventually([&] { return replies() > before + 1; }));
  EXPECT_EQ(SeedUrls(t), std::vector<std::string>{ownUrl});
  // The core keeps the threshold as sent, 5, while the server's connection gets the limit made
  // from it, 10.
  EXPECT_EQ(downloader.CoreForTesting().directDownloadLimit.load(), 5);
  EXPECT_EQ(t->GetState().directSeeds->ConnectionLimit(ownUrl), 10);

  // Both named ("||"), and a threshold below 1: the limit stays, the kept server has it too.
  maker->SetTrackerDirect(ownUrl + "||" + namedUrl, -1);
  const auto later = replies();
  ASSERT_TRUE(Eventually([&] { return replies() > later + 1; }));
  std::vector<std::string> both{ownUrl, namedUrl};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(SeedUrls(t), both);
  // The -1 does not overwrite the stored 5, and the newly added server gets its limit of 10 from
  // that stored value.
  EXPECT_EQ(downloader.CoreForTesting().directDownloadLimit.load(), 5);
  EXPECT_EQ(t->GetState().directSeeds->ConnectionLimit(ownUrl), 10);
  EXPECT_EQ(t->GetState().directSeeds->ConnectionLimit(namedUrl), 10);
  downloader.Shutdown(t);
  ASSERT_TRUE(m_sink.events.WaitFor("removed"));
}

// A torrent added paused says nothing to its tracker until it resumes; a pause leaves the
// tracker ("stopped") and the resume announces "started" again, as libtorrent's announces do.
TEST_F(OwnAnnounceTest, APausedTorrentLeavesItsTrackerUntilItResumes) {
  DirectServer server;
  // The server delivers nothing, so the torrent cannot finish and no "completed" gets in between
  // the events compared below.
  server.Answer(DirectServer::Kind::kUnavailable);
  TrackerServer tracker;
  // Half an hour between announces: no regular one falls into the test, and those that arrive come
  // from the resume, the pause and the shutdown.
  tracker.Answer(200, "d8:intervali1800e5:peerslee");
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("movie.dat", Content(kPiece, 3))
                                   .Tracker(tracker.URL())
                                   .TopKey("direct download", lt::entry(server.URL("/d/")))
                                   .Build();
  Downloader downloader(&m_config, &m_notifications, Params());
  Torrent* t = downloader.AddTorrentBuffer(&m_sink, torrent.bytes.data(), torrent.bytes.size(),
                                           m_data.Path().c_str(), nullptr, {}, 0, 0, false, true,
                                           0);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(tracker.Queries().empty());
  const auto events = [&] {
    std::vector<std::string> seen;
    for (const std::string& query : tracker.Queries()) seen.push_back(Parameter(query, "event"));
    return seen;
  };
  t->Resume();
  // Each step waits for its announce before the next change of state, so the order in which the
  // tracker sees them is certain.
  ASSERT_TRUE(tracker.WaitForAnnounces(1));
  t->Pause();
  ASSERT_TRUE(tracker.WaitForAnnounces(2));
  t->Resume();
  ASSERT_TRUE(tracker.WaitForAnnounces(3));
  EXPECT_EQ(events(), (std::vector<std::string>{"started", "stopped", "started"}));
  downloader.Shutdown(t);
  // The torrent is running again at this point, so shutting it down has to send a "stopped" of its
  // own.
  ASSERT_TRUE(tracker.WaitForAnnounces(4)) << ::testing::PrintToString(events());
  EXPECT_EQ(events().back(), "stopped");
  ASSERT_TRUE(m_sink.events.WaitFor("removed"));
}

// A reply's intervals at the ends of their range hold the next announce back (a week at most)
// without upsetting the announcer's clock; the stop still announces at once.
TEST_F(OwnAnnounceTest, AReplysExtremeIntervalsWaitAndTheStopStillGoesOut) {
  DirectServer server;
  server.Answer(DirectServer::Kind::kUnavailable);
  TrackerServer tracker;
  // The largest signed 64-bit number of seconds and its negative. Turned into a finer clock unit
  // or added to the present time without a bound, they would overflow.
  tracker.Answer(200, "d8:intervali9223372036854775807e12:min intervali-9223372036854775807e"
                      "5:peerslee");
  const BuiltTorrent torrent = TorrentBuilder()
                                   .PieceLength(kPiece)
                                   .File("movie.dat", Content(kPiece, 4))
                                   .Tracker(tracker.URL())
                                   .TopKey("direct download", lt::entry(server.URL("/d/")))
                                   .Build();
  Downloader downloader(&m_config, &m_notifications, Params());
  Torrent* t = Add(downloader, torrent.bytes);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(tracker.WaitForAnnounces(1));
  downloader.Shutdown(t);
  // With a wait of up to a week pending, a second announce within the test's time can just be the
  // one of the stop.
  ASSERT_TRUE(tracker.WaitForAnnounces(2));
  EXPECT_EQ(Parameter(tracker.Queries().back(), "event"), "stopped");
  ASSERT_TRUE(m_sink.events.WaitFor("removed"));
}

// A tracker that fails (an HTTP error, a failure reason, no answer) is reported with its flag and
// tried again; the torrent still comes from its direct server, and a later good reply clears the
// flags.
TEST_F(OwnAnnounceTest, AFailingTrackerIsRetriedAndNeverStopsTheDownload) {
  DirectServer server;
  const Quillmar::Net::Testing::RefusingPort refusing;
  // An HTTP error and a failure reason in a good HTTP reply raise the same flag; a refused
  // connection raises the other one.
  const struct {
    const char* name;
    int status;  // 0: the refusing port
    std::string body;
    uint32_t flag;
  } cases[] = {
      {"HTTP 404", 404, "gone", kFlagNotAuthorized},
      {"a failure reason", 200,
       TrackerServer::FailureReply("Requested download is not authorized for use with this "
                                   "tracker."),
       kFlagNotAuthorized},
      {"no answer", 0, "", kFlagTrackerNotResponding},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tracker for each case, so the count of announces starts at 0. In the case without an
    // answer it is not used: the torrent gets the refusing port's URL instead.
    TrackerServer tracker;
    tracker.Answer(c.status, c.body);
    // Different content for each case under the same path, so a file left from the case before
    // could not pass the comparison.
    const std::string data = Content(2 * kPiece + 9, seed++);
    server.Serve("/d/movie.dat", data);
    const std::string trackerUrl =
        c.status == 0 ? "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/announce"
                      : tracker.URL();
    const BuiltTorrent torrent = TorrentBuilder()
                                     .PieceLength(kPiece)
                                     .File("movie.dat", data)
                                     .Tracker(trackerUrl)
                                     .TopKey("direct download", lt::entry(server.URL("/d/")))
                                     .Build();
    // A new sink too, or the "finished" of an earlier case would satisfy the wait at once.
    RecordingTorrentSink sink;
    TempFolder folder;
    Downloader downloader(&m_config, &m_notifications, Params());
    Torrent* t = downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                             folder.Path().c_str(), nullptr, {}, 0, 0, false,
                                             false, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(sink.events.WaitFor("flags " + std::to_string(c.flag)));
    ASSERT_TRUE(sink.events.WaitFor("finished", 1, 30s));
    EXPECT_EQ(ReadWhole(folder.Path("movie.dat")), data);
    // The refusing port takes no request, so there are no queries to look at in that case.
    if (c.status != 0) {
      // Tried again, still as "started": no announce was taken yet.
      ASSERT_TRUE(tracker.WaitForAnnounces(3));
      // The download is already finished here, yet the announce stays "started" until the tracker
      // has accepted one; "completed" does not take its place.
      for (const std::string& query : tracker.Queries()) {
        EXPECT_EQ(Parameter(query, "event"), "started") << query;
      }
      tracker.Answer(200, "d8:intervali1800e5:peerslee");
      // Polled, because the flags go away with the next retry that reads the good reply, not at
      // the moment the answer is changed.
      ASSERT_TRUE(Eventually([&] { return t->GetStatus()->GetFlags() == 0; }));
    }
    downloader.Shutdown(t);
    ASSERT_TRUE(sink.events.WaitFor("removed"));
  }
}

}  // namespace
}  // namespace Shared::BitTorrent
