// The alert handling of the torrent downloader: what each engine event does to the logs, the
// statistics report, the snapshot flags and the sinks. Events a loopback session can provoke come
// from a real session; the others are constructed records.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/tests/ReportServers.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "core/System/Net/testing/RefusingPort.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;

// The handler picks the flag by this failure text when the status is 200: with it the torrent gets
// kFlagNotAuthorized, while another failure text under the same status leaves the flags at 0.
constexpr const char* kNotAuthorizedText =
    "Requested download is not authorized for use with this tracker.";

// A downloader on loopback whose statistics report records message events too, for a look at
// what the handlers pass on.
class AlertTest : public ::testing::Test {
 protected:
  // The clock passed here reads m_seconds through this, so the downloader must not outlive the
  // fixture. A test moves time by adding to m_seconds instead of sleeping.
  DownloaderParams Params() {
    DownloaderParams params = LoopbackParams();
    params.statsEventMask = 31;
    params.monotonicSeconds = [this] { return m_seconds.load(); };
    return params;
  }
  // Without a worker nothing polls the session, so a test hands in its records through Handle()
  // and can check the result as soon as the call returns.
  void StartManual() {
    m_downloader = StartWithoutWorker(&m_config, &m_notifications, Params());
    ASSERT_NE(m_downloader, nullptr);
  }
  // Here the downloader handles the session's own events in the background, so tests wait for
  // lines and sink events instead of reading them at once.
  void StartRunning() {
    m_downloader = std::make_unique<Downloader>(&m_config, &m_notifications, Params());
  }
  // The two flags are easy to swap: report comes first, then paused. Without a sink of its own the
  // torrent tells m_sink, which then mixes the events of the torrents that share it.
  Torrent* Add(const BuiltTorrent& torrent, bool report = false, bool paused = false,
               RecordingTorrentSink* sink = nullptr) {
    return m_downloader->AddTorrentBuffer(sink != nullptr ? sink : &m_sink, torrent.bytes.data(),
                                          torrent.bytes.size(), m_data.Path().c_str(), nullptr, {},
                                          0, 0, report, paused, 0);
  }
  // The info hash is what ties a record to its torrent. A null torrent leaves the hash at its
  // default, which is the form for events of the whole session, such as port mapping.
  AlertRecord Record(AlertKind kind, const BuiltTorrent* torrent, const std::string& message) {
    AlertRecord record;
    record.kind = kind;
    if (torrent != nullptr) record.torrent = torrent->hash;
    record.message = message;
    return record;
  }
  void Handle(const AlertRecord& record) { m_downloader->HandleAlertForTesting(record); }
  std::string Report() { return m_downloader->CoreForTesting().stats->report_text(); }
  // The search goes on one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  // A sink that outlives the downloader.
  RecordingTorrentSink& NewSink() { return m_sinks.emplace_back(); }

  // Atomic because the downloader may read its clock from another thread while the test moves it.
  std::atomic<uint32_t> m_seconds{100000};
  TempFolder m_seedFolder;
  TempFolder m_data;
  NoConfig m_config;
  RecordingNotificationSink m_notifications;
  RecordingTorrentSink m_sink;
  // A deque, since emplace_back leaves references to earlier elements valid. In a vector, growth
  // would move the sinks away from the addresses the downloader was given.
  std::deque<RecordingTorrentSink> m_sinks;
  // Declared last and so destroyed first: it was given pointers to the configuration and the sinks
  // above, and its clock reads m_seconds.
  std::unique_ptr<Downloader> m_downloader;
};

// The seed goes into both the file name and the content, so torrents of different seeds have
// different hashes and can be told apart in the log: seed 3 gives "t3.dat". With an empty tracker
// the torrent names none and does not announce to one.
BuiltTorrent Small(uint32_t seed, const std::string& tracker = "") {
  TorrentBuilder builder;
  builder.File("t" + std::to_string(seed) + ".dat", Content(1000, seed));
  if (!tracker.empty()) builder.Tracker(tracker);
  return builder.Build();
}

