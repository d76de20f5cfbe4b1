#include "agent/download/internal/StatsLogger.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hmac.h>
#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>
#include <libtorrent/hex.hpp>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/internal/StatsReport.h"
#include "agent/download/internal/StatsUpload.h"
#include "agent/download/tests/ReportServers.h"
#include "agent/download/tests/TestReportKeys.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "core/System/Lock/Event.h"
#include "core/System/Time/Time.h"
#include "platform/WallClock.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;
using Logger = lt::quillmar_stats_logger;

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The download total (the third number) of the report's last transfer line; -1 without one.
int64_t LastDownloadTotal(const std::string& report) {
  const size_t line = report.rfind("<stats timestamp=");
  if (line == std::string::npos) return -1;
  size_t at = report.find('>', line) + 1;
  for (int field = 0; field < 2; ++field) at = report.find(',', at) + 1;
  return std::stoll(report.substr(at, report.find(',', at) - at));
}

std::string Decrypt(const std::string& body) {
  CryptoPP::RSA::PrivateKey key;
  CryptoPP::StringSource der(kTestReportPrivateKey, true);
  key.BERDecodePrivateKey(der, false, der.MaxRetrievable());
  CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
  CryptoPP::AutoSeededRandomPool random;
  std::string text;
  for (size_t at = 0; at + kReportBlockBytes <= body.size(); at += kReportBlockBytes) {
    std::string chunk(decryptor.MaxPlaintextLength(kReportBlockBytes), '\0');
    const CryptoPP::DecodingResult result =
        decryptor.Decrypt(random, reinterpret_cast<const CryptoPP::byte*>(body.data() + at),
                          kReportBlockBytes, reinterpret_cast<CryptoPP::byte*>(chunk.data()));
    if (!result.isValidCoding) return "(not decryptable)";
    text.append(chunk.data(), result.messageLength);
  }
  return text;
}

class Lines final : public Logger::LogCallback {
 public:
  void Log(const char* text) override { lines.Add(text); }
  Recorder lines;
};

class Submitted final : public Logger::SubmitCallback {
 public:
  Submitted() { Quillmar::Lock::EventCreate(&event); }
  ~Submitted() override { Quillmar::Lock::EventDestroy(&event); }
  void OnSubmitted() override {
    ++calls;
    Quillmar::Lock::EventSet(&event);
  }
  bool Wait() { return Quillmar::Lock::EventWaitTimeout(10000, &event) != nullptr; }
  std::atomic<int> calls{0};
  Quillmar::Lock::Event event;
};

StatsReportSettings Settings(const std::string& host = "") {
  StatsReportSettings settings;
  settings.host = host;
  settings.bucket = "reports";
  settings.statsInterval = 60;
  settings.submissionInterval = 600;
  settings.osWord = "OSX";
  settings.applicationFolder = "/Applications/Game/";
  settings.versionText = "1.2.3.4";
  settings.accessKeyId = "AKIDEXAMPLE000000000";
  settings.secretAccessKey = "c2VjcmV0IGtleSBvZiB0aGUgdGVzdHMgb25seSEhISE=";
  settings.publicKey = kTestReportPublicKey;
  return settings;
}

TEST(StatsReportTest, EventTextsAreEscaped) {
  EXPECT_EQ(EscapeReportText("a <b> & \"c\" 'd'"), "a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;");
  EXPECT_EQ(EscapeReportText("caf\xc3\xa9\t~\x7f"), "caf&#195;&#169;&#9;~\x7f");
  EXPECT_EQ(EscapeReportText(std::string("cut\0here", 8)), "cut");
}

TEST(StatsReportTest, TheTimeStampsOfTheReportAndItsUpload) {
  // 5 March 2024, 07:08:09 UTC.
  Quillmar::Platform::FakeWallClock clock(int64_t{1709622489} * 1000000000);
  {
    Quillmar::Platform::ScopedWallClockForTesting installed(&clock);
    Quillmar::Time::ResetForTesting();
    std::string text = "at ";
    Logger::AppendUtcTimestamp(&text);
    EXPECT_EQ(text, "at 20240305T070809");
    EXPECT_EQ(HttpDate(Quillmar::Time::GetNanoseconds()), "Tue, 05 Mar 2024 07:08:09 GMT");
  }
  Quillmar::Time::ResetForTesting();
}

