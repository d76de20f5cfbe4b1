/*
 * Keeps one record per torrent, keyed by its best info-hash, and a queue of storage events that
 * the downloader drains. Calls that touch files first copy the record's pointer out under the
 * registry's mutex, let that mutex go and only then take the record's storage lock, so slow file
 * work on one torrent does not hold up the registry. A registration number outlives its map entry:
 * Unregister drops the entry, but the number stays in `live` until the last holder lets the record
 * go and the end notice erases it. Register must come before FillResumeData, which fails for an
 * unknown hash.
 */
#include "agent/download/storage/StorageRegistry.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <libtorrent/hasher.hpp>

#include "agent/download/storage/Volume.h"
#include "agent/download/storage/internal/TorrentRecord.h"

namespace Shared::BitTorrent {

struct StorageRegistry::State {
  mutable std::mutex mutex;
  std::map<lt::sha1_hash, std::shared_ptr<TorrentRecord>> torrents;  // guarded by mutex
  std::deque<StorageEvent> events;                                   // guarded by mutex
  std::function<void()> wakeup;                                      // guarded by mutex
  std::set<uint64_t> live;  // registrations whose record is not gone; guarded by mutex
  // Signalled after a number leaves `live`; AwaitEnd waits on it together with mutex.
  mutable std::condition_variable ended;
};

namespace {

// EINVAL in the generic category compares equal to errc::invalid_argument, so callers can test for
// that.
lt::storage_error NotRegistered() {
  return lt::storage_error(lt::error_code(EINVAL, boost::system::generic_category()),
                           lt::operation_t::file_open);
}

}  // namespace

StorageRegistry::StorageRegistry(std::shared_ptr<IVolume> volume)
    : m_state(std::make_shared<State>()),
      m_volume(volume != nullptr ? std::move(volume) : SystemVolume()) {}

StorageRegistry::~StorageRegistry() = default;

bool StorageRegistry::Register(std::shared_ptr<const lt::torrent_info> torrent,
                               const std::string& savePath, StorageSettings settings) {
  if (torrent == nullptr || !torrent->is_valid()) return false;
  // Taken before `torrent` is moved into the record below.
  const lt::sha1_hash key = torrent->info_hashes().get_best();
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (m_state->torrents.count(key) != 0) return false;
  // The state owns the records and each record is given this callback, so a strong pointer here
  // would close a cycle and neither would be freed. Once the registry's state is gone, a late
  // notice finds null and does nothing.
  settings.onEnd = [weak = std::weak_ptr<State>(m_state)](uint64_t registration) {
    const std::shared_ptr<State> state = weak.lock();
    if (state == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->live.erase(registration);
    }
    // Notified with the mutex released, so that a woken AwaitEnd can take it at once.
    state->ended.notify_all();
  };
  auto record = std::make_shared<TorrentRecord>(std::move(torrent), savePath, std::move(settings),
                                                m_volume.get());
  // The number is read before `record` is moved into the map, and both inserts share one lock, so
  // no thread finds a record whose number is not yet in `live`.
  m_state->live.insert(record->Registration());
  m_state->torrents.emplace(key, std::move(record));
  return true;
}

void StorageRegistry::Unregister(const lt::info_hash_t& hash) {
  std::shared_ptr<TorrentRecord> gone;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  auto it = m_state->torrents.find(hash.get_best());
  if (it == m_state->torrents.end()) return;
  // Let go after the lock (declared before it): the last reference ends the record, whose end
  // notice takes the lock.
  gone = std::move(it->second);
  m_state->torrents.erase(it);
}

bool StorageRegistry::IsRegistered(const lt::info_hash_t& hash) const {
  return Find(hash.get_best()) != nullptr;
}

uint64_t StorageRegistry::RegistrationOf(const lt::info_hash_t& hash) const {
  std::shared_ptr<TorrentRecord> record = Find(hash.get_best());
  return record != nullptr ? record->Registration() : 0;
}

bool StorageRegistry::AwaitEnd(uint64_t registration, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  // The test runs before the first wait, so 0 or an ended number returns true without waiting. A
  // caller that still holds a record from Find keeps its number live and would wait until patience
  // runs out.
  return m_state->ended.wait_for(lock, patience,
                                 [&] { return m_state->live.count(registration) == 0; });
}

std::shared_ptr<TorrentRecord> StorageRegistry::Find(const lt::sha1_hash& key) const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  auto it = m_state->torrents.find(key);
  // Returns a counted reference, so the record stays usable after the lock is released even if
  // another thread unregisters the torrent meanwhile.
  return it == m_state->torrents.end() ? nullptr : it->second;
}

namespace {

// Whether the piece's bytes on disk hash to the torrent's hash of it; false when they cannot be
// read or the torrent has no hash of that kind. The caller holds the record's storage lock.
bool PiecePassesHash(TorrentRecord& record, int32_t piece) {
  const lt::torrent_info& torrent = record.Torrent();
  if (!torrent.info_hashes().has_v1()) return false;
  quillmar_storage& storage = record.Storage();
  const int64_t size = storage.PieceSize(piece);
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(size, lt::default_block_size)));
  lt::hasher hasher;
  for (int64_t offset = 0; offset < size;) {
    const int32_t length =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - offset));
    lt::storage_error error;
    if (!storage.ReadForHash(piece, static_cast<int32_t>(offset), buffer.data(), length, &error)) {
      return false;
    }
    hasher.update(buffer.data(), length);
    offset += length;
  }
  return hasher.final() == torrent.hash_for_piece(lt::piece_index_t(piece));
}

}  // namespace

