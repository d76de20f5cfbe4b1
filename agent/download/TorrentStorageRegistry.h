// The seam between the torrent downloader and the torrent storage.
//
// libtorrent 2.0 builds every torrent's storage through the session's disk I/O object and hands
// it only the file list, the save path and the info-hash. What else the storage needs of a
// download (the notification sink, the tags of the data sets to fetch, the storage option, the
// full-check switch and the keys libtorrent drops) the downloader registers here under the
// info-hash before it adds the torrent; the storage looks it up when libtorrent asks for the
// torrent's storage. The storage's own events that libtorrent has no alert for (a piece found
// invalid, a priority bucket completed, files released) go the other way: the storage posts them
// here and the downloader's worker thread handles them in the same pass as libtorrent's alerts.
//
// What the downloader asks of the storage is TorrentStorageBackend: the session's disk I/O (set
// in exactly one place, when the session is made), one call before each add that fills the
// have-pieces and priorities of libtorrent's add parameters, the tag match, the free-space test,
// piece invalidation and the piece plan. StockTorrentStorage() is libtorrent's own disk I/O
// until our storage takes its place.
//
// Threads: the registry locks itself; Register and Unregister come from the threads that add and
// remove torrents, Find from libtorrent's threads, Post from the storage's threads, TakeEvents
// from the worker thread. A backend must accept calls from all of them.
#pragma once

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/sha1_hash.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/PiecePlan.h"
#include "agent/download/TorrentExtras.h"

namespace Shared::BitTorrent {

class NotificationSink;

// What the storage of one torrent needs of its download. Immutable once registered.
struct StorageEntry {
  NotificationSink* sink = nullptr;  // the downloader's sink, not owned; outlives the session
  std::vector<std::string> tags;     // the data sets to fetch (the storage's tag set)
  uint8_t storageOption = 0;         // the product's sparse-files flag
  bool fullFileCheck = false;        // hash every piece on disk when the torrent is added
  std::string savePath;
  TorrentExtras extras;              // the keys libtorrent's torrent_info drops
};

// An event of the storage for one torrent.
struct StorageEvent {
  enum class Kind { kPieceInvalid, kBucketComplete, kFilesReleased };
  Kind kind = Kind::kFilesReleased;
  libtorrent::sha1_hash torrent;  // the info-hash libtorrent's storage_params carries
  int32_t value = 0;              // the piece index or the bucket number
  std::string message;            // the line for the logs ("" gives a standard one)
};

class TorrentStorageRegistry {
 public:
  // Stores `entry` under `key` unless an entry is there already (the same torrent added again
  // keeps its first entry); answers whether it was stored.
  bool Register(const libtorrent::sha1_hash& key, std::shared_ptr<const StorageEntry> entry);
  void Unregister(const libtorrent::sha1_hash& key);
  // Null when nothing is registered under `key`.
  std::shared_ptr<const StorageEntry> Find(const libtorrent::sha1_hash& key) const;

  // Queues an event and wakes the worker thread.
  void Post(StorageEvent event);
  // Hands out the queued events, oldest first.
  std::vector<StorageEvent> TakeEvents();
  // Called after each Post (the downloader sets it to wake its worker thread).
  void SetWake(std::function<void()> wake);

 private:
  mutable std::mutex m_mutex;
  std::map<libtorrent::sha1_hash, std::shared_ptr<const StorageEntry>> m_entries;  // m_mutex
  std::vector<StorageEvent> m_events;                                               // m_mutex
  std::function<void()> m_wake;                                                     // m_mutex
};

class TorrentStorageBackend {
 public:
  virtual ~TorrentStorageBackend() = default;

  // The session's disk I/O. `registry` outlives the session.
  virtual libtorrent::disk_io_constructor_type DiskIoConstructor(
      TorrentStorageRegistry& registry) = 0;
  // Before the torrent is added: fills what the storage knows from disk into `params`
  // (have_pieces, piece and file priorities, flags). The entry is registered already.
  virtual void PrepareAdd(const StorageEntry& entry, const libtorrent::torrent_info& torrent,
                          libtorrent::add_torrent_params* params) = 0;
  // Whether a file with these tags belongs to the data sets the download fetches.
  virtual bool WantsFile(const StorageEntry& entry, const std::vector<std::string>& fileTags) = 0;
  // Whether the disk has room for what the torrent's wanted files still need.
  virtual bool HasEnoughDiskSpace(const libtorrent::sha1_hash& torrent) = 0;
  // Marks the piece's bytes as missing again; false when the storage could not.
  virtual bool InvalidatePiece(const libtorrent::sha1_hash& torrent, int32_t piece) = 0;
  virtual std::unique_ptr<PiecePlan> NewPiecePlan() = 0;
};

// libtorrent's default disk I/O, have-pieces left to libtorrent's own check, every file wanted
// whose tags are all among the entry's tags, always room, no invalidation, the stock plan.
TorrentStorageBackend& StockTorrentStorage();

}  // namespace Shared::BitTorrent