TEST(StatsReportTest, TheHeaderFooterAndObjectName) {
  ReportHeader header;
  header.internalAddress = "10.0.0.2";
  header.externalAddress = "203.0.113.9";
  header.torrentHash = "00112233445566778899aabbccddeeff00112233";
  header.osVersion = "OSX";
  header.process = "/Applications/";
  header.build = "1.2.3.4";
  header.fingerprint = "2d514c31";
  header.settings = {{"enable_p2p", "1"}};
  EXPECT_EQ(ReportHeaderText(header, "20240305T070809", 42),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
            "<report version=\"1\">\r\n"
            "<header timestamp=\"20240305T070809\" ms=\"42\">\r\n"
            "<internal_ip>10.0.0.2</internal_ip>\r\n"
            "<external_ip>203.0.113.9</external_ip>\r\n"
            "<torrent_hash>00112233445566778899aabbccddeeff00112233</torrent_hash>\r\n"
            "<os_version>OSX</os_version>\r\n"
            "<process>/Applications/</process>\r\n"
            "<build>1.2.3.4</build>\r\n"
            "<fingerprint>2d514c31</fingerprint>\r\n"
            "<session_settings>\r\n<enable_p2p>1</enable_p2p>\r\n</session_settings>\r\n"
            "</header>\r\n");
  EXPECT_EQ(ReportFooterText("shutdown", "203.0.113.9", "20240305T070809", 7),
            "<footer timestamp=\"20240305T070809\" ms=\"7\">\r\n<reason>shutdown</reason>\r\n"
            "<external_ip>203.0.113.9</external_ip>\r\n</footer>\r\n</report>\r\n");
  const std::string foobar = "foobar";
  EXPECT_EQ(Base32(reinterpret_cast<const uint8_t*>(foobar.data()), foobar.size()),
            "MZXW6YTBOI======");
  const std::string name =
      ReportObjectName("20240305T070809", header.torrentHash, "203.0.113.9", "10.0.0.2", "/a/");
  EXPECT_EQ(name.rfind("20240305T070809-00112233445566778899aabbccddeeff00112233-", 0), 0u);
  EXPECT_EQ(name.size(), 15 + 1 + 40 + 1 + 32u);
  EXPECT_EQ(name.substr(name.size() - 6), "======");
}

TEST(StatsReportTest, TheBodyIsOneBlockPerChunk) {
  std::string body;
  std::string error;
  ASSERT_TRUE(EncryptReport(std::string(343, 'r'), kTestReportPublicKey, &body, &error)) << error;
  EXPECT_EQ(body.size(), 768u);
  EXPECT_EQ(Decrypt(body), std::string(343, 'r'));
  ASSERT_TRUE(EncryptReport(std::string(342, 'r'), kTestReportPublicKey, &body, &error));
  EXPECT_EQ(body.size(), 384u);
  EXPECT_FALSE(EncryptReport("x", "not a key", &body, &error));
  EXPECT_NE(error.find("the report key cannot be used"), std::string::npos);
}

TEST(StatsLoggerTest, TicksWriteLinesAndSubmitOnTheirIntervals) {
  Lines log;
  Logger logger(Settings(), &log, 15);
  for (int i = 0; i < 5; ++i) logger.on_tick();  // nothing registered: nothing counted
  EXPECT_FALSE(logger.is_active());
  logger.register_torrent("10.0.0.2", lt::torrent_handle());
  EXPECT_TRUE(logger.is_active());
  Logger::sample sample;
  sample.download_total = 5000;
  sample.web_seeds.push_back({"10.0.0.9", 100, 4000});
  logger.record_sample(sample);
  logger.log_message("not written with mask 15");
  logger.log_error("written <always>");
  for (int tick = 0; tick < 599; ++tick) logger.on_tick();
  std::string report = logger.report_text();
  EXPECT_EQ(Occurrences(report, "<stats timestamp="), 10);  // ticks 0, 60, ..., 540
  EXPECT_EQ(Occurrences(report, "<cdn_stats address=\"10.0.0.9\""), 10);
  EXPECT_NE(report.find(",5000,0,0,0,0</stats>"), std::string::npos);
  EXPECT_NE(report.find(">100,4000,0,0,0,0</cdn_stats>"), std::string::npos);
  EXPECT_EQ(report.find("not written"), std::string::npos);
  EXPECT_NE(report.find(">written &lt;always&gt;</error>"), std::string::npos);
  EXPECT_EQ(logger.uploads_failed(), 0);

  logger.on_tick();  // tick 600: the report goes (no host is set, so it fails) and a new one starts
  EXPECT_EQ(logger.uploads_failed(), 1);
  EXPECT_TRUE(log.lines.WaitFor("Statistics logging error: no statistics host or key is set"));
  report = logger.report_text();
  EXPECT_EQ(Occurrences(report, "<stats timestamp="), 0);
  EXPECT_EQ(Occurrences(report, "<header timestamp="), 1);
  logger.on_tick();  // tick 601 counts as 600: a line
  EXPECT_EQ(Occurrences(logger.report_text(), "<stats timestamp="), 1);
}