// Each case adds an unpaused torrent whose first announce meets the prepared answer, follows the
// error to the log, the snapshot and the sink, and removes the torrent before the next case
// begins.
TEST_F(AlertTest, TrackerAnswersSetTheirFlags) {
  TrackerServer tracker;
  StartRunning();
  struct Case {
    int status;
    std::string body;
    uint32_t flag;
  };
  // An HTTP error is judged by its status: 400, 404 and 410 each have a flag, 503 sets none. Under
  // status 200 the refusal stands in the reply's body, and its text decides.
  const Case cases[] = {
      {404, "not found", kFlagNotAuthorized},
      {410, "gone", kFlagExpired},
      {400, "bad", kFlagTrackerError},
      {503, "busy", 0},
      {200, TrackerServer::FailureReply(kNotAuthorizedText), kFlagNotAuthorized},
      {200, TrackerServer::FailureReply("Some other trouble"), 0},
  };
  // The log is shared by the cases and keeps its lines, so each torrent needs a file name of its
  // own. With one name, the wait for the prefix would be met by the line of an earlier case.
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The answer has to be in place before Add(), because the torrent is not paused and announces
    // by itself once added.
    tracker.Answer(c.status, c.body);
    RecordingTorrentSink& sink = NewSink();
    const BuiltTorrent torrent = Small(seed++, tracker.URL());
    Torrent* t = Add(torrent, false, false, &sink);
    ASSERT_NE(t, nullptr);
    // The error's own line reaches the log, and the flag (if any) the snapshot and the sink.
    ASSERT_TRUE(m_notifications.lines.WaitForPrefix(torrent.files[0].first + " (" + tracker.URL()));
    // A case without a flag has no sink event to wait for; there the log line above is the sign
    // that the error has arrived.
    if (c.flag != 0) {
      ASSERT_TRUE(sink.events.WaitFor("flags " + std::to_string(c.flag)));
    }
    EXPECT_EQ(t->GetStatus()->GetFlags(), c.flag);
    // The first count shows that the expected flag was told once, the second that no other flag
    // event came with it.
    EXPECT_EQ(sink.events.Count("flags " + std::to_string(c.flag)), c.flag != 0 ? 1 : 0);
    EXPECT_EQ(sink.events.CountStartingWith("flags "), c.flag != 0 ? 1 : 0);
    m_downloader->Shutdown(t);
    ASSERT_TRUE(sink.events.WaitFor("removed"));
  }
}

