// The priority information of a torrent that TorrentSink::OnPriorityInfo hands to the Vedev.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Shared::BitTorrent {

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