TEST(StatsLoggerTest, ASubmissionWithoutAReportTellsItsCallbackAtOnce) {
  Logger logger(Settings(), nullptr, 15);
  Quillmar::Jobs::RefPtr<Submitted> submitted(new Submitted);
  logger.submit("shutdown", submitted);
  EXPECT_EQ(submitted->calls.load(), 1);
}

TEST(StatsLoggerTest, TheUploadIsEncryptedAndSigned) {
  ReportServer server;
  Lines log;
  Logger logger(Settings(server.Host()), &log, 15);
  logger.set_external_address("203.0.113.9");
  logger.register_torrent("10.0.0.2", lt::torrent_handle());
  logger.log_error("disk \"full\" & more");
  Quillmar::Jobs::RefPtr<Submitted> submitted(new Submitted);
  logger.submit("shutdown", submitted);
  ASSERT_TRUE(submitted->Wait());
  EXPECT_EQ(submitted->calls.load(), 1);
  EXPECT_EQ(logger.uploads_succeeded(), 1);
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& put = requests[0];
  const std::string name = put.path.substr(1);
  EXPECT_EQ(put.headers.at("host"), "reports." + server.Host());
  EXPECT_EQ(put.headers.at("content-type"), "application/x-binary");
  EXPECT_EQ(put.headers.at("content-length"), std::to_string(put.body.size()));
  EXPECT_EQ(put.body.size() % kReportBlockBytes, 0u);

  // The signature: HMAC-SHA1 of the request's parts under the secret.
  const std::string signed_ = "PUT\n" + put.headers.at("content-md5") + "\napplication/x-binary\n" +
                              put.headers.at("date") + "\n/reports/" + name;
  std::string mac;
  const std::string secret = Settings().secretAccessKey;
  CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const CryptoPP::byte*>(secret.data()),
                                      secret.size());
  CryptoPP::StringSource(signed_, true,
                         new CryptoPP::HashFilter(hmac, new CryptoPP::StringSink(mac)));
  std::string expected;
  CryptoPP::StringSource(mac, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(expected), false));
  EXPECT_EQ(put.headers.at("authorization"), "AWS AKIDEXAMPLE000000000:" + expected);

  const std::string report = Decrypt(put.body);
  EXPECT_EQ(report.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<report version=\"1\">", 0),
            0u);
  EXPECT_NE(report.find("<internal_ip>10.0.0.2</internal_ip>"), std::string::npos);
  EXPECT_NE(report.find(">disk &quot;full&quot; &amp; more</error>"), std::string::npos);
  EXPECT_NE(report.find("<reason>shutdown</reason>\r\n<external_ip>203.0.113.9</external_ip>"),
            std::string::npos);
  EXPECT_EQ(report.substr(report.size() - 11), "</report>\r\n");
}

TEST(StatsLoggerTest, AFailedUploadIsLoggedCountedAndStillTold) {
  ReportServer server;
  server.SetStatus(503);
  Lines log;
  Logger logger(Settings(server.Host()), &log, 15);
  logger.register_torrent("10.0.0.2", lt::torrent_handle());
  Quillmar::Jobs::RefPtr<Submitted> submitted(new Submitted);
  logger.submit("interval", submitted);
  ASSERT_TRUE(submitted->Wait());
  EXPECT_EQ(logger.uploads_failed(), 1);
  EXPECT_TRUE(log.lines.WaitFor("Statistics logging error: HTTP status 503"));
}

class ReportedDownloadTest : public ::testing::Test {
 protected:
  DownloaderParams Params() {
    DownloaderParams params = LoopbackParams();
    params.report = Settings(m_server.Host());
    params.report.statsInterval = 1;
    params.statsUploadWaitMs = 300;
    return params;
  }
  ReportServer m_server;
  TempFolder m_seedFolder;
  TempFolder m_data;
  NoConfig m_config;
  RecordingNotificationSink m_notifications;
  RecordingTorrentSink m_sink;
};