// One torrent meets a port that refuses it, the other first gets a flag from a 404 and then loses
// it through a good reply.
TEST_F(AlertTest, ATrackerThatDoesNotAnswerSetsItsFlagAndAGoodReplyClearsFlags) {
  TrackerServer tracker;
  StartRunning();
  // Held until the end of the test, so the silent torrent's announces keep being refused. A
  // refusal brings no HTTP status at all, which is a different case from an error status.
  const Quillmar::Net::Testing::RefusingPort refusing;
  const BuiltTorrent silent =
      Small(1, "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/announce");
  Torrent* quiet = Add(silent);
  ASSERT_NE(quiet, nullptr);
  ASSERT_TRUE(m_sink.events.WaitFor("flags 32"));
  EXPECT_EQ(quiet->GetStatus()->GetFlags(), kFlagTrackerNotResponding);

  RecordingTorrentSink& sink = NewSink();
  // The 404 comes first so that there is a flag for the later good reply to clear.
  tracker.Answer(404, "no");
  const BuiltTorrent answered = Small(2, tracker.URL());
  Torrent* t = Add(answered, true, false, &sink);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(sink.events.WaitFor("flags 2"));
  // A bencoded dictionary with an interval of 1800 seconds and an empty peer list. It holds no
  // failure reason, so it counts as a success.
  tracker.Answer(200, "d8:intervali1800e5:peerslee");
  // Asks for the next announce now; otherwise the test would have to wait for the tracker's retry
  // time.
  t->GetState().handle.force_reannounce();
  ASSERT_TRUE(m_notifications.lines.WaitFor("Received reply from tracker: " + tracker.URL() +
                                            "?direct=0&stats=xl,1,ls,0,le,0"));
  // The log line may be seen before the snapshot has changed, so the flags are polled, for about 5
  // seconds at most (1000 times 5 ms). The check after the loop reports a failure.
  for (int i = 0; i < 1000 && t->GetStatus()->GetFlags() != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(t->GetStatus()->GetFlags(), 0u);
  // The announces carry our parameters: a torrent without direct servers has fetched nothing
  // from them, the report follows it and has uploaded nothing yet.
  const std::vector<std::string> queries = tracker.Queries();
  ASSERT_FALSE(queries.empty());
  // rfind with position 0 can match only at the start, so this is a test for a prefix. The
  // engine's own announce parameters follow after the last ampersand.
  EXPECT_EQ(queries.back().rfind("/announce?direct=0&stats=xl,1,ls,0,le,0&", 0), 0u)
      << queries.back();
}

// The torrent is paused and names no tracker, so the flags and events checked here come from the
// constructed records alone.
TEST_F(AlertTest, ConstructedTrackerErrorsAndReplies) {
  StartManual();
  const BuiltTorrent torrent = Small(1);
  Torrent* t = Add(torrent, false, true);
  ASSERT_NE(t, nullptr);
  struct Case {
    int32_t status;
    const char* reason;
    uint32_t flag;
  };
  // Statuses 0 and -1 stand for a tracker that gave no HTTP answer and set
  // kFlagTrackerNotResponding. A 503 is an answer, so it does not.
  const Case cases[] = {{200, "Something else", 0}, {503, "", 0},  {0, "", kFlagTrackerNotResponding},
                        {-1, "", kFlagTrackerNotResponding}, {200, kNotAuthorizedText, kFlagNotAuthorized}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Clearing first makes each case's flag a new change: the sink is told again even where the
    // case before set the same flag, as with 0 and -1. The events are counted after the clearing,
    // so one caused by it would not disturb the comparison.
    t->GetStatus()->ClearFlags(~0u);
    const int before = m_sink.events.CountStartingWith("flags ");
    AlertRecord error = Record(AlertKind::kTrackerError, &torrent, "tracker error");
    error.httpStatus = c.status;
    error.failureReason = c.reason;
    Handle(error);
    EXPECT_EQ(t->GetStatus()->GetFlags(), c.flag);
    EXPECT_EQ(m_sink.events.CountStartingWith("flags "), before + (c.flag != 0 ? 1 : 0));
  }
  // A good reply takes back what a working tracker disproves, the refusal and the silence, but
  // leaves kFlagExpired standing.
  t->GetStatus()->SetFlags(kFlagNotAuthorized | kFlagTrackerNotResponding | kFlagExpired);
  AlertRecord reply = Record(AlertKind::kTrackerReply, &torrent, "reply");
  reply.url = "http://tracker/announce";
  Handle(reply);
  EXPECT_EQ(t->GetStatus()->GetFlags(), kFlagExpired);
  EXPECT_TRUE(m_notifications.lines.WaitFor("Received reply from tracker: http://tracker/announce"));
}

// The error's kind decides what the sink hears: a full disk becomes a flag, others an error
// number, and a missing file nothing. The log and the report get an entry in each case.
TEST_F(AlertTest, FileErrorsByTheirCondition) {
  StartManual();
  const BuiltTorrent torrent = Small(1);
  Torrent* t = Add(torrent, true, true);
  ASSERT_NE(t, nullptr);
  const struct {
    lt::error_code error;
    const char* event;
  } cases[] = {
      {lt::error_code(ENOSPC, lt::generic_category()), "flags 512"},
      {lt::error_code(EIO, lt::system_category()), "error 4"},
      {lt::error_code(EACCES, lt::generic_category()), "error 10"},
      {lt::error_code(1, lt::libtorrent_category()), "error 6"},
      {lt::error_code(ENOENT, lt::generic_category()), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message());
    const size_t before = m_sink.events.Events().size();
    AlertRecord error = Record(AlertKind::kFileError, &torrent, "t1.dat: " + c.error.message());
    error.error = c.error;
    Handle(error);
    const std::vector<std::string> events = m_sink.events.Events();
    // Comparing the whole number of events, not just the last one, also catches a second event
    // and, for ENOENT, an event where none may come.
    ASSERT_EQ(events.size(), before + (c.event != nullptr ? 1 : 0));
    if (c.event != nullptr) {
      EXPECT_EQ(events.back(), c.event);
    }
    EXPECT_EQ(m_notifications.lines.Events().back(), "File Error: t1.dat: " + c.error.message());
  }
  // Only the first case sets this flag; it is still there after the four others, so later file
  // errors neither clear it nor add to it.
  EXPECT_EQ(t->GetStatus()->GetFlags(), kFlagInsufficientSpace);
  // Five cases give five entries, ENOENT included, although the sink heard nothing of it.
  EXPECT_EQ(Occurrences(Report(), "<error timestamp="), 5);
}

// Port mapping belongs to the session and its records carry no hash. With no torrent added the
// failure still has to be logged; with two, both get the flag, and a later success clears it from
// both.
TEST_F(AlertTest, PortMappingFlagsEveryTorrentAndLogsWithoutAny) {
  StartManual();
  AlertRecord failed = Record(AlertKind::kPortmapError, nullptr, "could not map port");
  Handle(failed);
  EXPECT_EQ(m_notifications.lines.Events().back(), "Portmap error: could not map port");

  const BuiltTorrent one = Small(1);
  const BuiltTorrent two = Small(2);
  Torrent* a = Add(one, false, true);
  Torrent* b = Add(two, false, true);
  Handle(failed);
  EXPECT_EQ(a->GetStatus()->GetFlags(), kFlagFirewall);
  EXPECT_EQ(b->GetStatus()->GetFlags(), kFlagFirewall);
  Handle(Record(AlertKind::kPortmap, nullptr, "mapped"));
  EXPECT_EQ(a->GetStatus()->GetFlags(), 0u);
  EXPECT_EQ(b->GetStatus()->GetFlags(), 0u);
}

// Traced on the test's clock: code 3 is reported at 100000, dropped at 100060 and reported again
// at 100120. The time counts from the last reported warning, and code 10 is not held back by code
// 3.
TEST_F(AlertTest, PerformanceWarningsArePacedPerCode) {
  StartManual();
  ASSERT_NE(Add(Small(1), true, true), nullptr);
  auto warn = [&](int32_t code) {
    AlertRecord record = Record(AlertKind::kPerformanceWarning, nullptr, "slow " + std::to_string(code));
    record.value = code;
    Handle(record);
  };
  warn(3);
  m_seconds += 60;
  warn(3);  // too soon
  warn(10);  // another code: the last of libtorrent 2.0's eleven
  m_seconds += 60;
  warn(3);
  warn(11);  // past the codes libtorrent has
  warn(-1);
  const std::string report = Report();
  EXPECT_EQ(Occurrences(report, ">slow 3<"), 2);
  EXPECT_EQ(Occurrences(report, ">slow 10<"), 1);
  EXPECT_EQ(Occurrences(report, ">slow 11<"), 0);
}

// The sink must have the priorities before it hears that the download has started. The comparison
// is exact, so an additional event from any of the three changes would fail it.
TEST_F(AlertTest, StateChangesReportPrioritiesBeforeTheDownloadStarts) {
  StartManual();
  const BuiltTorrent torrent = Small(1);
  ASSERT_NE(Add(torrent, false, true), nullptr);
  auto change = [&](int32_t from, int32_t to) {
    AlertRecord record = Record(AlertKind::kStateChanged, &torrent, "state changed");
    record.previousState = from;
    record.state = to;
    Handle(record);
  };
  const size_t start = m_sink.events.Events().size();
  change(kCheckingResumeData, kDownloading);
  change(kCheckingFiles, kFinished);
  change(kQueuedForChecking, kCheckingFiles);
  std::vector<std::string> events = m_sink.events.Events();
  // Adding the torrent may already have told the sink something; those events are cut off so that
  // just the changes are compared.
  events.erase(events.begin(), events.begin() + static_cast<long>(start));
  EXPECT_EQ(events,
            (std::vector<std::string>{"priority info", "download started", "checking started"}));
}

// The first record takes the torrent out of the core's table. The second removal and the finished
// piece then name a hash that is no longer found there, so the sink hears nothing more.
TEST_F(AlertTest, ARemovalIsHandledOnceAndLaterAlertsOfTheTorrentAreDropped) {
  StartManual();
  const BuiltTorrent torrent = Small(1);
  ASSERT_NE(Add(torrent, false, true), nullptr);
  AlertRecord removed = Record(AlertKind::kTorrentRemoved, &torrent, "removed");
  Handle(removed);
  Handle(removed);
  AlertRecord piece = Record(AlertKind::kPieceFinished, &torrent, "");
  Handle(piece);
  EXPECT_EQ(m_sink.events.Count("removed"), 1);
  EXPECT_EQ(m_sink.events.CountStartingWith("piece "), 0);
  EXPECT_TRUE(m_downloader->CoreForTesting().torrents.empty());
}

// Records of several kinds go through one torrent with its report switched on, and each must end
// up as a message or as an error there.
TEST_F(AlertTest, SessionEventsReachTheReportAndTheSnapshot) {
  StartManual();
  const BuiltTorrent torrent = Small(1);
  Torrent* t = Add(torrent, true, true);
  ASSERT_NE(t, nullptr);
  AlertRecord external = Record(AlertKind::kExternalAddress, nullptr, "external address is 203.0.113.9");
  external.address = "203.0.113.9";
  Handle(external);
  // The kind's number in the text keeps the four messages apart. With the external address they
  // make the five messages counted below.
  for (AlertKind kind : {AlertKind::kPortmapLog, AlertKind::kTrackerWarning,
                         AlertKind::kLocalPeer, AlertKind::kPeerBanned}) {
    Handle(Record(kind, &torrent, "message " + std::to_string(static_cast<int>(kind))));
  }
  Handle(Record(AlertKind::kPeerError, &torrent, "peer failed"));
  AlertRecord seed = Record(AlertKind::kUrlSeedError, &torrent, "web seed failed");
  // Long enough to overflow the log's line: 45 characters of text and 2011 of URL make at least
  // 2056, of which 1023 remain.
  seed.url = "http://cdn/" + std::string(2000, 'x');
  seed.errorText = "404 Not Found";
  Handle(seed);

  const std::string report = Report();
  EXPECT_EQ(Occurrences(report, "<message timestamp="), 5);
  EXPECT_NE(report.find(">peer failed</error>"), std::string::npos);
  EXPECT_NE(report.find(">web seed failed</error>"), std::string::npos);
  const std::string line = m_notifications.lines.Events().back();
  EXPECT_EQ(line.size(), 1023u);  // cut to the log's line
  EXPECT_EQ(line.rfind("Http request error occurred (404 Not Found): http://cdn/xxx", 0), 0u);

  // The address came with a session event that names no torrent. Refreshing by hand carries it
  // into this torrent's snapshot, since no worker is running to do it.
  m_downloader->CoreForTesting().RefreshStatus(t, t->GetState().handle.status());
  EXPECT_EQ(t->GetStatus()->GetAddress(kTextPublicAddress), "203.0.113.9");
  m_downloader->Shutdown(t);  // no upload host: the report ends at once
}

// Events from a real session: a web seed that serves damaged data and one that serves nothing,
// a save path that cannot be made, and a peer that connects to us.
TEST_F(AlertTest, EventsOfARealSession) {
  // The torrent is built from the good content, so its piece hashes are right and the damaged
  // bytes fail them. At 16384 bytes a piece, the 40000 bytes make three pieces, the last of 7232.
  WebSeed web;
  const std::string content = Content(40000, 3);
  const BuiltTorrent damaged = TorrentBuilder()
                                   .PieceLength(16384)
                                   .File("damaged.dat", content)
                                   .WebSeed(web.URL("/damaged.dat"))
                                   .Build();
  web.Serve("/damaged.dat", content);
  web.Corrupt("/damaged.dat");
  // This path is never given to the web server, so the request for it ends in an HTTP error
  // instead of a failed hash.
  const BuiltTorrent missing =
      TorrentBuilder().File("missing.dat", Content(100, 4)).WebSeed(web.URL("/missing.dat")).Build();
  StartRunning();
  RecordingTorrentSink& damagedSink = NewSink();
  RecordingTorrentSink& missingSink = NewSink();
  ASSERT_NE(Add(damaged, true, false, &damagedSink), nullptr);
  ASSERT_NE(Add(missing, false, false, &missingSink), nullptr);
  EXPECT_TRUE(damagedSink.events.WaitForPrefix("hash failed "));
  EXPECT_TRUE(m_notifications.lines.WaitForPrefix("damaged.dat hash for piece "));
  EXPECT_TRUE(m_notifications.lines.WaitForPrefix("Http request error occurred ("));

  // A save path below a plain file.
  WriteWhole(m_data.Path("blocker"), "x");
  RecordingTorrentSink& blockedSink = NewSink();
  const BuiltTorrent blocked = TorrentBuilder().File("b.dat", Content(100, 5)).Build();
  blocked.WriteFiles(m_seedFolder.Path());
  SeedSession seed;
  seed.Seed(blocked, m_seedFolder.Path());
  // Called directly because Add() saves below m_data itself. Adding succeeds even with this path;
  // the trouble appears later as a file error in the log.
  Torrent* b = m_downloader->AddTorrentBuffer(&blockedSink, blocked.bytes.data(),
                                              blocked.bytes.size(),
                                              m_data.Path("blocker/save").c_str(), nullptr, {}, 0,
                                              0, false, false, 0);
  ASSERT_NE(b, nullptr);
  // The torrent names no tracker or web seed, so the seeding session is its one source and has to
  // be connected by hand.
  b->ConnectPeer("127.0.0.1", seed.Port());
  EXPECT_TRUE(m_notifications.lines.WaitForPrefix("File Error: "));

  // A peer that connects to us.
  const BuiltTorrent shared = Small(9);
  shared.WriteFiles(m_seedFolder.Path());
  lt::torrent_handle seeding = seed.Seed(shared, m_seedFolder.Path());
  ASSERT_NE(Add(shared), nullptr);
  // The listen port is 0 until the session has opened it. The seed needs the real number, so the
  // test waits up to about a second.
  for (int i = 0; i < 100 && m_downloader->GetListenPort() == 0; ++i) std::this_thread::sleep_for(10ms);
  // The connection is made from the seed's side; one opened by the downloader would not count as
  // incoming.
  seeding.connect_peer(
      lt::tcp::endpoint(lt::make_address("127.0.0.1"), m_downloader->GetListenPort()));
  for (int i = 0; i < 1000 && Report().find("incoming connection") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(Report().find("incoming connection"), std::string::npos);
}

}  // namespace
}  // namespace Shared::BitTorrent
