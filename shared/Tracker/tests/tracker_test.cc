#include "shared/Tracker/Tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "platform/MachineFacts.h"
#include "platform/MachineInfo.h"
#include "shared/MachineId/MachineId.h"
#include "shared/Tracker/testing/RecordingTracker.h"

namespace Tracker {
namespace {

using Quillmar::Platform::FakeMachineFacts;
using Quillmar::Platform::ScopedMachineFactsForTesting;
using Testing::RecordingTracker;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using Clock = std::chrono::steady_clock;

Endpoints Hosts(const std::string& americas, int port) {
  Endpoints endpoints;
  endpoints.americas = americas;
  endpoints.europe = "eu.example";
  endpoints.korea = "kr.example";
  endpoints.china = "cn.example";
  endpoints.taiwan = "tw.example";
  endpoints.port = port;
  return endpoints;
}

std::string Escaped(const std::string& text) {
  return UrlEscape(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest() : m_scope(&m_facts), m_machineScope(&m_machine) {
    ResetForTesting();
    m_facts.hostName = "quillmar-test";
    m_facts.primaryAddress = {{0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6}};
    m_machine.processor.features.mmx = m_machine.processor.features.sse = true;
    m_machine.processor.features.sse2 = m_machine.processor.features.sse3 = true;
    m_machine.cores = 4;
    m_machine.logicalProcessors = 8;
    m_machine.memory = uint64_t{16} << 30;
    m_facts.currentFolder = "/home/u/games";
    m_facts.volumes = {{"/home/u/games", {Quillmar::Platform::VolumeSize::Status::kKnown,
                                          500107862016}}};
  }
  ~TrackerTest() override { ResetForTesting(); }

  FakeMachineFacts m_facts;
  ScopedMachineFactsForTesting m_scope;
  Quillmar::Platform::FakeMachineInfo m_machine;
  Quillmar::Platform::ScopedMachineInfoForTesting m_machineScope;
};

TEST_F(TrackerTest, EndpointIsChosenByLocale) {
  struct Case {
    const char* locale;
    std::optional<std::string> endpoint;
  };
  const Case cases[] = {
      {"enUS", "http://us.example:3724/announce"}, {"esMX", "http://us.example:3724/announce"},
      {"PTBR", "http://us.example:3724/announce"}, {"ENGB", "http://eu.example:3724/announce"},
      {"deDE", "http://eu.example:3724/announce"}, {"eses", "http://eu.example:3724/announce"},
      {"frFR", "http://eu.example:3724/announce"}, {"ruRU", "http://eu.example:3724/announce"},
      {"ptPT", "http://eu.example:3724/announce"}, {"koKR", "http://kr.example:3724/announce"},
      {"zhCN", "http://cn.example:3724/announce"}, {"zhTW", "http://tw.example:3724/announce"},
      {"itIT", std::nullopt},                      {"en", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ResetForTesting();
    SetEndpoints(Hosts("us.example", 3724));
    EXPECT_EQ(Init("A", "V", c.locale), c.endpoint);
  }

  // A locale outside the table chooses nothing, and the next call looks again; once chosen, an
  // endpoint stays.
  ResetForTesting();
  SetEndpoints(Hosts("us.example", 80));
  EXPECT_EQ(SelectAnnounceUrl("itIT"), std::nullopt);
  EXPECT_EQ(SelectAnnounceUrl("enUS"), "http://us.example:80/announce");
  EXPECT_EQ(SelectAnnounceUrl("koKR"), "http://us.example:80/announce");

  // A given endpoint is kept by a later Init; an empty host leaves its region without one.
  ResetForTesting();
  SetAnnounceUrl("http://given:1/announce");
  EXPECT_EQ(Init("A", "V", "koKR"), "http://given:1/announce");
  ResetForTesting();
  SetEndpoints(Hosts("", 3724));
  EXPECT_EQ(Init("A", "V", "enUS"), std::nullopt);
}

TEST_F(TrackerTest, ReportIsAStartedAnnounceWithStatsThenAStoppedOneWithout) {
  RecordingTracker tracker;
  SetEndpoints(Hosts("127.0.0.1", tracker.Port()));
  ASSERT_EQ(Init("A", "V", "enUS"), tracker.Endpoint());
  SetInt("stg", 1000);
  SetInt("sta", 0);
  EXPECT_EQ(ReportText(), "&stats=app=A,ver=V,lang=enUS,stg=1000,sta=0");
  SendReport();

  uint8_t id[Shared::kMachineIdSize];
  Shared::ComputeMachineId(id);
  const std::string peerId = GetPeerId();
  EXPECT_EQ(peerId, "0757E97194AF0016D347");  // the first 10 bytes of this machine's identifier
  const std::string key = GetKey();
  EXPECT_THAT(key, MatchesRegex("[0-8]{8}"));
  const std::string fixed =
      "/announce?info_hash=DOTRYTALESOFEMBERFAL&peer_id=" + peerId + "&key=" + key +
      "&port=3724&uploaded=0";
  EXPECT_THAT(tracker.Targets(),
              ElementsAre(fixed + "&downloaded=0&left=1&event=started"
                                  "&stats=app=A,ver=V,lang=enUS,stg=1000,sta=0",
                          fixed + "&downloaded=1&left=0&event=stopped"));

  // Peer id and key are kept for the process.
  m_facts.hostName = "renamed";
  SendReport();
  EXPECT_EQ(tracker.Targets().size(), 4u);
  EXPECT_EQ(tracker.Targets()[2], tracker.Targets()[0]);
}

TEST_F(TrackerTest, TextsReachTheTrackerEscapedOnlyByTheHttpClient) {
  RecordingTracker tracker;
  SetAnnounceUrl(tracker.Endpoint().c_str());
  Init("A", "1.2 beta", "enUS");
  SetString("msg", "a&b");
  SendReport();
  ASSERT_EQ(tracker.Targets().size(), 2u);
  const std::string started = tracker.Targets()[0];
  EXPECT_THAT(started, ::testing::EndsWith("&stats=app=A,ver=1.2%20beta,lang=enUS,msg=a&b"));
}

TEST_F(TrackerTest, EntriesAreReplacedAtTheEndAndRenderedByType) {
  Init("A", "V", "itIT");
  SetInt("stg", 1);
  SetInt("sta", 0);
  EXPECT_EQ(FindData("stg"), 0u);
  SetInt("stg", 2);
  EXPECT_EQ(FindData("stg"), 1u);
  EXPECT_EQ(FindData("sta"), 0u);
  EXPECT_EQ(FindData("err"), 2u);
  SetInt64("bytes", int64_t{1} << 40);
  SetString("os", "Linux 6.1");
  SetString("long", std::string(300, 'x').c_str());
  EXPECT_EQ(ReportText(), "&stats=app=A,ver=V,lang=itIT,sta=0,stg=2,bytes=1099511627776,"
                          "os=Linux 6.1,long=" + std::string(250, 'x'));
  RemoveData("stg");
  RemoveData("absent");
  EXPECT_EQ(FindData("stg"), 4u);
  ClearReportData();
  EXPECT_EQ(ReportText(), "&stats=app=A,ver=V,lang=itIT");

  std::string longCode(2000, 'c');
  Init(longCode.c_str(), "V", "itIT");
  EXPECT_EQ(AppendStats(), "&stats=app=" + std::string(1023, 'c') + ",ver=V,lang=itIT");
}

TEST_F(TrackerTest, StageTextsAndWhatIsNotSent) {
  RecordingTracker tracker;
  SetEndpoints(Hosts("127.0.0.1", tracker.Port()));

  // Before Init a report sends nothing; a locale outside the table chooses no endpoint.
  SendReport();
  Init("A", "V", "itIT");
  SendReport();
  SendStage(4, 3, 2110);
  EXPECT_THAT(tracker.Targets(), IsEmpty());

  // The stage texts do not look at the started flag.
  ResetForTesting();
  SetAnnounceUrl(tracker.Endpoint().c_str());
  SendStage(5, 3, 0);
  Init("A", "V", "enUS");
  SendStage(4, 3, 2110);
  SendStageText("patch", 1);
  SendMessage("disk full");
  std::vector<std::string> stats;
  for (const std::string& target : tracker.Targets()) {
    const size_t at = target.find("&stats=");
    if (at != std::string::npos) stats.push_back(target.substr(at));
  }
  EXPECT_THAT(stats, ElementsAre("&stats=app=,ver=,lang=,stg=5,sta=3",
                                 "&stats=app=A,ver=V,lang=enUS,stg=4,sta=3,err=2110",
                                 "&stats=app=A,ver=V,lang=enUS,stg=patch,sta=1",
                                 "&stats=app=A,ver=V,lang=enUS,msg=disk%20full"));
  EXPECT_EQ(tracker.Targets().size(), 8u);
}

TEST_F(TrackerTest, EscapingKeepsOnlyTheSafeCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"DOTRYTALESOFEMBERFAL", "DOTRYTALESOFEMBERFAL"},
      {"0757E97194AF0016D347", "0757E97194AF0016D347"},
      {"az_AZ.09-/", "az_AZ.09-/"},
      {"a b", "a%20b"},
      {"=&%?~", "%3D%26%25%3F%7E"},
      {std::string("\x00\x7f\x80\xff", 4), "%00%7F%80%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.in), c.out) << c.in;
}

TEST_F(TrackerTest, AnAnnounceNeverWaitsLongerThanItsTimeOut) {
  // A tracker that takes both requests and answers neither: the announce ends at its time-out.
  {
    RecordingTracker silent(RecordingTracker::Mode::kSilent);
    SetAnnounceUrl(silent.Endpoint().c_str());
    SetTimeout(300);
    Init("A", "V", "enUS");
    const Clock::time_point start = Clock::now();
    SendReport();
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 1500);
    EXPECT_TRUE(silent.WaitForRequests(1));
  }

  // A request that cannot be started is not waited for.
  ResetForTesting();
  SetTimeout(5000);
  SetAnnounceUrl("http://[zz/announce");
  Init("A", "V", "enUS");
  const Clock::time_point start = Clock::now();
  SendReport();
  EXPECT_LT(MillisecondsSince(start), 2500);
}

}  // namespace
}  // namespace Tracker
