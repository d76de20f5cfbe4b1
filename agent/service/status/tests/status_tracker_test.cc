/*
 * Runs StatusTracker against a RecordingTracker on the local machine and compares the requests it
 * saw with the expected reports. The Tracker's entries and the build id belong to the process, so
 * the fixture resets them before and after each test. A test calls Configure before its first
 * Start, because that is when the modifier and the endpoints are read, and Draw replaces the
 * random draw with a fixed number.
 */
#include "agent/service/status/StatusTracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/settings/Settings.h"
#include "shared/Tracker/Tracker.h"
#include "shared/Tracker/testing/RecordingTracker.h"

namespace Vedev {
namespace {

using Tracker::Testing::RecordingTracker;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using Clock = std::chrono::steady_clock;

// The statistics text of each started announce the tracker saw.
std::vector<std::string> StatsOf(RecordingTracker& tracker) {
  std::vector<std::string> stats;
  for (const std::string& target : tracker.Targets()) {
    // The searched text is 7 characters long, so at + 7 is where the statistics begin. Requests
    // without it, such as the stopped announces, are left out.
    const size_t at = target.find("&stats=");
    if (at != std::string::npos) stats.push_back(target.substr(at + 7));
  }
  return stats;
}

class StatusTrackerTest : public ::testing::Test {
 protected:
  StatusTrackerTest() {
    Tracker::ResetForTesting();
    StatusTracker::ResetBuildIdForTesting();
    // The fourth part is what the expected texts show as ver=4321.
    StatusTracker::SetVersionSource([] { return Version::Quad(2, 1, 0, 4321); });
  }
  ~StatusTrackerTest() override {
    Tracker::ResetForTesting();
    StatusTracker::ResetBuildIdForTesting();
  }

  // Points the American and European endpoints at `tracker` and sets the modifier (null leaves
  // it missing).
  void Configure(RecordingTracker& tracker, const char* modifier) {
    std::string xml = "<config><setting name=\"tracker_host_us\" value=\"127.0.0.1\"/>"
                      "<setting name=\"tracker_host_eu\" value=\"127.0.0.1\"/>"
                      "<setting name=\"tracker_port\" value=\"" +
                      std::to_string(tracker.Port()) + "\"/>";
    if (modifier != nullptr) {
      xml += "<setting name=\"tracker_report_modifier\" value=\"" + std::string(modifier) + "\"/>";
    }
    ASSERT_TRUE(m_settings.SetText(xml + "</config>"));
  }

  // Reports that a test expects to arrive get a generous time-out, so a loaded machine does not
  // turn a slow answer into a lost report; the time-out test sets its own.
  StatusTracker::Options Draw(int32_t value, uint32_t timeoutMs = 30000) {
    StatusTracker::Options options;
    // Captured by copy, because the function outlives this call.
    options.draw = [value] { return value; };
    options.timeoutMs = timeoutMs;
    return options;
  }

