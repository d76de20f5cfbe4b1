// The driver table: splitting, rows, requirements, and the fetch with its local copy from the
// maker's web server on loopback.
#include "launcher/product/DriverTable.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <QSettings>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "launcher/product/DriverSettings.h"
#include "launcher/product/testing/ProductTestSupport.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Corvane {
namespace {

using HardwareAndDriverCheck::ParseRequirement;
using HardwareAndDriverCheck::Tokenize;

// A separator closes the piece before it, even an empty one, so "||" gives two empty pieces. What
// follows the last separator counts as a piece only if it has text, and a carriage return is text.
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
  // The defaults let a row that must be refused name just its line and false; the loop below reads
  // no other field of such a case.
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
  // Categories and values pair up by position: in DRIVER/RAM with 1.6.36-/512- the driver takes
  // the first value and the memory the second. Vendors are read as hexadecimal, "*" becomes
  // 0xFFFFFFFF and the unreadable "zz" becomes 0. Unknown words do not make a row invalid: LINUX,
  // AUDIO, FOO and MAYBE each give their field's neutral value. Lower-case keywords read the same
  // as upper-case ones.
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
    // A wrong count must end the test here, because the loop below indexes the row's conditions by
    // the expected number.
    ASSERT_EQ(row.count, c.conditions.size()) << c.line;
    for (size_t i = 0; i < c.conditions.size(); ++i) {
      EXPECT_EQ(row.conditions[i].category, c.conditions[i].category) << c.line << " " << i;
      EXPECT_EQ(row.conditions[i].value, c.conditions[i].value) << c.line << " " << i;
      EXPECT_EQ(row.conditions[i].upperBound, c.conditions[i].upper) << c.line << " " << i;
      EXPECT_EQ(row.conditions[i].op, c.conditions[i].op) << c.line << " " << i;
    }
  }
  // This check takes the raw line, so it is tried on its own and not through a parsed row.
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
  // The format says how the requirement's text is read: under "%X" the text "0863" equals 0x863,
  // leading zero included. "zz" asks for equality with 0, which 5 does not meet.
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
  // The first operator character ends the value, so "-" decides and "beta+" is dropped.
  const DriverRequirement both = ParseRequirement("1.0-beta+");
  EXPECT_EQ(both.value, "1.0");
  EXPECT_EQ(both.op, kOperatorAtMost);
}

// The fetch from the maker's web server on loopback (nginx), which answers each product's table
// with the file's time as its date, and 304 to a request that names that date.
class DriverFetchTest : public Testing::ProductTest {
 protected:
  // The settings path and support folder move into the temporary folder before the first fetch, so
  // that stored dates and table copies stay out of the user's own. The maker's table is read
  // before Publish writes it back, which gives the same text a known date.
  void SetUp() override {
    ASSERT_TRUE(m_maker.Started()) << m_maker.Error();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(Folder()));
    HardwareAndDriverCheck::SetSupportFolderForTesting(Folder() + "/Support");
    ProductHosts hosts;
    hosts.versionHost = "127.0.0.1:" + std::to_string(m_maker->WebPort());
    SetProductHosts(hosts);
    entry = &UseProduct("qor");
    m_file = m_maker->DriverTableFile("Qor");
    table = Testing::ReadFile(m_file);
    // ReadFile gives an empty string for a file it cannot open, so this stops the test before it
    // compares empty tables with each other.
    ASSERT_NE(table.find("|DRIVER_OUT_OF_DATE|"), std::string::npos) << table;
    lastModified = Publish(table, kFirstTime);
  }
  // Hosts and support folder outlive the fixture object, so they are put back for the tests that
  // follow.
  void TearDown() override {
    SetProductHosts(ProductHosts());
    HardwareAndDriverCheck::SetSupportFolderForTesting("");
  }

  // The maker's table becomes `text`, of the time `seconds` (since 1970); its date as the web
  // server gives it.
  std::string Publish(const std::string& text, time_t seconds) {
    // The unnamed stream closes at the end of this statement. The time must be set after that,
    // since a later flush would replace it with the present.
    std::ofstream(m_file, std::ios::binary | std::ios::trunc) << text;
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(utimes(m_file.c_str(), times), 0);
    char date[64];
    tm parts{};
    gmtime_r(&seconds, &parts);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return date;
  }
  void Withdraw() { std::filesystem::remove(m_file); }

  static constexpr time_t kFirstTime = 1797674400;  // Sat, 19 Dec 2026 10:00:00 GMT
  Maker::Testing::TestMaker m_maker;
  std::string table;
  std::string lastModified;
  Game* entry = nullptr;

 private:
  std::string m_file;
};

