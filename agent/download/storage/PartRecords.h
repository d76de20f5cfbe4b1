// The ".part" file of a loose torrent file: its records, and the map of the ranges they hold.
//
// A ".part" file is a plain sequence of records, each the data of one write (PartFormat.md):
//   offset 0, 8 bytes: the data's offset in the final file, unsigned, little-endian
//   offset 8, 8 bytes: the data's length, little-endian (a 32-bit length sign-extended)
//   offset 16: the data
// Records follow each other without gaps, in the order they were written. The reader lets the
// newest record win wherever records overlap (a block fetched again after a failed hash check
// is appended anew), and cuts off a last record that a crash left unfinished.
//
// A void record forgets the bytes of a range that failed its hash check: its offset field is the
// range's offset with the top bit set, its data 8 bytes, the range's length, little-endian. A
// reader that does not know it finds an offset beyond every file, whose data it never takes.
//
// A range record names a range whose bytes were written into the data file beside the ".part"
// ("<final path>.part.data", at their own offset) rather than into the record: its offset field
// is the range's offset with the top bit set, its data 16 bytes, the range's length and a
// checksum of its bytes (PartDataChecksum), both little-endian. A reader that does not know it
// finds an offset beyond every file, whose data it never takes. The scan adopts such a range
// only when the data file still holds bytes of that checksum (the caller's RangeAdopter).
//
// Nothing here keeps state beyond the objects; not thread-safe (the loose file that owns a map
// serialises its calls).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace Shared::BitTorrent {

inline constexpr uint32_t kPartHeaderSize = 16;
inline constexpr const char* kPartSuffix = ".part";
inline constexpr uint64_t kVoidRecordFlag = uint64_t{1} << 63;
inline constexpr uint32_t kVoidRecordDataSize = 8;
inline constexpr uint32_t kVoidRecordSize = kPartHeaderSize + kVoidRecordDataSize;
inline constexpr uint32_t kRangeRecordDataSize = 16;
inline constexpr uint32_t kRangeRecordSize = kPartHeaderSize + kRangeRecordDataSize;
inline constexpr const char* kPartDataSuffix = ".part.data";
// A segment's dataPosition with this bit set: its bytes lie in the data file, at the position
// the rest of the value gives (the bytes' own offset in the final file).
inline constexpr uint64_t kInDataFile = uint64_t{1} << 63;

struct PartRecordHeader {
  uint64_t offset = 0;
  // As stored: a negative value is no record a writer ever made.
  int64_t length = 0;
};

void EncodePartHeader(uint64_t offset, int32_t length, uint8_t out[kPartHeaderSize]);
PartRecordHeader DecodePartHeader(const uint8_t in[kPartHeaderSize]);
// The void record of [offset, offset + length): header and data.
void EncodeVoidRecord(uint64_t offset, uint64_t length, uint8_t out[kVoidRecordSize]);
// The range record of [offset, offset + length) whose bytes have `checksum`: header and data.
void EncodeRangeRecord(uint64_t offset, uint64_t length, uint64_t checksum,
                       uint8_t out[kRangeRecordSize]);
// The checksum of a range record's bytes: 64 bits, fast enough to run over every block written;
// it tells bytes that never reached the disk from the ones written, not a forgery.
uint64_t PartDataChecksum(const void* bytes, size_t length);

// The written bytes of one final file: ordered, non-overlapping segments, each with the position
// of its first byte in the ".part" file. Bytes at or beyond the limit (the final file's size)
// are never kept.
class RegionMap {
 public:
  struct Segment {
    uint64_t length = 0;
    uint64_t dataPosition = 0;
  };

  explicit RegionMap(uint64_t limit = UINT64_MAX) : m_limit(limit) {}

  void Clear();
  // The range [offset, offset + length) now lives at dataPosition; it replaces whatever older
  // segments held of it. An empty range changes nothing.
  void Insert(uint64_t offset, uint64_t length, uint64_t dataPosition);
  // No segment holds any byte of [offset, offset + length) any more.
  void Erase(uint64_t offset, uint64_t length);
  // Every byte of [offset, offset + length) is held (an empty range is).
  bool Covers(uint64_t offset, uint64_t length) const;
  // The bytes held, each counted once.
  uint64_t CoveredBytes() const { return m_covered; }
  // The segment holding the byte at `offset` (its start in *start), or null.
  const Segment* Find(uint64_t offset, uint64_t* start) const;
  bool Empty() const { return m_segments.empty(); }
  uint64_t Limit() const { return m_limit; }
  // By start offset.
  const std::map<uint64_t, Segment>& Segments() const { return m_segments; }

 private:
  // Cuts [offset, end) out of the segments, keeping what they hold around it.
  void Cut(uint64_t offset, uint64_t end);

  std::map<uint64_t, Segment> m_segments;
  uint64_t m_limit;
  uint64_t m_covered = 0;
};

// Reads `count` bytes at `position` of the ".part" file into `out`; false when it cannot.
using PartReader = std::function<bool(uint64_t position, void* out, uint32_t count)>;
// Whether the data file holds the range's bytes with this checksum (then the range is taken
// as written); a range it refuses is forgotten, as by a void record.
using RangeAdopter = std::function<bool(uint64_t offset, uint64_t length, uint64_t checksum)>;

struct PartScan {
  // The end of the last whole record: where the next record goes.
  uint64_t validEnd = 0;
  uint32_t records = 0;
  // A record at validEnd is cut short (a header, or data shorter than its header says, or a
  // length no writer makes): the file should be cut to validEnd.
  bool torn = false;
  // The reader failed, or `progress` asked to stop: the map holds what was read so far.
  bool readFailed = false;
  bool stopped = false;
};

// Reads the records of a ".part" file of `fileSize` bytes from position 0 into `map` (which is
// cleared first). `progress` (may be empty) is asked after each record; false stops the scan.
// Range records are adopted through `adopt` (empty: none is).
PartScan ScanPartRecords(const PartReader& read, uint64_t fileSize, RegionMap* map,
                         const std::function<bool()>& progress, const RangeAdopter& adopt = {});

}  // namespace Shared::BitTorrent
