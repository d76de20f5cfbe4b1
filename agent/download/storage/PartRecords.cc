/*
 * Turns writes into ".part" records and rebuilds from those records which bytes of the final file
 * are held and where. ScanPartRecords replays the records in file order on a RegionMap: data and
 * adopted range records insert, void and refused range records erase, so a later record overrides
 * an earlier one. Insert and Erase both clear their range through Cut first, which keeps the
 * segments free of overlaps and m_covered equal to the sum of their lengths; Find and Covers rely
 * on the former.
 */
#include "agent/download/storage/PartRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace Shared::BitTorrent {
namespace {

// A little-endian 64-bit field; loaded whole where the machine is little-endian (the checksum
// reads every byte written through here).
uint64_t DecodeWord(const uint8_t* in) {
  uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Copied rather than read through a cast pointer, since `in` may have any alignment.
    std::memcpy(&value, in, sizeof(value));
  } else {
    for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  }
  return value;
}

}  // namespace

void EncodePartHeader(uint64_t offset, int32_t length, uint8_t out[kPartHeaderSize]) {
  // Widened through int64_t so that the sign survives: -1 becomes eight 0xFF bytes, which
  // DecodePartHeader reads back as -1.
  const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(length));
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<uint8_t>(offset >> (8 * i));
    out[8 + i] = static_cast<uint8_t>(wide >> (8 * i));
  }
}

void EncodeVoidRecord(uint64_t offset, uint64_t length, uint8_t out[kVoidRecordSize]) {
  EncodePartHeader(offset | kVoidRecordFlag, kVoidRecordDataSize, out);
  for (uint32_t i = 0; i < kVoidRecordDataSize; ++i) {
    out[kPartHeaderSize + i] = static_cast<uint8_t>(length >> (8 * i));
  }
}

void EncodeRangeRecord(uint64_t offset, uint64_t length, uint64_t checksum,
                       uint8_t out[kRangeRecordSize]) {
  // The same flag as a void record's; only the data length, 16 against 8, lets the scan tell the
  // two apart.
  EncodePartHeader(offset | kVoidRecordFlag, kRangeRecordDataSize, out);
  for (uint32_t i = 0; i < 8; ++i) {
    out[kPartHeaderSize + i] = static_cast<uint8_t>(length >> (8 * i));
    out[kPartHeaderSize + 8 + i] = static_cast<uint8_t>(checksum >> (8 * i));
  }
}

// The result is stored in range records, so a change to a constant, a rotation or the folding
// order would make the records already on disk stop matching their bytes.
uint64_t PartDataChecksum(const void* bytes, size_t length) {
  // Four lanes of multiply and rotate over little-endian 8-byte words, so that the
  // multiplications of neighbouring words overlap; the length and the tail are folded in at the
  // end.
  constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const auto round = [](uint64_t lane, uint64_t value) {
    lane += value * kPrime2;
    lane = (lane << 31) | (lane >> 33);
    return lane * kPrime1;
  };
  uint64_t lane0 = kPrime1 + kPrime2;
  uint64_t lane1 = kPrime2;
  uint64_t lane2 = 0;
  uint64_t lane3 = 0 - kPrime1;
  size_t at = 0;
  // 70 bytes take two turns here and leave 6 for the byte-wise tail; below 32 bytes the lanes keep
  // their starting values.
  for (; at + 32 <= length; at += 32) {
    lane0 = round(lane0, DecodeWord(in + at));
    lane1 = round(lane1, DecodeWord(in + at + 8));
    lane2 = round(lane2, DecodeWord(in + at + 16));
    lane3 = round(lane3, DecodeWord(in + at + 24));
  }
  uint64_t hash = static_cast<uint64_t>(length) * kPrime1;
  for (const uint64_t lane : {lane0, lane1, lane2, lane3}) hash = round(hash ^ lane, lane);
  for (; at < length; ++at) hash = round(hash, in[at]);
  // A multiplication carries only towards the higher bits; these shifts bring the high bits back
  // down into the low ones.
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  return hash;
}

PartRecordHeader DecodePartHeader(const uint8_t in[kPartHeaderSize]) {
  PartRecordHeader header;
  header.offset = DecodeWord(in);
  header.length = static_cast<int64_t>(DecodeWord(in + 8));
  return header;
}

void RegionMap::Clear() {
  m_segments.clear();
  m_covered = 0;
}

void RegionMap::Insert(uint64_t offset, uint64_t length, uint64_t dataPosition) {
  if (offset >= m_limit) return;
  // Written as a subtraction because offset + length could wrap. With a limit of 100, 20 bytes at
  // 90 are clipped to 10.
  length = std::min(length, m_limit - offset);
  if (length == 0) return;
  // Must come before the new segment is stored: it takes the replaced bytes out of m_covered, so
  // the addition below counts each byte once.
  Cut(offset, offset + length);
  m_segments[offset] = Segment{length, dataPosition};
  m_covered += length;
}

void RegionMap::Erase(uint64_t offset, uint64_t length) {
  if (offset >= m_limit) return;
  length = std::min(length, m_limit - offset);
  if (length == 0) return;
  Cut(offset, offset + length);
}

