// Our torrent storage behind the downloader's storage seam: the storage registry with its disk
// I/O, and the piece plan over the storage's piece priorities.
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "agent/download/TorrentStorageBackend.h"
#include "agent/download/internal/Sinks.h"
#include "agent/download/storage/PiecePriorities.h"
#include "agent/download/storage/TagSet.h"
#include "agent/download/storage/TorrentLayoutReader.h"
#include "core/System/File/Paths.h"

namespace Shared::BitTorrent {
namespace {

constexpr const char* kNextTag = "NEXT";

// A bucket bound (threshold plus 1) back to its threshold; the largest value stays itself.
int32_t ThresholdOf(int32_t bound) {
  return bound == std::numeric_limits<int32_t>::max() ? bound : bound - 1;
}

// The levels of the storage's piece priorities, told to the registry whenever they or the
// thresholds change, so that the storage reports each bucket once it is complete. libtorrent 2.0
// has priorities 1 to 7 and no bucket bounds: the levels count from the first level of the first
// bucket not complete yet, so a finished bucket's levels no longer hold the later ones at 1, and
// the pieces of the buckets after it are not wanted until it is complete: no piece of a later
// bucket is fetched, nor written, while the open one lacks any.
class StoragePiecePlan final : public PiecePlan {
 public:
  explicit StoragePiecePlan(std::shared_ptr<StorageRegistry> registry)
      : m_registry(std::move(registry)) {}

  void LoadPriorityFile(const std::string& path) override { m_priorities.LoadPriorityFile(path); }

  void Compute(const lt::torrent_info& torrent, const TorrentExtras& extras,
               const StorageEntry& entry, bool* hasNextFiles) override {
    m_hashes = torrent.info_hashes();
    m_layout = ReadTorrentLayout(torrent);
    m_priorities.Compute(m_layout, *entry.tags, hasNextFiles);
    // Some file tagged "NEXT", whether or not any file has a priority list.
    for (const FileExtras& file : extras.files) {
      if (std::find(file.tags.begin(), file.tags.end(), kNextTag) != file.tags.end()) {
        *hasNextFiles = true;
      }
    }
  }

  int32_t GetThreshold(int32_t slot) const override { return m_priorities.GetThreshold(slot); }
  void SetThreshold(int32_t slot, int32_t value) override { m_priorities.SetThreshold(slot, value); }

  void PutFilesFirst(const lt::torrent_info&, const std::vector<std::string>& names) override {
    m_priorities.PutFilesFirst(m_layout, names);
  }
  void ReorderLevels(const std::vector<int32_t>& order) override {
    m_priorities.ReorderLevels(order);
  }

  // Every change of levels or thresholds ends here (the torrent object applies the bounds last).
  bool SetBucketBounds(const std::vector<int32_t>& bounds) override {
    if (bounds.size() > 0) m_priorities.SetThreshold(kFirstThresholdSlot, ThresholdOf(bounds[0]));
    if (bounds.size() > 1) m_priorities.SetThreshold(kSecondThresholdSlot, ThresholdOf(bounds[1]));
    m_registry->SetPriorities(m_hashes, m_priorities);
    return Reopen();
  }

  bool NoteBucketComplete(int32_t bucket) override {
    if (bucket < 0 || bucket >= kBucketCount) return false;
    m_complete[static_cast<size_t>(bucket)] = true;
    return Reopen();
  }

  std::vector<lt::download_priority_t> EnginePriorities() const override {
    return m_priorities.DownloadPriorities(m_firstOpenLevel, m_openBucket);
  }
  bool LacksWantedPieces(const lt::typed_bitfield<lt::piece_index_t>& have) const override {
    return m_priorities.LacksWantedPiece(Present(have));
  }

  void ComputeLevelInfo(const lt::torrent_info&, const lt::typed_bitfield<lt::piece_index_t>& have,
                        LevelTotals* totals, PieceLevelInfo* info) const override {
    m_priorities.ComputeLevelInfo(m_layout, Present(have), totals, info);
  }

 private:
  static std::vector<bool> Present(const lt::typed_bitfield<lt::piece_index_t>& have) {
    std::vector<bool> present(static_cast<size_t>(std::max(have.size(), 0)));
    for (size_t piece = 0; piece < present.size(); ++piece) {
      present[piece] = have.get_bit(lt::piece_index_t(static_cast<int>(piece)));
    }
    return present;
  }

