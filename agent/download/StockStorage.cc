// libtorrent's own disk I/O behind the storage seam, with a plan of every piece at level 0: the
// reference our storage is measured against, and a storage for tests of the downloader alone.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <array>

#include "agent/download/TorrentStorageBackend.h"

namespace Shared::BitTorrent {
namespace {

constexpr int kTopPriority = 7;  // libtorrent's highest piece priority

class StockPiecePlan final : public PiecePlan {
 public:
  void LoadPriorityFile(const std::string&) override {}

  void Compute(const libtorrent::torrent_info& torrent, const TorrentExtras& extras,
               const StorageEntry&, bool* hasNextFiles) override {
    m_levels.assign(static_cast<size_t>(std::max(torrent.num_pieces(), 0)), 0);
    for (const FileExtras& file : extras.files) {
      if (std::find(file.tags.begin(), file.tags.end(), "NEXT") != file.tags.end()) {
        *hasNextFiles = true;
      }
    }
  }

  int32_t GetThreshold(int32_t slot) const override {
    return slot >= 0 && slot < kThresholdSlots ? m_thresholds[static_cast<size_t>(slot)] : 0;
  }
  void SetThreshold(int32_t slot, int32_t value) override {
    if (slot >= 0 && slot < kThresholdSlots) m_thresholds[static_cast<size_t>(slot)] = value;
  }

  void PutFilesFirst(const libtorrent::torrent_info& torrent,
                     const std::vector<std::string>& names) override {
    const auto count = static_cast<int32_t>(names.size());
    for (int32_t& level : m_levels) {
      if (level >= 0) level += count;
    }
    const libtorrent::file_storage& files = torrent.files();
    for (int32_t k = 0; k < count; ++k) {
      for (const libtorrent::file_index_t file : files.file_range()) {
        if (files.file_name(file) != names[static_cast<size_t>(k)]) continue;
        SetRange(torrent, files.file_offset(file), files.file_size(file), k);
        break;
      }
    }
  }

  void ReorderLevels(const std::vector<int32_t>& order) override {
    const auto count = static_cast<int32_t>(order.size());
    for (int32_t& level : m_levels) {
      if (level < 0) continue;
      auto it = std::find(order.begin(), order.end(), level);
      level = it != order.end() ? static_cast<int32_t>(it - order.begin()) : level + count;
    }
  }

  bool SetBucketBounds(const std::vector<int32_t>&) override { return false; }
  bool NoteBucketComplete(int32_t) override { return false; }
  // Nothing is held back: libtorrent's "finished" is the end of the torrent.
  bool LacksWantedPieces(
      const libtorrent::typed_bitfield<libtorrent::piece_index_t>&) const override {
    return false;
  }

  std::vector<libtorrent::download_priority_t> EnginePriorities() const override {
    std::vector<libtorrent::download_priority_t> priorities;
    priorities.reserve(m_levels.size());
    for (int32_t level : m_levels) {
      const int value = level < 0 ? 0 : std::max(1, kTopPriority - std::min(level, kTopPriority));
      priorities.emplace_back(static_cast<uint8_t>(value));
    }
    return priorities;
  }

  void ComputeLevelInfo(const libtorrent::torrent_info& torrent,
                        const libtorrent::typed_bitfield<libtorrent::piece_index_t>& have,
                        LevelTotals* totals, PieceLevelInfo* info) const override {
    info->highestLevel = 0;
    info->entries.assign(m_levels.size(), 0);
    for (size_t i = 0; i < m_levels.size(); ++i) {
      const int32_t level = m_levels[i];
      if (level < 0) continue;
      const libtorrent::piece_index_t piece(static_cast<int>(i));
      const int bucket = level <= GetThreshold(kFirstThresholdSlot)    ? 0
                         : level <= GetThreshold(kSecondThresholdSlot) ? 1
                                                                       : 2;
      const auto size = static_cast<uint64_t>(torrent.piece_size(piece));
      const bool present = piece < have.end_index() && have.get_bit(piece);
      totals->bytes[static_cast<size_t>(bucket)] += size;
      if (present) totals->bytes[static_cast<size_t>(3 + bucket)] += size;
      info->entries[i] = (level << 1) | (present ? 1 : 0);
      info->highestLevel = std::max(info->highestLevel, level);
    }
  }

 private:
  void SetRange(const libtorrent::torrent_info& torrent, int64_t offset, int64_t size,
                int32_t level) {
    const int64_t pieceLength = torrent.piece_length();
    if (pieceLength <= 0) return;
    for (int64_t at = offset; at < offset + size; at += pieceLength) {
      const auto piece = static_cast<size_t>(at / pieceLength);
      if (piece < m_levels.size()) m_levels[piece] = level;
    }
  }

  std::vector<int32_t> m_levels;
  std::array<int32_t, kThresholdSlots> m_thresholds{};
};

class StockStorage final : public TorrentStorageBackend {
 public:
  libtorrent::disk_io_constructor_type DiskIoConstructor() override {
    return libtorrent::default_disk_io_constructor;
  }
  bool PrepareAdd(const StorageEntry&, libtorrent::add_torrent_params*) override { return true; }
  void Forget(const libtorrent::sha1_hash&) override {}
  bool HasEnoughDiskSpace(const libtorrent::sha1_hash&) override { return true; }
  bool InvalidatePiece(const libtorrent::sha1_hash&, int32_t) override { return false; }
  std::unique_ptr<PiecePlan> NewPiecePlan() override { return NewStockPiecePlan(); }
  void TakeEvents(std::vector<StorageEvent>*) override {}
  void SetEventWakeup(std::function<void()>) override {}
};

}  // namespace

std::unique_ptr<PiecePlan> NewStockPiecePlan() {
  return std::make_unique<StockPiecePlan>();
}

TorrentStorageBackend& StockTorrentStorage() {
  static StockStorage storage;
  return storage;
}

}  // namespace Shared::BitTorrent