// The first fetch must leave three things in agreement: the returned table, the local copy and the
// stored date. The later steps depend on that copy and date.
TEST_F(DriverFetchTest, ANewTableIsKeptWithItsDateAndNotFetchedAgainWhenUnchanged) {
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  EXPECT_EQ(Testing::ReadFile(Folder() + "/Support/qor-driverinfo.txt"), table);
  EXPECT_EQ(HardwareAndDriverCheck::ReadModifiedDate(*entry), lastModified);
  EXPECT_EQ(lastModified, "Sat, 19 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(HardwareAndDriverCheck::DriverInfoName(*entry).toStdString(),
            "Launcher.DriverInfo-qor");

  // Not modified: the fetch names the date, the server answers 304, and the local copy is read,
  // whatever the server would send now.
  const std::string kept = table;
  Publish("OSX:VIDEO:RAM:*:1-|GOOD|changed but not announced\n", kFirstTime);
  EXPECT_EQ(UpdateDriverInfoFile(*entry), kept);

  table = "OSX:VIDEO:RAM:*:1-|GOOD|a new table\n";
  // One day later the file is newer than the date the fetch names, so the server sends the table
  // in full and the stored date moves on with it.
  lastModified = Publish(table, kFirstTime + 86400);
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  EXPECT_EQ(HardwareAndDriverCheck::ReadModifiedDate(*entry), lastModified);
}

// The first fetch makes the copy that both failures fall back on: first a server that answers
// without the file, then no server at all. The stored date must survive too, since it still
// describes the copy.
TEST_F(DriverFetchTest, AFailedDownloadKeepsTheLocalCopy) {
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  Withdraw();  // 404
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  m_maker->StopWeb();  // no server
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  EXPECT_EQ(HardwareAndDriverCheck::ReadModifiedDate(*entry), lastModified);
}

TEST_F(DriverFetchTest, NoServerAndNoCopyGiveAnEmptyTable) {
  const std::string published = table;
  Withdraw();
  EXPECT_EQ(UpdateDriverInfoFile(*entry), "");
  // No local copy: no date is sent, even when one is stored (the server would answer 304 to
  // it, and there would be no table at all).
  HardwareAndDriverCheck::WriteModifiedDate(lastModified, *entry);
  // A date was just written, yet none is read back, because the copy it would describe does not
  // exist.
  EXPECT_EQ(HardwareAndDriverCheck::ReadModifiedDate(*entry), std::nullopt);
  // The file gets the very time of the stored date. Had the fetch named that date, the answer
  // would be 304 with no text, so getting the table shows that none was sent.
  Publish(published, kFirstTime);
  EXPECT_EQ(UpdateDriverInfoFile(*entry), published);
}

TEST_F(DriverFetchTest, AnOversizedTableIsRefusedAndTheCopyStays) {
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
  // One byte over the limit is the smallest size to be refused. The later date matters: with the
  // old one the server would answer 304, and the test would pass without the size being tried.
  Publish(std::string(kMaxDriverTableBytes + 1, 'x'), kFirstTime + 86400);
  EXPECT_EQ(UpdateDriverInfoFile(*entry), table);
}

}  // namespace
}  // namespace Corvane
