/*
 * Checks a Configuration on top of a real settings store: which defaults it writes there, what the
 * typed reads make of the stored text, and which changes it logs. The tests change the store both
 * before and after the configuration is made, because some values are read once at construction
 * and others at each read. Values given through the setters live in the configuration itself and
 * are read back through the getters or by setting id.
 */
#include "agent/download/Configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/service/settings/Settings.h"

namespace Downloader {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A number that no setting in these tests has, so an output that was left alone can be told from
// one that was written.
constexpr int32_t kUntouched = -12345;

class ConfigurationTest : public ::testing::Test {
 protected:
  Quillmar::Jobs::RefPtr<Configuration> Make() {
    return Quillmar::Jobs::RefPtr<Configuration>(
        new Configuration(m_store, [] { return std::string("1.2.3.4"); }));
  }
  // Adds to the store or overwrites one setting and leaves the others: ReportEnabled is still "1"
  // after ReportHost has been stored. The value goes into the XML as it is, so it must not hold
  // quotes or markup.
  void Store(const std::string& name, const std::string& value) {
    ASSERT_TRUE(m_store.SetText("<c><setting name=\"" + name + "\" value=\"" + value + "\"/></c>"));
  }
  // Since the vector handed in is empty, the swap leaves the log empty as well, and the next call
  // returns just the newer changes.
  std::vector<std::string> ChangeLog(Configuration& configuration) {
    std::vector<std::string> lines;
    configuration.TakeChangeLog(&lines);
    return lines;
  }

