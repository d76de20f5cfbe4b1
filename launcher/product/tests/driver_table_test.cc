// The driver table: splitting, rows, requirements, and the fetch with its local copy against a
// cpp-httplib server on loopback.
#include "launcher/product/DriverTable.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QSettings>

#include <atomic>
#include <memory>

#include "core/Testing/LoopbackServer.h"
#include "launcher/product/DriverSettings.h"
#include "launcher/product/testing/ProductTestSupport.h"

namespace Corvane {
namespace {

using HardwareAndDriverCheck::ParseRequirement;
using HardwareAndDriverCheck::Tokenize;

TEST(DriverTableTest, TokenizeKeepsInnerEmptyPiecesButNoEmptyRest) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a||b", {"a", "", "b"}}, {"a|", {"a"}},        {"", {}},
      {"|a", {"", "a"}},        {"||", {"", ""}},     {"a|b\r", {"a", "b\r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokenize(c.text, '|'), c.pieces) << c.text;
  }
}

TEST(DriverTableTest, RowsAreReadWholeOrNotAtAll) {
  struct Condition {
    int32_t category;
    const char* value;
    const char* upper;
    int32_t op;
  };
  struct Case {
    const char* line;
    bool valid;
    int32_t os = 0;
    int32_t hardware = 0;
    uint32_t vendor = 0;
    int32_t verdict = 0;
    const char* address = "";
    std::vector<Condition> conditions = {};
  };
  const Case cases[] = {
      {"OSX:VIDEO:DRIVER/RAM:10DE:1.6.36-/512-|DRIVER_OUT_OF_DATE|http://support/a",
       true, kDriverOsMac, kHardwareVideo, 0x10DE, kVerdictDriverOutOfDate, "http://support/a",
       {{kCategoryDriver, "1.6.36", "", kOperatorAtMost}, {kCategoryRam, "512", "", kOperatorAtMost}}},
      {"osx:video:shader_model:*:1.2_1.5|hardware_unsupported|x", true, kDriverOsMac,
       kHardwareVideo, 0xFFFFFFFFu, kVerdictUnsupported, "x",
       {{kCategoryShaderModel, "1.2", "1.5", kOperatorBetween}}},
      {"WIN7_64:VIDEO:DEVICE:1002:7|GOOD|y\r", true, 11, kHardwareVideo, 0x1002, kVerdictGood,
       "y\r", {{kCategoryDevice, "7", "", kOperatorEqual}}},
      {"OSX:AUDIO:FOO:zz:1.0-beta+|MAYBE|z", true, kDriverOsMac, 0, 0, kVerdictNone, "z",
       {{kCategoryNone, "1.0", "", kOperatorAtMost}}},
      {"LINUX:VIDEO:RENDERER:10DE:21F00*|POOR_PERFORMANCE|w", true, kDriverOsUnknown,
       kHardwareVideo, 0x10DE, kVerdictPoorPerformance, "w",
       {{kCategoryRenderer, "21F00", "", kOperatorNot}}},
      // Not valid: two categories and three values, four subfields, an empty address or values
      // subfield, an empty line, six conditions.
      {"OSX:VIDEO:DRIVER/RAM:10DE:1/2/3|GOOD|a", false},
      {"OSX:VIDEO:DRIVER:10DE|GOOD|a", false},
      {"OSX:VIDEO:DRIVER:10DE:1.0+|GOOD|", false},
      {"OSX:VIDEO:DRIVER:10DE:|GOOD|a", false},
      {"", false},
      {"OSX:VIDEO:RAM/RAM/RAM/RAM/RAM/RAM:*:1/2/3/4/5/6|GOOD|a", false},
      {"OSX:VIDEO:RAM/RAM/RAM/RAM/RAM:*:1/2/3/4/5|GOOD|a", true, kDriverOsMac, kHardwareVideo,
       0xFFFFFFFFu, kVerdictGood, "a",
       {{kCategoryRam, "1", "", kOperatorEqual}, {kCategoryRam, "2", "", kOperatorEqual},
        {kCategoryRam, "3", "", kOperatorEqual}, {kCategoryRam, "4", "", kOperatorEqual},
        {kCategoryRam, "5", "", kOperatorEqual}}},
  };
  for (const Case& c : cases) {
    const DriverTableRow row(c.line);
    EXPECT_EQ(row.valid, c.valid) << c.line;
    if (!c.valid) continue;
    EXPECT_EQ(row.os, c.os) << c.line;
    EXPECT_EQ(row.hardwareType, c.hardware) << c.line;
    EXPECT_EQ(row.vendorId, c.vendor) << c.line;
    EXPECT_EQ(row.verdict, c.verdict) << c.line;
    EXPECT_EQ(row.supportAddress, c.address) << c.line;
    ASSERT_EQ(row.count, c.conditions.size()) << c.line;
    for (size_t i = 0; i < c.conditions.size(); ++i) {
      EXPECT_EQ(row.conditions[i].category, c.conditions[i].category) << c.line << " " << i;
      EXPECT_EQ(row.conditions[i].value, c.conditions[i].value) << c.line << " " << i;
      EXPECT_EQ(row.conditions[i].upperBound, c.conditions[i].upper) << c.line << " " << i;
      EXPECT_EQ(row.conditions[i].op, c.conditions[i].op) << c.line << " " << i;
    }
  }
  EXPECT_TRUE(HardwareAndDriverCheck::IsAnyVendorLine("OSX:VIDEO:RAM:*:1|GOOD|a"));
  EXPECT_FALSE(HardwareAndDriverCheck::IsAnyVendorLine("OSX:VIDEO:RAM:10DE:1|GOOD|a"));
}

TEST(DriverTableTest, RequirementsHoldByTheirOperators) {
  using HardwareAndDriverCheck::NumericRequirementFails;
  using HardwareAndDriverCheck::VersionRequirementFails;
  using Version::Quad;
  struct VersionCase {
    const char* requirement;
    Quad machine;
    bool fails;
  };
  const VersionCase versions[] = {
      {"1.6.36-", Quad(1, 6, 36, 0), false},  {"1.6.36-", Quad(1, 6, 36, 1), true},
      {"1.6+", Quad(1, 6, 0, 0), false},      {"1.6+", Quad(1, 5, 99, 0), true},
      {"1.2_1.5", Quad(1, 2, 0, 0), false},   {"1.2_1.5", Quad(1, 5, 0, 0), false},
      {"1.2_1.5", Quad(1, 5, 0, 1), true},    {"1.2_", Quad(1, 3, 0, 0), true},  // no bound
      {"7", Quad(7, 0, 0, 0), false},         {"7", Quad(7, 0, 0, 1), true},
      {"2.0*", Quad(2, 0, 0, 0), true},       {"2.0*", Quad(2, 1, 0, 0), false},
      {"1.0+", Quad(0, 0, 0, 0), true},       // a driver without a version meets nothing
      {"1.0-", Quad(0, 0, 0, 0), true},
      {"beta-", Quad(1, 0, 0, 0), true},      // not a number: the invalid quad
  };
  for (const VersionCase& c : versions) {
    EXPECT_EQ(VersionRequirementFails(ParseRequirement(c.requirement), c.machine), c.fails)
        << c.requirement << " vs " << c.machine.ToString();
  }
  struct NumericCase {
    const char* requirement;
    uint32_t machine;
    const char* format;
    bool fails;
  };
  const NumericCase numbers[] = {
      {"511-", 256, "%d", false}, {"511-", 512, "%d", true},  {"512+", 512, "%d", false},
      {"512+", 0, "%d", true},    {"0863", 0x863, "%X", false}, {"0863*", 0x863, "%X", true},
      {"100_1FF", 0x1FF, "%X", false}, {"100_1FF", 0x200, "%X", true},
      {"zz", 5, "%d", true},      // unreadable reads 0
  };
  for (const NumericCase& c : numbers) {
    EXPECT_EQ(NumericRequirementFails(ParseRequirement(c.requirement), c.machine, c.format),
              c.fails)
        << c.requirement << " vs " << c.machine;
  }
  const DriverRequirement both = ParseRequirement("1.0-beta+");
  EXPECT_EQ(both.value, "1.0");
  EXPECT_EQ(both.op, kOperatorAtMost);
}

// The fetch against a loopback server that answers 304 to a matching If-Modified-Since.
class DriverFetchTest : public Testing::ProductTest {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(Folder()));
    HardwareAndDriverCheck::SetSupportFolderForTesting(Folder() + "/Support");
    m_server = std::make_unique<Quillmar::Testing::LoopbackServer>([this](httplib::Server& server) {
      server.Get("/update/Qor-video-enUS.txt", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
        ++requests;
        lastIfModifiedSince = request.get_header_value("If-Modified-Since");
        if (status != 200) {
          response.status = status;
          return;
        }
        if (lastIfModifiedSince == lastModified) {
          response.status = 304;
          return;
        }
        response.set_header("Last-Modified", lastModified);
        response.set_content(table, "text/plain");
      });
    });
    ASSERT_GT(m_server->Port(), 0);
    ProductHosts hosts;
    hosts.versionHost = "127.0.0.1:" + std::to_string(m_server->Port());
    SetProductHosts(hosts);
    entry = &UseProduct("qor");
  }
  void TearDown() override {
    m_server.reset();
    SetProductHosts(ProductHosts());
    HardwareAndDriverCheck::SetSupportFolderForTesting("");
  }

  std::string table = "OSX:VIDEO:RAM:*:511-|POOR_PERFORMANCE|http://support\n";
  std::string lastModified = "Sat, 19 Dec 2026 10:00:00 GMT";
  std::atomic<int> status{200};
  std::atomic<int> requests{0};
  std::string lastIfModifiedSince;
  Game* entry = nullptr;

 private:
  std::unique_ptr<Quillmar::Testing::LoopbackServer> m_server;
};

