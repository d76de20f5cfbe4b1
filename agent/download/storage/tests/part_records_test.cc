// The ".part" record format and the map of written ranges: byte layout, newest record wins,
// coverage instead of sums, torn records cut off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/download/storage/PartRecords.h"

namespace Shared::BitTorrent {
namespace {

std::string Record(uint64_t offset, const std::string& data) {
  uint8_t header[kPartHeaderSize];
  EncodePartHeader(offset, static_cast<int32_t>(data.size()), header);
  return std::string(reinterpret_cast<char*>(header), kPartHeaderSize) + data;
}

PartReader ReaderOf(const std::string& bytes) {
  return [&bytes](uint64_t position, void* out, uint32_t count) {
    if (position > bytes.size() || count > bytes.size() - position) return false;
    std::memcpy(out, bytes.data() + position, count);
    return true;
  };
}

// The map's segments as "start+length@position" texts.
std::vector<std::string> Layout(const RegionMap& map) {
  std::vector<std::string> out;
  for (const auto& [start, segment] : map.Segments())
    out.push_back(std::to_string(start) + "+" + std::to_string(segment.length) + "@" +
                  std::to_string(segment.dataPosition));
  return out;
}

TEST(PartRecordsTest, HeaderIsTwoLittleEndianWordsWithTheLengthSignExtended) {
  uint8_t header[kPartHeaderSize];
  EncodePartHeader(0x0102030405060708ull, 0x4000, header);
  const uint8_t expected[kPartHeaderSize] = {8, 7, 6, 5, 4, 3, 2, 1, 0, 0x40, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(header, expected, kPartHeaderSize), 0);
  EXPECT_EQ(DecodePartHeader(header).offset, 0x0102030405060708ull);
  EXPECT_EQ(DecodePartHeader(header).length, 0x4000);

  EncodePartHeader(0, -1, header);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(header[i], 0xFF) << i;
  EXPECT_EQ(DecodePartHeader(header).length, -1);
}

TEST(PartRecordsTest, NewerRecordsWinWhereTheyOverlap) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint64_t>> inserts;  // offset, length, position
    std::vector<std::string> layout;
    uint64_t covered;
  } cases[] = {
      {"same block again", {{0, 10, 16}, {0, 10, 42}}, {"0+10@42"}, 10},
      {"shorter block at the same offset", {{0, 10, 16}, {0, 4, 42}}, {"0+4@42", "4+6@20"}, 10},
      {"overlaps the tail", {{0, 10, 16}, {6, 10, 42}}, {"0+6@16", "6+10@42"}, 16},
      {"overlaps the head", {{6, 10, 16}, {0, 10, 42}}, {"0+10@42", "10+6@20"}, 16},
      {"inside an older one", {{0, 10, 16}, {3, 2, 42}}, {"0+3@16", "3+2@42", "5+5@21"}, 10},
      {"covers several",
       {{0, 4, 16}, {4, 4, 36}, {9, 2, 56}, {2, 8, 80}},
       {"0+2@16", "2+8@80", "10+1@57"},
       11},
      {"adjacent blocks", {{0, 4, 16}, {4, 4, 36}}, {"0+4@16", "4+4@36"}, 8},
      {"empty record", {{0, 4, 16}, {2, 0, 36}}, {"0+4@16"}, 4},
  };
  for (const Case& c : cases) {
    RegionMap map;
    for (const auto& insert : c.inserts) map.Insert(insert[0], insert[1], insert[2]);
    EXPECT_EQ(Layout(map), c.layout) << c.what;
    EXPECT_EQ(map.CoveredBytes(), c.covered) << c.what;
  }
}

TEST(PartRecordsTest, CoverageIsOfBytesNotOfRecordStarts) {
  RegionMap map(20);
  map.Insert(0, 8, 16);
  map.Insert(8, 8, 40);
  EXPECT_TRUE(map.Covers(0, 16));
  EXPECT_TRUE(map.Covers(4, 8));  // across two records, starting inside the first
  EXPECT_FALSE(map.Covers(4, 13));
  EXPECT_TRUE(map.Covers(19, 0));
  // Bytes at or past the limit are never kept.
  map.Insert(16, 10, 64);
  EXPECT_EQ(map.CoveredBytes(), 20u);
  EXPECT_TRUE(map.Covers(0, 20));
  EXPECT_FALSE(map.Covers(0, 21));
  map.Insert(25, 4, 90);
  EXPECT_EQ(map.CoveredBytes(), 20u);
}

TEST(PartRecordsTest, ScanReadsEveryRecordAndTheNewestWins) {
  const std::string bytes = Record(4, "bbbb") + Record(0, "aaaa") + Record(4, "BBBB");
  RegionMap map;
  const PartScan scan = ScanPartRecords(ReaderOf(bytes), bytes.size(), &map, nullptr);
  EXPECT_FALSE(scan.torn);
  EXPECT_EQ(scan.records, 3u);
  EXPECT_EQ(scan.validEnd, bytes.size());
  EXPECT_EQ(Layout(map), (std::vector<std::string>{"0+4@36", "4+4@56"}));
}