  Vedev::Settings m_store;
};

TEST_F(ConfigurationTest, AnEmptyStoreEndsWithTheDefaults) {
  auto configuration = Make();
  // Settings with a default to store. The loop below goes through each id, so a setting that is
  // not listed here must be absent from the store, not just empty.
  const std::map<std::string, std::string> expected = {
      {"EnableOutgoingTCP", "1"},
      {"EnableOutgoingUTP", "1"},
      {"EnableIncomingTCP", "1"},
      {"EnableIncomingUTP", "1"},
      {"URLSeedWaitRetry", "5"},
      {"ConnectionsLimit", "50"},
      {"ConnectionSpeed", "6"},
      {"MaxPeerListSize", "300"},
      {"MaxPausedPeerListSize", "300"},
      {"MaxPexPeers", "10"},
      {"EnablePex", "1"},
      {"ListenPortMin", "6881"},
      {"ListenPortMax", "6999"},
      {"NumActiveWebSeeds", "5"},
      {"NumTestingWebSeeds", "2"},
      {"IntervalBetweenPerformanceAlerts", "120"},
      {"ReportEnabled", "0"},
      {"ReportPercentage", "0"},
      {"ReportBucket", kDefaultReportBucket},
      {"ReportStatsInterval", "20"},
      {"ReportSubmissionInterval", "360"},
      {"ReportDetailLevel", "3"},
      {"UrlSeedBanDuration", "1"},
  };
  for (int32_t id = 0; id < kSettingCount; ++id) {
    auto it = expected.find(SettingName(id));
    EXPECT_EQ(m_store.Find(SettingName(id)),
              it == expected.end() ? std::nullopt : std::optional<std::string>(it->second))
        << SettingName(id);
  }
  EXPECT_EQ(SettingName(0), std::string("EnableOutgoingTCP"));
  EXPECT_EQ(SettingName(31), std::string("UrlSeedBanDuration"));
  // Ids run from 0 to 31; one past the end has an empty name.
  EXPECT_EQ(SettingName(32), std::string(""));
  EXPECT_EQ(configuration->GetPortRange(), std::make_pair(6881, 6999));

  // What each typed read answers for each id: nothing, or its value.
  struct Case {
    int32_t id;
    std::optional<bool> flag;
    std::optional<int32_t> number;
  };
  // No id answers both as a flag and as a number; some, like 6 and 18, answer neither, and nor do
  // -1 and 32, which lie outside the range. Id 7 reads 100 although the store holds 50 for
  // ConnectionsLimit, because that number comes from the configuration's own field.
  const Case cases[] = {
      {0, true, {}},   {1, true, {}},    {2, true, {}},    {3, true, {}},   {4, false, {}},
      {5, {}, 5},      {6, {}, {}},      {7, {}, 100},     {8, {}, 6},      {9, {}, 300},
      {10, {}, 300},   {11, {}, 10},     {12, true, {}},   {13, false, {}}, {14, {}, 0},
      {15, {}, 0},     {16, {}, 0},      {17, {}, 0},      {18, {}, {}},    {19, {}, {}},
      {20, true, {}},  {21, {}, 5},      {22, {}, 2},      {23, {}, 120},   {24, false, {}},
      {25, {}, 0},     {26, {}, {}},     {27, {}, {}},     {28, {}, 20},    {29, {}, 360},
      {30, {}, 3},     {31, {}, 1},      {-1, {}, {}},     {32, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Starts as true, so a flag that reads false proves that the output was written, and a refused
    // read has to leave it true.
    bool flag = true;
    EXPECT_EQ(configuration->GetBool(c.id, &flag), c.flag.has_value());
    EXPECT_EQ(flag, c.flag.value_or(true));
    int32_t number = kUntouched;
    EXPECT_EQ(configuration->GetInt(c.id, &number), c.number.has_value());
    EXPECT_EQ(number, c.number.value_or(kUntouched));
  }
  std::string text = "untouched";
  // A numeric setting is refused as text, and the output keeps what it held.
  EXPECT_FALSE(configuration->GetString(5, &text));
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(configuration->GetString(kUserAgent, &text));
  EXPECT_EQ(text, "QuillmarAgent/1.2.3.4");
}

TEST_F(ConfigurationTest, TypedReadsFollowTheStoreAndTheirRules) {
  // Stored before the configuration is made, since the port range is read at construction. A lower
  // end above the upper one is kept as it is: 7000 to 6999.
  Store("ListenPortMin", "7000");
  auto configuration = Make();
  EXPECT_EQ(configuration->GetPortRange(), std::make_pair(7000, 6999));
  Store("ListenPortMax", "8000");
  EXPECT_EQ(configuration->GetPortRange(), std::make_pair(7000, 6999));  // read once

  // A flag is true only for exactly "1".
  struct FlagCase {
    const char* text;
    bool value;
  };
  const FlagCase flags[] = {{"1", true},  {"true", false}, {"yes", false},
                            {" 1", false}, {"1 ", false},  {"0", false}, {"", false}};
  for (const FlagCase& c : flags) {
    Store("EnableOutgoingTCP", c.text);
    // Starting from the opposite value makes a read that reports success without writing anything
    // fail.
    bool value = !c.value;
    EXPECT_TRUE(configuration->GetBool(kEnableOutgoingTCP, &value));
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
  // This flag reads false whatever is stored, even for "1".
  Store("StrictEndGameMode", "1");
  bool strict = true;
  EXPECT_TRUE(configuration->GetBool(kStrictEndGameMode, &strict));
  EXPECT_FALSE(strict);

  // Integers from their leading digits; the connections limit is the field, not the store.
  struct IntCase {
    const char* text;
    int32_t value;
  };
  // Text without leading digits still counts as a successful read and gives 0, not the default of
  // 5.
  const IntCase numbers[] = {{"9", 9}, {"12abc", 12}, {"-3", -3}, {"abc", 0}};
  for (const IntCase& c : numbers) {
    Store("URLSeedWaitRetry", c.text);
    int32_t value = kUntouched;
    EXPECT_TRUE(configuration->GetInt(kURLSeedWaitRetry, &value));
    EXPECT_EQ(value, c.value) << c.text;
  }
  Store("ConnectionsLimit", "50");
  int32_t connections = 0;
  EXPECT_TRUE(configuration->GetInt(kConnectionsLimit, &connections));
  EXPECT_EQ(connections, 100);

  // A store emptied later gets the defaults back as they are read.
  m_store.ResetForTesting();
  // Reading has a side effect here: the default of 10 is returned and also written back to the
  // emptied store.
  int32_t pex = 0;
  EXPECT_TRUE(configuration->GetInt(kMaxPexPeers, &pex));
  EXPECT_EQ(pex, 10);
  EXPECT_EQ(m_store.Find("MaxPexPeers"), "10");
}

// Reports need both the flag and a host; the flag alone does not switch them on.
TEST_F(ConfigurationTest, ReportSettings) {
  auto configuration = Make();
  EXPECT_EQ(configuration->GetReportBucket(), kDefaultReportBucket);
  EXPECT_EQ(configuration->GetReportStatsInterval(), 20);
  EXPECT_EQ(configuration->GetReportSubmissionInterval(), 360);
  Store("ReportEnabled", "1");
  EXPECT_FALSE(configuration->IsReportEnabled());  // no host yet
  EXPECT_EQ(configuration->GetReportHost(), "");
  Store("ReportHost", "stats.example");
  EXPECT_TRUE(configuration->IsReportEnabled());

  m_store.ResetForTesting();
  // For a setting with no default of its own, the text already in the output serves as the
  // default: it is returned and stored.
  std::string host = "given default";
  EXPECT_TRUE(configuration->GetString(kReportHost, &host));
  EXPECT_EQ(host, "given default");
  EXPECT_EQ(m_store.Find("ReportHost"), "given default");
  // A stored value wins over the text handed in.
  std::string bucket = "bucket-b";
  Store("ReportBucket", "bucket-a");
  EXPECT_TRUE(configuration->GetString(kReportBucket, &bucket));
  EXPECT_EQ(bucket, "bucket-a");
}

// The data path and the option for adding torrents are set first but leave no line. Emptying the
// tags leaves two, the clearing and an empty addition.
TEST_F(ConfigurationTest, ChangesAreLoggedAsTheyAreMade) {
  auto configuration = Make();
  configuration->SetDataPath("/games/Quillmar/priority.lst");
  configuration->SetAddTorrentOption(1);
  configuration->SetStopAtBin(3);
  configuration->SetForceFullFileCheck(true);
  configuration->SetP2PEnabled(false);
  // The fields are local download, local upload, download, upload and connections. The log names
  // the uploads first, so 1, 2, 3, 4 appear there as 2, 1, 4, 3, and the connections limit of 5 is
  // not logged.
  configuration->SetRateLimits({1, 2, 3, 4, 5});
  configuration->SetThresholds({500});
  configuration->SetTags({});
  configuration->AddTags({"base", "NEXT"});
  EXPECT_THAT(
      ChangeLog(*configuration),
      ElementsAre("Change stop_at_bin - previous: -1 new: 3",
                  "Change force_full_file_check - previous: false new: true",
                  "Change update_p2p_enabled - previous: true new: false",
                  "Change rate_limits - previous:  | local_upload: 0, local_download: 0, "
                  "remote_upload: 0, remote_download: 0 |  new:  | local_upload: 2, "
                  "local_download: 1, remote_upload: 4, remote_download: 3 | ",
                  "Change thresholds - previous:  | 2147483647 2147483647 |  new:  | 500 "
                  "2147483647 | ",
                  "clearing old tags", "Add tags: ", "Add tags: base, NEXT, "));

  // TakeChangeLog swaps: the caller's lines take the log's place.
  std::vector<std::string> lines = {"kept"};
  configuration->TakeChangeLog(&lines);
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_THAT(ChangeLog(*configuration), ElementsAre("kept"));
  configuration->SetStopAtBin(-1);
  // Throws away the line about stop_at_bin but not the change itself, which still reads -1 below.
  configuration->ClearChangeLog();
  EXPECT_THAT(ChangeLog(*configuration), IsEmpty());

  EXPECT_EQ(configuration->GetDataPath(), "/games/Quillmar/priority.lst");
  EXPECT_EQ(configuration->GetAddTorrentOption(), 1);
  EXPECT_FALSE(configuration->IsP2PEnabled());
  EXPECT_EQ(configuration->GetStopAtBin(), -1);
  const RateLimits limits{1, 2, 3, 4, 5};
  EXPECT_EQ(configuration->GetRateLimits(), limits);
  struct LimitCase {
    int32_t id;
    int32_t value;
  };
  // The same limits read by setting id, each from the field set above; this is also where the
  // connections limit of 5 shows.
  for (const LimitCase& c : {LimitCase{kLocalDownloadRateLimit, 1}, {kLocalUploadRateLimit, 2},
                             {kDownloadRateLimit, 3}, {kUploadRateLimit, 4},
                             {kConnectionsLimit, 5}}) {
    int32_t value = 0;
    EXPECT_TRUE(configuration->GetInt(c.id, &value));
    EXPECT_EQ(value, c.value) << c.id;
  }
  bool flag = false;
  // The forced check set above is what this flag reports; by default it reads false.
  EXPECT_TRUE(configuration->GetBool(kEnableFullFileCheck, &flag));
  EXPECT_TRUE(flag);
}

TEST_F(ConfigurationTest, ThresholdsTagsAndDataPath) {
  auto configuration = Make();
  EXPECT_EQ(configuration->GetDataPath(), std::nullopt);
  EXPECT_EQ(configuration->GetFirstThreshold(), kNoThreshold);
  EXPECT_EQ(configuration->GetSecondThreshold(), kNoThreshold);
  struct Case {
    std::vector<int32_t> given;
    int32_t first, second;
    std::string logged;
  };
  // A short list is filled up with kNoThreshold, in the reads as in the log. From a longer one the
  // log keeps all three numbers, while the getters give the first two.
  const Case cases[] = {
      {{}, kNoThreshold, kNoThreshold, " | 2147483647 2147483647 | "},
      {{500}, 500, kNoThreshold, " | 500 2147483647 | "},
      {{1, 2, 3}, 1, 2, " | 1 2 3 | "},
  };
  for (const Case& c : cases) {
    configuration->SetThresholds(c.given);
    EXPECT_EQ(configuration->GetFirstThreshold(), c.first);
    EXPECT_EQ(configuration->GetSecondThreshold(), c.second);
    const std::vector<std::string> log = ChangeLog(*configuration);
    ASSERT_EQ(log.size(), 1u);
    // Only the end is compared, because the previous thresholds in the same line differ from case
    // to case.
    EXPECT_THAT(log[0], ::testing::EndsWith(" new: " + c.logged));
  }

  // The tag is matched with its case: "next" does not count as NEXT, and both are kept side by
  // side.
  configuration->SetTags({"next"});
  EXPECT_FALSE(configuration->HasNextTag());
  configuration->AddTags({"NEXT"});
  EXPECT_TRUE(configuration->HasNextTag());
  EXPECT_THAT(configuration->GetTags(), ElementsAre("next", "NEXT"));
  configuration->SetTags({});
  EXPECT_THAT(configuration->GetTags(), IsEmpty());

  configuration->SetDataPath("/a");
  EXPECT_EQ(configuration->GetDataPath(), "/a");
  // An empty path counts as none, the same as before one was set.
  configuration->SetDataPath("");
  EXPECT_EQ(configuration->GetDataPath(), std::nullopt);
}

}  // namespace
}  // namespace Downloader
