// The priority information of a torrent that TorrentSink::OnPriorityInfo hands to the Vedev, and
// the threshold slots that cut the piece levels into the three priority buckets. Shared by the
// downloader and the torrent storage.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Shared::BitTorrent {

// The threshold slots: 17 of them; a level not above slot 2 is in bucket 0, not above slot 4 in
// bucket 1, else in bucket 2.
inline constexpr int32_t kThresholdSlots = 17;
inline constexpr int32_t kFirstThresholdSlot = 2;
inline constexpr int32_t kSecondThresholdSlot = 4;
inline constexpr int32_t kBucketCount = 3;

// The six byte counts: the bytes of buckets 0, 1 and 2, then the bytes present of each.
struct LevelTotals {
  std::array<uint64_t, 6> bytes{};
};

// One entry per piece: (level << 1) | present, 0 for a piece not wanted; and the highest level.
struct PieceLevelInfo {
  std::vector<int32_t> entries;
  int32_t highestLevel = 0;
};

}  // namespace Shared::BitTorrent
