// One registered torrent: its storage data, its storage, and the verdicts of the storage's own
// hash checks from which the priority buckets complete.
//
// Made by StorageRegistry::Register; shared by the registry (until Unregister) and the disk
// I/O's slot of the torrent (until the session removes it). Threads: the storage is guarded by
// StorageMutex (the disk I/O's threads hold it for each job: shared for the reads and writes of
// blocks, the hash checks and the final copies' ends, which the storage lets run side by side
// on different files; exclusive for the rest; the downloader's calls wait); the verdicts and
// buckets by a mutex of their own, never held while files are touched.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <libtorrent/bitfield.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "agent/download/storage/PiecePriorities.h"
#include "agent/download/storage/StorageRegistry.h"
#include "agent/download/storage/TorrentLayoutReader.h"
#include "agent/download/storage/internal/TorrentStorage.h"

namespace Shared::BitTorrent {

// The lock of a torrent's storage: shared by the reads and writes of blocks, exclusive for the
// rest. A thread waiting to hold it exclusive holds back threads coming to share it, so that
// a steady stream of writes never keeps it waiting. Meets the standard Lockable and
// SharedLockable requirements.
class StorageLock {
 public:
  void lock() {
    std::lock_guard<std::mutex> gate(m_gate);
    m_lock.lock();
  }
  void unlock() { m_lock.unlock(); }
  void lock_shared() {
    { std::lock_guard<std::mutex> gate(m_gate); }
    m_lock.lock_shared();
  }
  void unlock_shared() { m_lock.unlock_shared(); }

 private:
  std::mutex m_gate;
  std::shared_mutex m_lock;
};

class TorrentRecord {
 public:
  TorrentRecord(std::shared_ptr<const lt::torrent_info> torrent, const std::string& savePath,
                StorageSettings settings, IVolume* volume);
  TorrentRecord(const TorrentRecord&) = delete;
  TorrentRecord& operator=(const TorrentRecord&) = delete;

  StorageLock& StorageMutex() { return m_storageMutex; }
  quillmar_storage& Storage() { return m_storage; }  // guarded by StorageMutex()

  const lt::info_hash_t& Hashes() const { return m_torrent->info_hashes(); }
  // This record's registration number (StorageRegistry::RegistrationOf), and an event of its
  // storage that carries it.
  uint64_t Registration() const { return m_registration; }
  StorageEvent Event(StorageEvent::Kind kind, int32_t value) const {
    return StorageEvent{kind, Hashes(), value, m_registration};
  }
  const lt::torrent_info& Torrent() const { return *m_torrent; }
  bool FullCheck() const { return m_fullCheck; }
  bool CheckWritten() const { return m_checkWritten; }
  const std::shared_ptr<TagSet>& Tags() const { return m_tags; }

  // A hash check's verdict as the session gets it: the piece is good (passed) or not. Answers
  // the buckets that became complete with it. The buckets count only these verdicts: with
  // several hash workers, a verdict may be posted after that of a piece hashed later, and a
  // bucket is complete only once the session has every verdict of it.
  std::vector<int32_t> NoteHashed(int32_t piece, bool passed);
  // A hash check's finding before its verdict is posted: GoodPieces has it at once (the files
  // the piece completes are finished from it), the buckets only from NoteHashed.
  void NoteChecked(int32_t piece, bool passed);
  // The pieces the session took as present without a hash check (the resume data).
  std::vector<int32_t> NoteHave(const lt::typed_bitfield<lt::piece_index_t>& have);
  // New levels and thresholds: the bucket of each piece. Answers the buckets complete now that
  // had not been reported complete.
  std::vector<int32_t> SetBuckets(const PiecePriorities& priorities);
  std::vector<bool> GoodPieces() const;
  // Of `found` (buckets the calls above answered), and of those held back before, the buckets
  // to report now, in order: a bucket is reported only after every bucket below it that holds
  // pieces, as the verdicts that complete them may be posted in another order than they were
  // reached.
  std::vector<int32_t> InOrder(const std::vector<int32_t>& found);

 private:
  // Under m_verdictMutex: whether bucket b went from incomplete to complete.
  void CheckBucket(int32_t bucket, std::vector<int32_t>* completed);
  // Under m_verdictMutex: the piece's verdict as posted (and found).
  void MarkGood(int32_t piece, bool good);

  // Declared first, so destroyed last: tells StorageSettings::onEnd once the storage below has
  // closed its files.
  struct EndNotice {
    EndNotice() = default;
    EndNotice(const EndNotice&) = delete;
    EndNotice& operator=(const EndNotice&) = delete;
    ~EndNotice() {
      if (tell) tell(registration);
    }
    std::function<void(uint64_t)> tell;
    uint64_t registration = 0;
  };
  EndNotice m_end;
  std::shared_ptr<const lt::torrent_info> m_torrent;
  const uint64_t m_registration;
  std::shared_ptr<TagSet> m_tags;
  const bool m_fullCheck;
  const bool m_checkWritten;
  StorageLock m_storageMutex;
  quillmar_storage m_storage;

  mutable std::mutex m_verdictMutex;
  std::vector<bool> m_good;    // found good by the checks; guarded by m_verdictMutex
  std::vector<bool> m_posted;  // their good verdicts posted; guarded by m_verdictMutex
  std::vector<int8_t> m_bucketOf;                    // -1: in no bucket; guarded by m_verdictMutex
  std::array<int64_t, kBucketCount> m_pieces{};      // guarded by m_verdictMutex
  std::array<int64_t, kBucketCount> m_goodPieces{};  // posted good; guarded by m_verdictMutex
  std::array<bool, kBucketCount> m_complete{};       // guarded by m_verdictMutex
  std::array<bool, kBucketCount> m_waiting{};   // found complete, not reported; m_verdictMutex
  std::array<bool, kBucketCount> m_reported{};  // since it last became complete; m_verdictMutex
};

}  // namespace Shared::BitTorrent
