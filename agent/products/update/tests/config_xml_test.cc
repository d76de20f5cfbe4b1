// The configuration XML reader and what the record derives from it: sections of the product,
// servers, settings, thresholds, priority files, the baseline and the speed thresholds' choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/products/ProductConfig.h"
#include "agent/products/update/ConfigXml.h"

namespace Vedev {
namespace {

// Serves as the file name in the priority file URLs. An entry whose URL lacks an MD5, such as
// "no-md5.txt" below, is not kept.
const char kMd5[] = "00112233445566778899AABBCCDDEEFF";

// The order of the elements matters here: a priority file gets its full URL from the servers read
// before it, so "early" and "late" stand on either side of the product's first section.
TEST(ConfigXmlTest, OnlyTheProductsSectionsCountButPriorityFilesCountAnywhere) {
  ProductConfig config;
  config.configXml = std::string("<config>") +
                     "<priorityfile product=\"lay\" type=\"enUS\" url=\"early/" + kMd5 + ".txt\"/>"
                     "<setting name=\"outside\" value=\"1\"/>"
                     "<version product=\"other\"><server id=\"x\" url=\"http://x/\"/></version>"
                     "<version product=\"qor\">"
                     "<server url=\"http://cdn.example/qor\" id=\"us\" extra=\"1\"/>"
                     "<server id=\"no-url\"/>"
                     "<threshold speed=\"1000\" red=\"1\" yellow=\"2\"/>"
                     "<threshold speed=\"5000\" red=\"3\" yellow=\"4\"/>"
                     "<threshold speed=\"-1\" red=\"5\" yellow=\"6\"/>"
                     "<setting name=\"baseline-OSX\" value=\"base.KVX\"/>"
                     "<setting name=\"empty\"/><setting name=\"\" value=\"ignored\"/>"
                     "</version>"
                     "<priorityfile product=\"lay\" type=\"deDE\" url=\"late/" + kMd5 + ".txt\"/>"
                     "<priorityfile product=\"lay\" type=\"frFR\" url=\"no-md5.txt\"/>"
                     "<version product=\"qor\"><setting name=\"second\" value=\"2\"/></version>"
                     "</config>";
  ASSERT_TRUE(ParseProductConfigXml(config, "qor"));
  // Two servers are left out: the one in the other product's section and the one without a URL.
  ASSERT_EQ(config.servers.size(), 1u);
  EXPECT_EQ(config.servers[0].id, "us");
  // The reader adds the missing slash at the end, so a file name can be appended directly, as
  // GetBaselineUrl does below.
  EXPECT_EQ(config.servers[0].url, "http://cdn.example/qor/");
  EXPECT_EQ(config.settings.count("outside"), 0u);
  EXPECT_EQ(config.settings["empty"], "");
  // A second section of the same product adds to what the first one gave.
  EXPECT_EQ(config.settings["second"], "2");
  EXPECT_EQ(config.settings.count(""), 0u);
  EXPECT_EQ(config.GetBaseline("OSX"), "base.KVX");
  EXPECT_EQ(config.GetBaselineUrl("OSX"), "http://cdn.example/qor/base.KVX");
  // Before the first server the full URL has no server part.
  EXPECT_EQ(config.GetPriorityFile("lay", "enUS").fullUrl, std::string("early/") + kMd5 + ".txt");
  // The lookup ignores case in both product and type: "LAY" and "dede" find the entry for "lay"
  // and "deDE".
  EXPECT_EQ(config.GetPriorityFile("LAY", "dede").fullUrl,
            std::string("http://cdn.example/qor/late/") + kMd5 + ".txt");
  EXPECT_EQ(config.GetPriorityFile("lay", "frFR").url, "");
  // The entry with speed -1 is dropped, and the rest are kept with the highest speed first,
  // although the document names 1000 before 5000.
  ASSERT_EQ(config.thresholds.size(), 2u);
  EXPECT_EQ(config.thresholds[0].speed, 5000);
}

// A false result does not mean an empty configuration: the document cut off after its first server
// still leaves that server. Product names are compared with case, so "QOR" is no section of "qor".
TEST(ConfigXmlTest, BrokenXmlOrNoSectionFailsAndKeepsWhatWasRead) {
  struct Case {
    const char* xml;
    size_t servers;
  } cases[] = {
      {"", 0},
      {"<version product=\"qor\"><server id=\"a\" url=\"u\"/><broken", 1},
      {"<version product=\"QOR\"><server id=\"a\" url=\"u\"/></version>", 0},
      // A document from the network that declares entities is refused, whatever it holds.
      {"<!DOCTYPE c [<!ENTITY a \"x\">]><version product=\"qor\">"
       "<server id=\"a\" url=\"u\"/></version>", 0},
  };
  for (const Case& c : cases) {
    ProductConfig config;
    config.configXml = c.xml;
    EXPECT_FALSE(ParseProductConfigXml(config, "qor")) << c.xml;
    EXPECT_EQ(config.servers.size(), c.servers) << c.xml;
  }
}

// Without entries the pair is -1 and 2147483647, the largest int32_t.
TEST(ThresholdsTest, TheEntryBelowTheMeasuredSpeedGivesThePair) {
  ProductConfig config;
  EXPECT_EQ(config.FindThreshold(12345, false).red, -1);
  EXPECT_EQ(config.FindThreshold(12345, false).yellow, 2147483647);
  config.thresholds.clear();
  // The values are red, yellow, speed, unlike the XML above, which names the speed first. After
  // the three calls the order is 5000, 1000 with red 1, 1000 with red 7.
  config.AddThreshold({1, 2, 1000});
  config.AddThreshold({3, 4, 5000});
  config.AddThreshold({7, 8, 1000});  // after the entry of the same speed
  // The first entry below the speed wins: 6000 finds the 5000 entry and 3000 the first of the two
  // at 1000. Nothing lies below 800, so the last entry is taken, or the first one with firstOnly.
  struct Case {
    int64_t speed;
    bool firstOnly;
    int32_t red;
  } cases[] = {{6000, false, 3}, {3000, false, 1}, {800, false, 7}, {800, true, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(config.FindThreshold(c.speed, c.firstOnly).red, c.red) << c.speed;
  }
  std::vector<int32_t> pair;
  EXPECT_TRUE(config.GetThresholdPair(6000, false, pair));
  EXPECT_EQ(pair, (std::vector<int32_t>{3, 4}));
  // The result tells whether `pair` changed, so asking again at the same speed gives false. At
  // 3000 the pair becomes 1 and 2, and the result is true again.
  EXPECT_FALSE(config.GetThresholdPair(6000, false, pair));
  EXPECT_TRUE(config.GetThresholdPair(3000, false, pair));
}

TEST(ThresholdsTest, AFreshConfigurationBringsItsThresholdsOnlyWithANewXml) {
  ProductConfig kept;
  kept.AddThreshold({1, 2, 100});
  ProductConfig fresh;
  fresh.AddThreshold({5, 6, 100});
  kept.TakeFrom(fresh);  // the same (zero) XML MD5
  EXPECT_EQ(kept.thresholds[0].red, 1);
  // One differing byte makes the hashes unequal, and the fresh thresholds then replace the kept
  // ones. If they were merely added, the new entry of equal speed would come second and red would
  // still be 1.
  fresh.configXmlHash[0] = 1;
  kept.TakeFrom(fresh);
  EXPECT_EQ(kept.thresholds[0].red, 5);
}

}  // namespace
}  // namespace Vedev