TEST_F(DriverFetchTest, ANewTableIsKeptWithItsDateAndNotFetchedAgainWhenUnchanged) {
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  EXPECT_EQ(lastIfModifiedSince, "");
  EXPECT_EQ(Testing::ReadFile(Folder() + "/Support/qor-driverinfo.txt"), table);
  EXPECT_EQ(HardwareAndDriverCheck::ReadModifiedDate(*entry), lastModified);
  EXPECT_EQ(HardwareAndDriverCheck::DriverInfoName(*entry).toStdString(),
            "Launcher.DriverInfo-qor");

  // Not modified: the local copy is read, whatever the server would send now.
  const std::string kept = table;
  table = "changed but not announced\n";
  EXPECT_EQ(UpdateDriverInfoFile(*entry), kept);
  EXPECT_EQ(lastIfModifiedSince, lastModified);

  lastModified = "Sun, 20 Dec 2026 10:00:00 GMT";
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  EXPECT_EQ(requests.load(), 3);
}

TEST_F(DriverFetchTest, AFailedDownloadKeepsTheLocalCopy) {
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  status = 500;
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  status = 404;
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  EXPECT_EQ(HardwareAndDriverCheck::ReadModifiedDate(*entry), lastModified);
}

TEST_F(DriverFetchTest, NoServerAndNoCopyGiveAnEmptyTable) {
  status = 404;
  EXPECT_EQ(UpdateDriverInfoFile(*entry), "");
  // No local copy: no date is sent, even when one is stored.
  HardwareAndDriverCheck::WriteModifiedDate("Mon, 01 Jan 2024 00:00:00 GMT", *entry);
  EXPECT_EQ(HardwareAndDriverCheck::ReadModifiedDate(*entry), std::nullopt);
  status = 200;
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  EXPECT_EQ(lastIfModifiedSince, "");
}

TEST_F(DriverFetchTest, AnOversizedTableIsRefusedAndTheCopyStays) {
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  const std::string kept = table;
  table = std::string(kMaxDriverTableBytes + 1, 'x');
  lastModified = "Mon, 21 Dec 2026 10:00:00 GMT";
  EXPECT_EQ(UpdateDriverInfoFile(*entry), kept);
}

}  // namespace
}  // namespace Corvane