void RegionMap::Cut(uint64_t offset, uint64_t end) {
  // Segments don't overlap, so only the one just before `it` can reach into the range from the
  // left.
  auto it = m_segments.lower_bound(offset);
  if (it != m_segments.begin()) {
    auto before = std::prev(it);
    const uint64_t beforeEnd = before->first + before->second.length;
    if (beforeEnd > offset) {
      // The older segment starts before the range: keep its head, and its tail when it
      // reaches past the range.
      if (beforeEnd > end) {
        // With [0, 100) at position 16, cutting [30, 50) leaves the head [0, 30) and a tail [50,
        // 100) at position 66; m_covered goes 100 - 70 + 50 = 80. The addition leaves a
        // kInDataFile bit in place, so it works for both kinds of segment.
        Segment tail{beforeEnd - end, before->second.dataPosition + (end - before->first)};
        m_segments.emplace(end, tail);
      }
      m_covered -= beforeEnd - offset;
      before->second.length = offset - before->first;
      if (beforeEnd > end) m_covered += beforeEnd - end;
    }
  }
  while (it != m_segments.end() && it->first < end) {
    const uint64_t itEnd = it->first + it->second.length;
    m_covered -= it->second.length;
    if (itEnd > end) {
      Segment tail{itEnd - end, it->second.dataPosition + (end - it->first)};
      // Inserting into the map leaves `it` valid. The erase below then returns this tail, whose
      // start equals `end`, and the loop stops.
      m_segments.emplace(end, tail);
      m_covered += tail.length;
    }
    it = m_segments.erase(it);
  }
}

const RegionMap::Segment* RegionMap::Find(uint64_t offset, uint64_t* start) const {
  // Finds the first segment starting after `offset`, so the one before it is the only candidate.
  auto it = m_segments.upper_bound(offset);
  if (it == m_segments.begin()) return nullptr;
  --it;
  if (offset - it->first >= it->second.length) return nullptr;
  if (start != nullptr) *start = it->first;
  return &it->second;
}

bool RegionMap::Covers(uint64_t offset, uint64_t length) const {
  if (length == 0) return true;
  if (offset >= m_limit || length > m_limit - offset) return false;
  const uint64_t end = offset + length;
  uint64_t position = offset;
  while (position < end) {
    // Neighbouring segments are never merged, so a range may span several: with [0, 16) and [16,
    // 40), a query for 20 bytes at 10 moves position from 10 to 16 to 40. Each hop lands past the
    // byte found, so the loop ends.
    uint64_t start = 0;
    const Segment* segment = Find(position, &start);
    if (segment == nullptr) return false;
    position = start + segment->length;
  }
  return true;
}

PartScan ScanPartRecords(const PartReader& read, uint64_t fileSize, RegionMap* map,
                         const std::function<bool()>& progress, const RangeAdopter& adopt) {
  PartScan scan;
  map->Clear();
  uint64_t position = 0;
  while (position < fileSize) {
    if (fileSize - position < kPartHeaderSize) {
      scan.torn = true;
      break;
    }
    uint8_t bytes[kPartHeaderSize];
    if (!read(position, bytes, kPartHeaderSize)) {
      scan.readFailed = true;
      break;
    }
    const PartRecordHeader header = DecodePartHeader(bytes);
    const uint64_t dataPosition = position + kPartHeaderSize;
    // The sign is tested before the cast, which would turn a negative length into a huge one. In a
    // 100-byte file, a record at 60 claiming 30 bytes has only 24 left, so it is torn and validEnd
    // stays 60.
    if (header.length < 0 || static_cast<uint64_t>(header.length) > fileSize - dataPosition) {
      scan.torn = true;
      break;
    }
    if ((header.offset & kVoidRecordFlag) == 0) {
      // The data is not read here; the map only notes where it lies.
      map->Insert(header.offset, static_cast<uint64_t>(header.length), dataPosition);
    } else if (header.length == kVoidRecordDataSize) {
      uint8_t voided[kVoidRecordDataSize];
      if (!read(dataPosition, voided, kVoidRecordDataSize)) {
        scan.readFailed = true;
        break;
      }
      const uint64_t length = DecodeWord(voided);
      map->Erase(header.offset & ~kVoidRecordFlag, length);
    } else if (header.length == kRangeRecordDataSize) {
      uint8_t named[kRangeRecordDataSize];
      if (!read(dataPosition, named, kRangeRecordDataSize)) {
        scan.readFailed = true;
        break;
      }
      const uint64_t offset = header.offset & ~kVoidRecordFlag;
      const uint64_t length = DecodeWord(named);
      // Kept to the final file's size first, so that the adopter never reads past it.
      const uint64_t kept =
          offset < map->Limit() ? std::min(length, map->Limit() - offset) : uint64_t{0};
      // The checksum is of the whole range, so one reaching past the limit is not offered to the
      // adopter: with a limit of 100, 20 bytes at 90 give kept = 10, and those 10 are erased.
      if (kept == length && kept > 0 && adopt && adopt(offset, length, DecodeWord(named + 8))) {
        map->Insert(offset, length, kInDataFile | offset);
      } else {
        // Older segments go too: this record says the range was written again after them.
        map->Erase(offset, kept);
      }
    }
    // A flagged record with any other data length also ends up here, stepped over without touching
    // the map.
    position = dataPosition + static_cast<uint64_t>(header.length);
    // Moved only once the record has been handled, so a failed read leaves it at that record's
    // start.
    scan.validEnd = position;
    ++scan.records;
    if (progress && !progress()) {
      scan.stopped = true;
      break;
    }
  }
  return scan;
}

}  // namespace Shared::BitTorrent
