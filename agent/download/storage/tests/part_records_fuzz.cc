// Hostile ".part" files: whatever the bytes, the scan stops inside them, the map's segments stay
// ordered, apart and inside the file's size (those of range records at their own offset in the
// data file), the adopter is asked only for ranges inside the file, and the covered bytes are
// their sum.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "agent/download/storage/PartRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Shared::BitTorrent;
  // The first 4 bytes choose the final file's size, the rest is the ".part".
  if (size < 4) return 0;
  uint32_t limit = 0;
  std::memcpy(&limit, data, 4);
  data += 4;
  size -= 4;
  RegionMap map(limit % (1u << 20));
  const PartReader read = [&](uint64_t position, void* out, uint32_t count) {
    if (position > size || count > size - position) return false;
    std::memcpy(out, data + position, count);
    return true;
  };
  // Range records: adopted when their checksum's low bit is set, so that both ways are taken.
  const RangeAdopter adopt = [&](uint64_t offset, uint64_t length, uint64_t checksum) {
    if (offset >= map.Limit() || length > map.Limit() - offset) __builtin_trap();
    return (checksum & 1) != 0;
  };
  const PartScan scan = ScanPartRecords(read, size, &map, nullptr, adopt);
  if (scan.validEnd > size || (!scan.torn && !scan.readFailed && scan.validEnd != size))
    __builtin_trap();
  uint64_t end = 0;
  uint64_t covered = 0;
  for (const auto& [start, segment] : map.Segments()) {
    const bool inData = (segment.dataPosition & kInDataFile) != 0;
    if (start < end || segment.length == 0 || start + segment.length > map.Limit() ||
        (inData ? (segment.dataPosition & ~kInDataFile) != start
                : segment.dataPosition + segment.length > size))
      __builtin_trap();
    end = start + segment.length;
    covered += segment.length;
  }
  if (covered != map.CoveredBytes() || !map.Covers(0, 0)) __builtin_trap();
  if (covered == map.Limit() && !map.Covers(0, map.Limit())) __builtin_trap();
  return 0;
}