TEST_F(ReportedDownloadTest, TheReportIsFedDuringTheTransferAndSentAtTheEnd) {
  const BuiltTorrent torrent = TorrentBuilder().File("r.dat", Content(300000, 8)).Build();
  torrent.WriteFiles(m_seedFolder.Path());
  SeedSession seed;
  seed.Seed(torrent, m_seedFolder.Path());
  Downloader downloader(&m_config, &m_notifications, Params());
  Torrent* t = downloader.AddTorrentBuffer(&m_sink, torrent.bytes.data(), torrent.bytes.size(),
                                           m_data.Path().c_str(), nullptr, {}, 0, 0, true, false, 0);
  ASSERT_NE(t, nullptr);
  t->ConnectPeer("127.0.0.1", seed.Port());
  ASSERT_TRUE(m_sink.events.WaitFor("finished", 1, 20s));
  // A transfer line of the whole download (engine ticks come about once a second).
  lt::quillmar_stats_logger& logger = *downloader.CoreForTesting().stats;
  for (int i = 0; i < 400 && LastDownloadTotal(logger.report_text()) < 300000; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(LastDownloadTotal(logger.report_text()), 300000);
  downloader.Shutdown(t);
  ASSERT_TRUE(m_server.WaitForRequests(1));
  const std::string report = Decrypt(m_server.Requests()[0].body);
  EXPECT_NE(report.find("<torrent_hash>" + lt::aux::to_hex(torrent.hash) + "</torrent_hash>"),
            std::string::npos);
  EXPECT_NE(report.find("<fingerprint>" + lt::aux::to_hex(downloader.GetPeerId()) + "</fingerprint>"),
            std::string::npos);
  EXPECT_NE(report.find("<enable_p2p>1</enable_p2p>"), std::string::npos);
  EXPECT_GE(Occurrences(report, "<stats timestamp="), 1);
  EXPECT_NE(report.find("<reason>shutdown</reason>"), std::string::npos);
  ASSERT_TRUE(m_sink.events.WaitFor("removed"));
}

TEST_F(ReportedDownloadTest, StoppingADownloadWaitsForItsReportOnlyABoundedTime) {
  m_server.Hold();
  Downloader downloader(&m_config, &m_notifications, Params());
  const BuiltTorrent torrent = TorrentBuilder().File("r.dat", Content(1000, 8)).Build();
  Torrent* t = downloader.AddTorrentBuffer(&m_sink, torrent.bytes.data(), torrent.bytes.size(),
                                           m_data.Path().c_str(), nullptr, {}, 0, 0, true, true, 0);
  ASSERT_NE(t, nullptr);
  const auto start = std::chrono::steady_clock::now();
  downloader.Shutdown(t);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(m_notifications.lines.WaitFor("The last statistics report is still being sent"));
  ASSERT_TRUE(m_sink.events.WaitFor("removed"));
  ASSERT_TRUE(m_server.WaitForRequests(1));
  m_server.Release();
}

// The announces tell the tracker that a report follows the torrent; the report counts its
// uploads for the session, not for the torrent, so the torrent's upload counts stay 0 after
// uploads that succeeded and after ones that failed.
TEST_F(ReportedDownloadTest, AnnouncesCarryTheReportFlagAndTheTorrentsZeroUploadCounts) {
  const struct {
    int status;
    bool succeeded;
  } cases[] = {{200, true}, {503, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    m_server.SetStatus(c.status);
    TrackerServer tracker;
    tracker.Answer(200, "d8:intervali1800e5:peerslee");
    RecordingTorrentSink sink;
    DownloaderParams params = Params();
    params.report.submissionInterval = 1;
    Downloader downloader(&m_config, &m_notifications, params);
    const BuiltTorrent torrent =
        TorrentBuilder().File("r.dat", Content(1000, 8)).Tracker(tracker.URL()).Build();
    Torrent* t = downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                             m_data.Path().c_str(), nullptr, {}, 0, 0, true, false,
                                             0);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(tracker.WaitForAnnounces(1));
    const auto& stats = *downloader.CoreForTesting().stats;
    const auto uploaded = [&] {
      return c.succeeded ? stats.uploads_succeeded() > 0 : stats.uploads_failed() > 0;
    };
    for (int i = 0; i < 1000 && !uploaded(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(uploaded()) << m_server.Requests().size();
    t->GetState().handle.force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
    ASSERT_TRUE(tracker.WaitForAnnounces(2));
    for (const std::string& query : tracker.Queries()) {
      EXPECT_EQ(query.rfind("/announce?direct=0&stats=xl,1,ls,0,le,0&", 0), 0u) << query;
    }
    downloader.Shutdown(t);
    ASSERT_TRUE(sink.events.WaitFor("removed"));
  }
}

}  // namespace
}  // namespace Shared::BitTorrent
