// The seam between the torrent object and the file and piece priorities: one plan per torrent
// that turns the torrent's files, their tags and priority lists and an optional priority list
// file into one level per piece (-1 not wanted, 0 first, then 1, 2, ...), keeps the two bucket
// limits (threshold slots 2 and 4), and answers the engine's piece priorities and the level
// information that the Vedev's progress display reads.
//
// The torrent storage provides the plan (TorrentStorageBackend::NewPiecePlan): our storage's
// plan reads the files' priority lists and the priority list file, gives libtorrent 2.0 the
// levels as priorities 7 (first) down to 1, and, since libtorrent has no bucket bounds of its
// own, counts the levels from the first bucket not complete yet and gives the pieces of the
// buckets after it priority 0 until it is. Beside libtorrent's own disk
// I/O the stock plan stands in: every piece at level 0, no priority list file, PutFilesFirst and
// ReorderLevels as the priorities have them, and levels given as priority 7 - level (at least 1;
// 0 for a piece not wanted), so lower levels come first.
//
// Ownership: the torrent object owns its plan. Threads: the plan has no lock; the torrent
// object calls it from the thread that adds the torrent, the worker thread and the Vedev's
// threads, which the Vedev serializes under its downloader object's lock.
#pragma once

#include <libtorrent/bitfield.hpp>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/storage/PriorityInfo.h"

namespace Shared::BitTorrent {

struct StorageEntry;
struct TorrentExtras;

class PiecePlan {
 public:
  virtual ~PiecePlan() = default;

  // Reads the priority list file at `path` ("" reads nothing); a file that cannot be read or is
  // damaged never fails the torrent.
  virtual void LoadPriorityFile(const std::string& path) = 0;
  // Computes the levels; sets *hasNextFiles when a file carries the tag "NEXT".
  virtual void Compute(const libtorrent::torrent_info& torrent, const TorrentExtras& extras,
                       const StorageEntry& entry, bool* hasNextFiles) = 0;
  virtual int32_t GetThreshold(int32_t slot) const = 0;
  virtual void SetThreshold(int32_t slot, int32_t value) = 0;
  virtual void PutFilesFirst(const libtorrent::torrent_info& torrent,
                             const std::vector<std::string>& names) = 0;
  virtual void ReorderLevels(const std::vector<int32_t>& order) = 0;
  // Takes the bucket bounds (threshold slots 2 and 4, each plus 1, or a list given directly);
  // answers whether the engine's piece priorities change with them (libtorrent 2.0 has no bucket
  // bounds of its own: a plan may fold them into the priorities).
  virtual bool SetBucketBounds(const std::vector<int32_t>& bounds) = 0;
  // The storage reported the bucket complete; answers whether the engine's piece priorities
  // change with it.
  virtual bool NoteBucketComplete(int32_t bucket) = 0;
  // One priority per piece for libtorrent.
  virtual std::vector<libtorrent::download_priority_t> EnginePriorities() const = 0;
  // Whether some piece that the plan wants, held back now or not, is missing from `have`. While
  // a later bucket is held back, libtorrent's "finished" and its release of the files mean that
  // the open bucket is whole, not the torrent; and such news may come late, after the next
  // bucket was let go. The torrent's own pieces tell which it is, whatever the order of events.
  virtual bool LacksWantedPieces(
      const libtorrent::typed_bitfield<libtorrent::piece_index_t>& have) const = 0;
  // The priority information for the pieces present in `have`.
  virtual void ComputeLevelInfo(const libtorrent::torrent_info& torrent,
                                const libtorrent::typed_bitfield<libtorrent::piece_index_t>& have,
                                LevelTotals* totals, PieceLevelInfo* info) const = 0;
};

// The stock plan (see the file comment).
std::unique_ptr<PiecePlan> NewStockPiecePlan();

}  // namespace Shared::BitTorrent