// A range record names bytes of the data file: an adopter that finds them takes them at their
// own offset; without one, or when it does not find them, the range is forgotten, older records
// of it too. A reader that does not know the record takes nothing from it.
TEST(PartRecordsTest, ARangeRecordCountsOnlyWhenItsBytesAreAdopted) {
  uint8_t named[kRangeRecordSize];
  EncodeRangeRecord(4, 4, 77, named);
  const std::string bytes =
      Record(0, "aaaaBBBB") + std::string(reinterpret_cast<char*>(named), kRangeRecordSize);
  struct Case {
    const char* what;
    RangeAdopter adopt;
    std::vector<std::string> layout;
  } cases[] = {
      {"no adopter", {}, {"0+4@16"}},
      {"bytes found", [](uint64_t, uint64_t, uint64_t checksum) { return checksum == 77; },
       {"0+4@16", "4+4@" + std::to_string(kInDataFile | 4)}},
      {"bytes lost", [](uint64_t, uint64_t, uint64_t) { return false; }, {"0+4@16"}},
  };
  for (const Case& c : cases) {
    RegionMap map(64);
    const PartScan scan = ScanPartRecords(ReaderOf(bytes), bytes.size(), &map, nullptr, c.adopt);
    EXPECT_FALSE(scan.torn) << c.what;
    EXPECT_EQ(scan.records, 2u) << c.what;
    EXPECT_EQ(Layout(map), c.layout) << c.what;
  }
  // A reader that does not know range records sees an offset beyond every file.
  EXPECT_GE(DecodePartHeader(named).offset, kVoidRecordFlag);
  EXPECT_EQ(DecodePartHeader(named).length, int64_t{kRangeRecordDataSize});
  // The checksum tells a changed byte.
  EXPECT_NE(PartDataChecksum("aaaabbbbccccdddd", 16), PartDataChecksum("aaaabbbbccccdddD", 16));
  EXPECT_NE(PartDataChecksum("abc", 3), PartDataChecksum("abd", 3));
}

// The checksums stand in ".part" files already on disk: these values were written by earlier
// builds and must still be what the sum gives, at each of its paths (no whole lane, whole lanes,
// lanes and a tail).
TEST(PartRecordsTest, TheChecksumKeepsTheValuesStoredFilesHold) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 37 + 11);
  const struct {
    size_t length;
    uint64_t checksum;
  } kCases[] = {
      {0, 0x0630BD88DA9190FAull},  {3, 0x953D73B4CD72B7CEull},   {32, 0xF6BDFF014C819D51ull},
      {33, 0xABFCE930EF80A00Cull}, {100, 0xEF4AE51A5B6CCFD7ull},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PartDataChecksum(bytes.data(), c.length), c.checksum) << c.length;
    // Not read as aligned words: the same bytes one past a word boundary sum the same.
    const std::string shifted = "x" + bytes.substr(0, c.length);
    EXPECT_EQ(PartDataChecksum(shifted.data() + 1, c.length), c.checksum) << c.length;
  }
}

TEST(PartRecordsTest, TornLastRecordIsCutOffAndTheRecordsBeforeItStay) {
  const std::string whole = Record(0, "aaaa") + Record(4, "bbbb");
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t validEnd;
    uint32_t records;
  } cases[] = {
      {"header cut short", whole + Record(8, "cccc").substr(0, 9), whole.size(), 2},
      {"data cut short", whole + Record(8, "cccc").substr(0, 18), whole.size(), 2},
      {"first header cut short", Record(0, "aaaa").substr(0, 15), 0, 0},
      {"length no writer makes", whole + Record(8, "cccc").replace(15, 1, "\xFF"), whole.size(), 2},
  };
  for (const Case& c : cases) {
    RegionMap map;
    const PartScan scan = ScanPartRecords(ReaderOf(c.bytes), c.bytes.size(), &map, nullptr);
    EXPECT_TRUE(scan.torn) << c.what;
    EXPECT_EQ(scan.validEnd, c.validEnd) << c.what;
    EXPECT_EQ(scan.records, c.records) << c.what;
    EXPECT_EQ(map.CoveredBytes(), 4u * c.records) << c.what;
  }
}

TEST(PartRecordsTest, ScanStopsWhenAskedOrWhenTheReaderFails) {
  const std::string bytes = Record(0, "aaaa") + Record(4, "bbbb");
  RegionMap map;
  int asked = 0;
  PartScan scan =
      ScanPartRecords(ReaderOf(bytes), bytes.size(), &map, [&asked] { return ++asked < 1; });
  EXPECT_TRUE(scan.stopped);
  EXPECT_EQ(scan.records, 1u);

  scan =
      ScanPartRecords([](uint64_t, void*, uint32_t) { return false; }, bytes.size(), &map, nullptr);
  EXPECT_TRUE(scan.readFailed);
  EXPECT_TRUE(map.Empty());
}

}  // namespace
}  // namespace Shared::BitTorrent
