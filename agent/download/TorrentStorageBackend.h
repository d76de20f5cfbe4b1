// The seam between the torrent downloader and the torrent storage.
//
// libtorrent 2.0 builds every torrent's storage through the session's disk I/O object and hands
// it only the file list, the save path and the info-hash. What else the storage needs of a
// download (the tag set of the data sets to fetch, the storage option, the full-check switch, the
// sink's activity test) the downloader hands the backend before it adds the torrent
// (PrepareAdd), which registers it under the info-hash; the storage looks it up when libtorrent
// asks for the torrent's storage. The storage's own events that libtorrent has no alert for (a
// piece found invalid, a priority bucket complete, the files released at the finish) go the
// other way: the backend queues them, and the downloader's worker thread takes them in the same
// pass as libtorrent's alerts.
//
// MakeTorrentStorage is ours (agent/download/storage: loose files with their ".part" records,
// streamed, alignment and dummy files, resume data from the files, the priority buckets) and the
// downloader's default. StockTorrentStorage is libtorrent's own disk I/O: libtorrent checks the
// files itself, there is always room, no piece is invalidated, the plan is the stock one and no
// event comes.
//
// Threads: a backend takes calls from the threads that add and remove torrents, libtorrent's
// threads, the storage's thread and the worker thread.
#pragma once

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/sha1_hash.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/internal/PiecePlan.h"
#include "agent/download/internal/TorrentExtras.h"
#include "agent/download/storage/StorageRegistry.h"

namespace Shared::BitTorrent {

class IVolume;
class NotificationSink;
class TagSet;

// What the storage of one torrent needs of its download. Fixed once the torrent is added, except
// the tag set, which the storage shares.
struct StorageEntry {
  NotificationSink* sink = nullptr;  // the downloader's sink, not owned; outlives the session
  std::shared_ptr<TagSet> tags;      // the data sets to fetch; never null
  uint8_t storageOption = 0;         // the product's sparse-files flag
  bool fullFileCheck = false;        // hash every piece on disk when the torrent is added
  bool checkWrittenPieces = false;   // hash the pieces the files' records hold before they count
  std::string savePath;
  TorrentExtras extras;              // the keys libtorrent's torrent_info drops
};

class TorrentStorageBackend {
 public:
  virtual ~TorrentStorageBackend() = default;

  // The session's disk I/O; asked once, when the session is made.
  virtual libtorrent::disk_io_constructor_type DiskIoConstructor() = 0;
  // Before the torrent is added: registers `params->ti` (the session's copy of the torrent) with
  // the entry under its info-hash, and fills what the storage knows from disk into `params`
  // (have_pieces, unfinished_pieces). A storage that cannot open the files leaves them empty: the
  // session meets the same failure when it checks the files and posts it as a file_error alert
  // (a full disk among them). False when the info-hash was registered already; the earlier
  // registration stays.
  virtual bool PrepareAdd(const StorageEntry& entry, libtorrent::add_torrent_params* params) = 0;
  // Forgets the torrent's registration (after its removal, or a failed add).
  virtual void Forget(const libtorrent::sha1_hash& torrent) = 0;
  // The number of the torrent's current registration, which the events of its storage carry
  // (StorageEvent::registration); 0 for none. A backend without registrations of its own
  // answers 0, and its events go to whichever torrent has the hash.
  virtual uint64_t RegistrationOf(const libtorrent::sha1_hash&) { return 0; }
  // Waits (up to `timeoutMs`) until the storage of the registration is gone: its files closed,
  // its last writes done. True when it is (at once for 0 and for a backend without
  // registrations of its own).
  virtual bool AwaitStorageEnd(uint64_t registration, uint32_t timeoutMs) { return true; }
  // Whether the disk has room for what the torrent's wanted files still need.
  virtual bool HasEnoughDiskSpace(const libtorrent::sha1_hash& torrent) = 0;
  // Marks the piece's bytes as missing again; false when the storage could not.
  virtual bool InvalidatePiece(const libtorrent::sha1_hash& torrent, int32_t piece) = 0;
  virtual std::unique_ptr<PiecePlan> NewPiecePlan() = 0;

  // Appends the queued events to `out`, oldest first, and empties the queue.
  virtual void TakeEvents(std::vector<StorageEvent>* out) = 0;
  // Called after each event is queued, on the thread that queued it (the downloader wakes its
  // worker). Empty: nothing is called.
  virtual void SetEventWakeup(std::function<void()> wakeup) = 0;
};

// Our storage; `volume` answers the free bytes of a folder (null: the system's).
std::unique_ptr<TorrentStorageBackend> MakeTorrentStorage(std::shared_ptr<IVolume> volume = nullptr);

// libtorrent's default disk I/O (see the file comment).
TorrentStorageBackend& StockTorrentStorage();

}  // namespace Shared::BitTorrent