  // The first bucket not complete (-1 when every bucket is) and its first level (0 then);
  // answers whether either moved. A bucket without wanted pieces, which the storage never
  // reports, counts as complete: it must not hold the later ones back.
  bool Reopen() {
    int64_t first = 0;
    int32_t open = -1;
    for (int32_t bucket = 0; bucket < kBucketCount; ++bucket) {
      if (!m_complete[static_cast<size_t>(bucket)] && m_priorities.BucketHasPieces(bucket)) {
        open = bucket;
        break;
      }
      if (bucket == kBucketCount - 1) {
        first = 0;
        break;
      }
      const int32_t slot = bucket == 0 ? kFirstThresholdSlot : kSecondThresholdSlot;
      first = std::max<int64_t>(first, int64_t{m_priorities.GetThreshold(slot)} + 1);
    }
    const auto level = static_cast<int32_t>(
        std::min<int64_t>(first, std::numeric_limits<int32_t>::max()));
    if (level == m_firstOpenLevel && open == m_openBucket) return false;
    m_firstOpenLevel = level;
    m_openBucket = open;
    return true;
  }

  std::shared_ptr<StorageRegistry> m_registry;
  lt::info_hash_t m_hashes;
  TorrentLayout m_layout;
  PiecePriorities m_priorities;
  std::array<bool, kBucketCount> m_complete{};
  int32_t m_firstOpenLevel = 0;
  int32_t m_openBucket = 0;  // the bucket whose pieces come now; later ones are held back
};

class OurStorage final : public TorrentStorageBackend {
 public:
  explicit OurStorage(std::shared_ptr<IVolume> volume)
      : m_registry(std::make_shared<StorageRegistry>(std::move(volume))) {}

  lt::disk_io_constructor_type DiskIoConstructor() override {
    return MakeDiskIoConstructor(m_registry);
  }

  bool PrepareAdd(const StorageEntry& entry, lt::add_torrent_params* params) override {
    StorageSettings settings;
    settings.tags = entry.tags;
    settings.storageOption = entry.storageOption;
    settings.fullCheck = entry.fullFileCheck;
    settings.checkWritten = entry.checkWrittenPieces;
    // What is saved in a temporary folder is removed by its owner once used.
    settings.temporary = Quillmar::File::IsInTempPath(entry.savePath.c_str());
    if (NotificationSink* sink = entry.sink) settings.isActive = [sink] { return sink->IsActive(); };
    const bool registered = m_registry->Register(params->ti, entry.savePath, std::move(settings));
    // A failure here comes back from the session's own check of the files, as its file error.
    lt::storage_error error;
    m_registry->FillResumeData(params, &error);
    return registered;
  }

  void Forget(const lt::sha1_hash& torrent) override {
    m_registry->Unregister(lt::info_hash_t(torrent));
  }
  uint64_t RegistrationOf(const lt::sha1_hash& torrent) override {
    return m_registry->RegistrationOf(lt::info_hash_t(torrent));
  }
  bool AwaitStorageEnd(uint64_t registration, uint32_t timeoutMs) override {
    return m_registry->AwaitEnd(registration, std::chrono::milliseconds(timeoutMs));
  }
  bool HasEnoughDiskSpace(const lt::sha1_hash& torrent) override {
    return m_registry->HasEnoughDiskSpace(lt::info_hash_t(torrent));
  }
  bool InvalidatePiece(const lt::sha1_hash& torrent, int32_t piece) override {
    return m_registry->InvalidatePiece(lt::info_hash_t(torrent), piece);
  }
  std::unique_ptr<PiecePlan> NewPiecePlan() override {
    return std::make_unique<StoragePiecePlan>(m_registry);
  }
  void TakeEvents(std::vector<StorageEvent>* out) override { m_registry->TakeEvents(out); }
  void SetEventWakeup(std::function<void()> wakeup) override {
    m_registry->SetEventWakeup(std::move(wakeup));
  }

 private:
  std::shared_ptr<StorageRegistry> m_registry;
};

}  // namespace

std::unique_ptr<TorrentStorageBackend> MakeTorrentStorage(std::shared_ptr<IVolume> volume) {
  return std::make_unique<OurStorage>(std::move(volume));
}

}  // namespace Shared::BitTorrent