bool StorageRegistry::FillResumeData(lt::add_torrent_params* params, lt::storage_error* error) {
  if (params->ti == nullptr) {
    *error = NotRegistered();
    return false;
  }
  std::shared_ptr<TorrentRecord> record = Find(params->ti->info_hashes().get_best());
  if (record == nullptr) {
    *error = NotRegistered();
    return false;
  }
  // From here on a failed open or a full check leaves both lists empty; the two returns above
  // leave `params` as it came.
  params->have_pieces.clear();
  params->unfinished_pieces.clear();
  // Held over the whole scan, hashing included, so that no disk job changes the ranges between two
  // pieces.
  std::lock_guard<StorageLock> lock(record->StorageMutex());
  quillmar_storage& storage = record->Storage();
  if (!storage.Open(error)) return false;
  if (record->FullCheck()) return true;
  const int32_t pieces = storage.NumPieces();
  params->have_pieces.resize(pieces, false);
  for (int32_t piece = 0; piece < pieces; ++piece) {
    if (storage.PiecePresent(piece)) {
      // The hash is computed only with the check-written switch on; otherwise the file records'
      // word is enough.
      if (!record->CheckWritten() || PiecePassesHash(*record, piece)) {
        params->have_pieces.set_bit(lt::piece_index_t(piece));
      } else {
        // Goes straight to the storage because its lock is already held. The piece gets neither a
        // have bit nor an unfinished entry, so all of it is fetched again.
        storage.InvalidatePiece(piece);
      }
      continue;
    }
    // Rounds up so that a short tail counts as a block: a 40,000-byte piece has (40,000 + 16,383)
    // / 16,384 = 3 blocks, the last starting at 32,768 and 7,232 bytes long.
    const int64_t size = storage.PieceSize(piece);
    const int blocks =
        static_cast<int>((size + lt::default_block_size - 1) / lt::default_block_size);
    lt::bitfield written(blocks, false);
    bool any = false;
    for (int block = 0; block < blocks; ++block) {
      const int64_t offset = int64_t{block} * lt::default_block_size;
      const int32_t length =
          static_cast<int32_t>(std::min<int64_t>(lt::default_block_size, size - offset));
      // A block counts only when its whole range is present; a partly written one is left to be
      // fetched again.
      if (!storage.RangePresent(piece, static_cast<int32_t>(offset), length)) continue;
      written.set_bit(block);
      any = true;
    }
    if (any) params->unfinished_pieces[lt::piece_index_t(piece)] = std::move(written);
  }
  return true;
}

std::shared_ptr<TagSet> StorageRegistry::GetTagSet(const lt::info_hash_t& hash) const {
  std::shared_ptr<TorrentRecord> record = Find(hash.get_best());
  return record != nullptr ? record->Tags() : nullptr;
}

bool StorageRegistry::HasEnoughDiskSpace(const lt::info_hash_t& hash) const {
  std::shared_ptr<TorrentRecord> record = Find(hash.get_best());
  if (record == nullptr) return false;
  std::lock_guard<StorageLock> lock(record->StorageMutex());
  return record->Storage().HasEnoughDiskSpace();
}

bool StorageRegistry::InvalidatePiece(const lt::info_hash_t& hash, int32_t piece) {
  std::shared_ptr<TorrentRecord> record = Find(hash.get_best());
  if (record == nullptr) return false;
  bool done;
  {
    std::lock_guard<StorageLock> lock(record->StorageMutex());
    done = record->Storage().InvalidatePiece(piece);
  }
  // Called after the storage lock is released, and only when the storage really dropped the piece,
  // so a refused call leaves the record's hash state alone.
  if (done) record->NoteHashed(piece, false);
  return done;
}

void StorageRegistry::SetPriorities(const lt::info_hash_t& hash,
                                    const PiecePriorities& priorities) {
  std::shared_ptr<TorrentRecord> record = Find(hash.get_best());
  if (record == nullptr) return;
  // No registry lock is held here: Find has released it, and Post takes the same non-recursive
  // mutex for each event.
  for (const int32_t bucket : record->InOrder(record->SetBuckets(priorities)))
    Post(record->Event(StorageEvent::Kind::kBucketComplete, bucket));
}

void StorageRegistry::TakeEvents(std::vector<StorageEvent>* out) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  // Copying and clearing under one lock means an event posted meanwhile lands in this batch or the
  // next, never lost or given twice.
  out->insert(out->end(), m_state->events.begin(), m_state->events.end());
  m_state->events.clear();
}

void StorageRegistry::SetEventWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->wakeup = std::move(wakeup);
}

void StorageRegistry::Post(StorageEvent event) {
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->events.push_back(std::move(event));
    // Copied under the lock and called outside it, so the callback may itself call TakeEvents. A
    // callback just replaced by SetEventWakeup can therefore still run once more.
    wakeup = m_state->wakeup;
  }
  if (wakeup) wakeup();
}

}  // namespace Shared::BitTorrent