  Settings m_settings;
};

TEST_F(StatusTrackerTest, ReportsTheStartAndEachFailingStage) {
  RecordingTracker tracker;
  Configure(tracker, "1");
  // Every number is a multiple of 1, so any draw reports here.
  StatusTracker status(m_settings, Draw(12345));
  EXPECT_TRUE(status.Start("deDE"));
  status.ReportStage(4, 2110);
  status.ReportStage(7, 0);
  EXPECT_TRUE(status.Start("enUS"));  // decided: nothing more is sent

  // Each text keeps the locale of the first Start, and the entries stand in the order in which
  // they were set.
  EXPECT_THAT(StatsOf(tracker), ElementsAre("app=DAZA,ver=4321,lang=deDE,stg=1000,sta=0",
                                            "app=DAZA,ver=4321,lang=deDE,sta=3,stg=4,err=2110",
                                            "app=DAZA,ver=4321,lang=deDE,sta=3,stg=7,err=0"));
  const std::vector<std::string> targets = tracker.Targets();
  // Three reports make two requests each: the started announce at the even index and the stopped
  // one at the odd index after it.
  ASSERT_EQ(targets.size(), 6u);
  for (size_t i = 1; i < targets.size(); i += 2) {
    EXPECT_THAT(targets[i], EndsWith("&downloaded=1&left=0&event=stopped"));
  }
  // The entries were removed again after each report.
  EXPECT_EQ(Tracker::FindData("sta"), 0u);
  EXPECT_EQ(Tracker::ReportText(), "&stats=app=DAZA,ver=4321,lang=deDE");
}

TEST_F(StatusTrackerTest, AStageBeforeStartStartsWithEnglish) {
  RecordingTracker tracker;
  Configure(tracker, "1");
  StatusTracker status(m_settings, Draw(3));
  // This single call produces two reports, the start and then the failed stage.
  status.ReportStage(0, 0);
  EXPECT_THAT(StatsOf(tracker), ElementsAre("app=DAZA,ver=4321,lang=enUS,stg=1000,sta=0",
                                            "app=DAZA,ver=4321,lang=enUS,sta=3,stg=0,err=0"));
}

TEST_F(StatusTrackerTest, OnlyASampleOfProcessesReports) {
  struct Case {
    const char* name;
    const char* modifier;  // null: the setting is missing
    int32_t draw;
    bool reports;
  };
  // The draws are chosen by their remainders: 200 % 100 and 21 % 7 are 0, 150 % 100 is 50 and 22 %
  // 7 is 1. For the modifier -5 the draw 10 also leaves 0, so only the refusal of negative
  // modifiers keeps that case from reporting.
  const Case cases[] = {
      {"default 100, a draw that is a multiple", nullptr, 200, true},
      {"default 100, a draw that is not", nullptr, 150, false},
      {"modifier 7, draw 21", "7", 21, true},
      {"modifier 7, draw 22", "7", 22, false},
      {"modifier 0 is refused", "0", 0, false},
      {"a negative modifier is refused", "-5", 10, false},
      {"a modifier that is no number reads as 0", "often", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker::ResetForTesting();
    RecordingTracker tracker;
    // Loading a text never removes a setting, so without this reset a modifier from one case would
    // remain for a case that leaves it out.
    m_settings.ResetForTesting();
    Configure(tracker, c.modifier);
    // A marker set before Start shows whether a process that does not report leaves the shared
    // entries alone.
    Tracker::SetInt("before", 1);
    StatusTracker status(m_settings, Draw(c.draw));
    EXPECT_EQ(status.Start("enUS"), c.reports);
    status.ReportStage(5, 2115);
    // The start and the failed stage make two requests each, hence 4.
    EXPECT_EQ(tracker.Targets().size(), c.reports ? 4u : 0u);
    if (!c.reports) {
      EXPECT_EQ(Tracker::FindData("sta"), 1u);  // only "before": nothing was touched
    }
    if (c.modifier == nullptr) {
      // Reading the missing modifier has stored its default in the settings.
      EXPECT_EQ(m_settings.Find("tracker_report_modifier"), "100");
    }
  }
}

TEST_F(StatusTrackerTest, ALocaleWithoutAnEndpointSendsNothing) {
  RecordingTracker tracker;
  Configure(tracker, "1");
  StatusTracker status(m_settings, Draw(0));
  // The answer is the decision to report, not whether anything could be sent, so it is true even
  // for a locale without an endpoint.
  EXPECT_TRUE(status.Start("itIT"));
  status.ReportStage(3, 2511);
  EXPECT_THAT(tracker.Targets(), IsEmpty());
}

TEST_F(StatusTrackerTest, AReportNeverHoldsItsCallerLongerThanTheTimeOut) {
  RecordingTracker silent(RecordingTracker::Mode::kSilent);
  Configure(silent, "1");
  StatusTracker status(m_settings, Draw(0, 300));
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(status.Start("enUS"));
  status.ReportStage(7, 0);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Two reports of at most 300 ms each, plus 1000 ms of slack for a busy machine, give a limit of
  // 1600 ms.
  EXPECT_LT(elapsed, 2 * 300 + 1000);
  // Without a request that really arrived, the short time would prove nothing.
  EXPECT_TRUE(silent.WaitForRequests(1));
}

TEST_F(StatusTrackerTest, ReportsFromManyThreadsNeverMixTheirEntries) {
  RecordingTracker tracker;
  Configure(tracker, "1");
  StatusTracker status(m_settings, Draw(0));
  ASSERT_TRUE(status.Start("enUS"));
  std::vector<std::thread> threads;
  for (int stage = 0; stage < 8; ++stage) {
    // Stage and error carry the same number, so a mixed report gives itself away: stage 3 must
    // come with err=2003, where the form captures "3" and "03" and both read as 3.
    threads.emplace_back([&status, stage] { status.ReportStage(stage, 2000 + stage); });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> seen;
  const std::regex form("app=DAZA,ver=4321,lang=enUS,sta=3,stg=(\\d),err=20(\\d\\d)");
  for (const std::string& stats : StatsOf(tracker)) {
    std::smatch match;
    if (stats == "app=DAZA,ver=4321,lang=enUS,stg=1000,sta=0") continue;
    ASSERT_TRUE(std::regex_match(stats, match, form)) << stats;
    EXPECT_EQ(std::stoi(match[1]), std::stoi(match[2]));
    seen.insert(match[1]);
  }
  // Eight different stages mean that no thread's report was lost.
  EXPECT_EQ(seen.size(), 8u);
}

TEST_F(StatusTrackerTest, BuildIdIsTheFourthPartOfTheVersion) {
  struct Case {
    const char* name;
    bool hasSource;
    Version::Quad version;
    std::string id;
  };
  const Case cases[] = {
      {"a bundle version", true, Version::Quad(2, 1, 0, 4321), "4321"},
      {"eight digits are cut to seven", true, Version::Quad(1, 0, 0, 12345678), "1234567"},
      {"an unreadable version", true, Version::Quad(), "0"},
      {"no version source", false, Version::Quad(), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also drops the source set by the fixture, which the case without a source depends on.
    StatusTracker::ResetBuildIdForTesting();
    const Version::Quad version = c.version;
    if (c.hasSource) StatusTracker::SetVersionSource([version] { return version; });
    EXPECT_EQ(StatusTracker::GetBuildId(), c.id);
    // If the id were computed again, this source would turn it into "9".
    StatusTracker::SetVersionSource([] { return Version::Quad(9, 9, 9, 9); });
    EXPECT_EQ(StatusTracker::GetBuildId(), c.id);  // kept from its first use
  }
}

}  // namespace
}  // namespace Vedev
