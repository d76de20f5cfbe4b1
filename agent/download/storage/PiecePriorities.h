// One priority level per piece of a torrent, and the priority buckets.
//
// A torrent of the maker holds the files of several data sets, and the game can start before
// every piece has arrived. The levels say in which order pieces are fetched: -1 not at all,
// then 0, 1, 2, ... (level 0 first). They come from the per-file "priorities" lists of the
// torrent's streamed files (TorrentLayout.h) or, for a streamed file named in the product's
// priority list file, from that file's record (PriorityFile.h); files the tag set rejects get
// -1. Two thresholds cut the levels into three buckets (level <= slot 2: bucket 0, <= slot 4:
// bucket 1, else 2); the storage reports each bucket once it is complete (StorageRegistry.h).
//
//   PiecePriorities priorities;
//   priorities.LoadPriorityFile(path);                 // optional
//   priorities.Compute(layout, *tags, &hasNext);
//   priorities.SetThreshold(2, first);
//   priorities.SetThreshold(4, second);
//   handle.prioritize_pieces(priorities.DownloadPriorities());
//   registry.SetPriorities(hash, priorities);
//
// Owned by one torrent object and used by one thread at a time: no lock of its own.
#pragma once

#include <array>
#include <cstdint>
#include <libtorrent/download_priority.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/download/storage/PriorityInfo.h"
#include "agent/download/storage/TorrentLayout.h"
#include "agent/download/storage/internal/PriorityFile.h"

namespace Shared::BitTorrent {

class TagSet;

class PiecePriorities {
 public:
  // Reads and indexes a priority list file (an empty path, a file that cannot be read or is
  // longer than kMaxPriorityFileBytes loads nothing). The file's last byte is dropped before
  // the parse, so a file must end with a line break for its last line to count. Records are
  // indexed by the part of their name after the last '/' or '\'; a later record of the same
  // name replaces the earlier one in the index.
  void LoadPriorityFile(const std::string& path);
  // The same for text already in memory (the whole file, last byte included).
  void LoadPriorityText(const std::string& text);

  // Computes the levels (one per piece; earlier levels are kept where the torrent has pieces
  // they cover). Sets *hasNext when a file carries the tag "NEXT" (only when some file has a
  // priority list; it is never cleared).
  void Compute(const TorrentLayout& torrent, const TagSet& tags, bool* hasNext);

  // Slots 0 to 16; others read 0 and are not written.
  int32_t GetThreshold(int slot) const;
  void SetThreshold(int slot, int32_t value);
  // 0 when the level is not above slot 2, else 1 when not above slot 4, else 2.
  int32_t BucketOf(int32_t level) const;

  // Level plus 1 per piece (-1 becomes 0: not to be fetched).
  void ExportPiecePriorities(std::vector<int32_t>* out) const;
  // libtorrent's priorities (0 to 7, 7 fetched first): level -1 gives 0, level L at or above
  // `firstOpenLevel` gives 7 - min(L - firstOpenLevel, 6), levels below it 7. With an open
  // bucket (0 or more) the pieces of the buckets after it get 0 as well: libtorrent has no bucket
  // bounds, so a later bucket is held back whole until the open one is complete, whichever
  // pieces the peers offer first.
  std::vector<lt::download_priority_t> DownloadPriorities(int32_t firstOpenLevel = 0,
                                                          int32_t openBucket = -1) const;
  // Whether some wanted piece (level 0 or more, in whichever bucket) is missing from `have`
  // (one entry per piece; shorter: the rest count as missing).
  bool LacksWantedPiece(const std::vector<bool>& have) const;
  // Whether some wanted piece lies in the bucket (an empty one is never reported complete).
  bool BucketHasPieces(int32_t bucket) const;

  // Every level of 0 or more grows by the number of names; then the pieces of the first file
  // whose own name is names[k] get level k.
  void PutFilesFirst(const TorrentLayout& torrent, const std::vector<std::string>& names);
  // Level p (0 or more) becomes j where order[j] is the first entry equal to p, else p plus the
  // number of entries: the listed levels first, in list order, the others behind them.
  void ReorderLevels(const std::vector<int32_t>& order);

  // `have` holds one entry per piece (shorter: the rest count as missing).
  void ComputeLevelInfo(const TorrentLayout& torrent, const std::vector<bool>& have,
                        LevelTotals* totals, PieceLevelInfo* info) const;
  LevelTotals ComputeTotals(const TorrentLayout& torrent, const std::vector<bool>& have) const;

  const std::vector<int32_t>& Levels() const { return m_levels; }
  int32_t LevelCount() const { return m_levelCount; }
  const std::vector<PriorityFileRecord>& Records() const { return m_records; }
  // The record indexed under a file's own name, or null.
  const PriorityFileRecord* FindRecord(const std::string& ownName) const;

 private:
  void SetRange(int64_t from, int64_t to, int64_t pieceLength, int32_t level);
  void MapFile(const TorrentFileEntry& file, const std::vector<int64_t>& list, uint64_t base,
               int64_t pieceLength, const TagSet& tags);

  std::vector<int32_t> m_levels;
  std::vector<PriorityFileRecord> m_records;
  std::unordered_map<std::string, size_t> m_index;  // own name -> position in m_records
  std::array<int32_t, kThresholdSlots> m_thresholds{};
  int32_t m_levelCount = 0;
};

}  // namespace Shared::BitTorrent
