// The seam between the torrent downloader and the torrent storage.
//
// The storage of every torrent is ours: the session is built with the disk I/O that
// MakeDiskIoConstructor returns (session_params::disk_io_constructor, set in exactly one place),
// and that disk I/O reads and writes the maker's files (loose files with their ".part" records,
// streamed files, alignment and dummy files). What the storage needs of a torrent beyond its
// file list (the tag set of the data sets to fetch, the storage option, the full-check switch,
// the sink's activity test) the downloader registers here, keyed by the torrent's info-hash,
// before it adds the torrent:
//
//   auto registry = std::make_shared<StorageRegistry>();
//   params.disk_io_constructor = MakeDiskIoConstructor(registry);     // once, for the session
//   ...
//   registry->Register(torrentInfo, savePath, settings);              // per torrent
//   lt::add_torrent_params add;
//   add.ti = torrentInfo;
//   add.save_path = savePath;
//   registry->FillResumeData(&add, &error);  // have_pieces and unfinished_pieces from the files
//   session.add_torrent(add);
//   ...
//   registry->SetPriorities(hash, priorities);  // each time the piece levels are applied
//   registry->TakeEvents(&events);              // in every worker pass, beside pop_alerts
//   ...
//   registry->Unregister(hash);                 // after torrent_removed_alert
//
// Events. The storage adds three kinds of event of its own to the queue, which the downloader
// drains in the same pass as the session's alerts:
// - kPieceInvalid: a piece failed its hash check and the session dropped it; the storage has
//   already forgotten the piece's ranges (InvalidatePiece need not be called for it);
// - kBucketComplete: every piece of a priority bucket (PiecePriorities::BucketOf) passed its
//   hash check; posted once each time a bucket becomes complete, also right after the add when
//   the files on disk already complete it;
// - kFilesReleased: the storage closed every file of the torrent because the session released
//   them, which it does when the torrent has finished: the end of the download. A pause or a
//   stop closes the files as well, without the event (the download goes on later).
//
// Ownership: the registry is shared (std::shared_ptr) by the downloader and the disk I/O; a
// torrent's record lives until it is unregistered and its storage is gone. Threads: every call
// from any thread; one mutex guards the map and the queue, one mutex per torrent guards its
// storage (the disk I/O's thread takes it for every job). Calls that touch files
// (FillResumeData, HasEnoughDiskSpace, InvalidatePiece) wait for the torrent's running disk job.
//
// Only the download engine's own files include this header (it includes libtorrent's).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

class IVolume;
class PiecePriorities;
class TagSet;
class TorrentRecord;

// What the downloader gives the storage of one torrent.
struct StorageSettings {
  // The data sets to fetch: which streaming files get real storage and which files count for
  // the disk-space test. Shared with the downloader (GetTagSet). Null: an empty set (only files
  // without tags are wanted).
  std::shared_ptr<TagSet> tags;
  // The product's sparse-files flag (Downloader::Configuration::GetAddTorrentOption).
  uint8_t storageOption = 0;
  // Hash every piece when the torrent is added instead of trusting the files on disk
  // (Downloader::Configuration: force_full_file_check, set for a repair).
  bool fullCheck = false;
  // Hash each piece that the files' records hold whole before it counts as had, when the
  // torrent is added (Downloader::Configuration::SetCheckWrittenPieces, set for an install that
  // goes on after a crash): a piece that fails is forgotten and fetched again; the blocks of
  // pieces not wholly written still count as written.
  bool checkWritten = false;
  // The files are temporary: their owner removes them once it has used them (the install data
  // of an install, a simple update's patch), so their bytes are left to the cache while they
  // are written, and a finished loose file is not flushed: its ".part" stays beside it, the
  // record against which the next open checks it after a crash, until the owner removes both.
  // Nothing of the download goes to the disk that the owner would throw away, and a crash still
  // loses only bytes that the next open finds missing and fetches again.
  bool temporary = false;
  // The notification sink's activity test (NotificationSink::IsActive), asked while a file's
  // records are read back and while a streamed file is preallocated; false stops that opening.
  // Empty: always active.
  std::function<bool()> isActive;
  // Called with the record's registration number once the record is gone and its storage with
  // it (every file it had open closed, the last of its writes done), on whichever thread let it
  // go last. Set by the registry.
  std::function<void(uint64_t)> onEnd;
};

struct StorageEvent {
  enum class Kind { kPieceInvalid, kBucketComplete, kFilesReleased };
  Kind kind = Kind::kPieceInvalid;
  lt::info_hash_t infoHash;
  // The piece (kPieceInvalid) or the bucket, 0 to 2 (kBucketComplete); -1 for kFilesReleased.
  int32_t value = -1;
  // The registration whose storage posted it (RegistrationOf). A torrent removed and added again
  // under the same info-hash has a new one, so that what the storage of the one before posts
  // late (its files released once the copies are in place, a bucket) is told apart. 0: not
  // known; the event is the current torrent's of the hash.
  uint64_t registration = 0;
};

class StorageRegistry {
 public:
  // `volume` answers the free bytes of a folder (null: the file interface's GetFreeSpace).
  explicit StorageRegistry(std::shared_ptr<IVolume> volume = nullptr);
  ~StorageRegistry();
  StorageRegistry(const StorageRegistry&) = delete;
  StorageRegistry& operator=(const StorageRegistry&) = delete;

  // ---- Torrents ----

  // Registers the torrent's storage data under its info-hash (info_hashes().get_best(), the
  // key the session hands its disk I/O). The files are not touched yet. False when the
  // info-hash is already registered (the earlier record stays) or `torrent` is null or has no
  // metadata.
  bool Register(std::shared_ptr<const lt::torrent_info> torrent, const std::string& savePath,
                StorageSettings settings);
  // Forgets the torrent. A storage the session still holds keeps its record until the session
  // removes it. Unknown hashes are ignored.
  void Unregister(const lt::info_hash_t& hash);
  bool IsRegistered(const lt::info_hash_t& hash) const;
  // The number of the torrent's current registration: every Register that succeeds gives a new
  // one, never 0. 0 for an unknown hash.
  uint64_t RegistrationOf(const lt::info_hash_t& hash) const;
  // Waits until the storage of the registration is gone: unregistered, and let go by the
  // session's disk I/O and every job of it, so that its files are closed and written. True at
  // once for 0 or a registration that ended; false when `patience` ran out first.
  bool AwaitEnd(uint64_t registration, std::chrono::milliseconds patience) const;

  // Opens the registered torrent's files (the disk-space test first) and fills `params`'s
  // have_pieces (the pieces whose every byte is on disk) and unfinished_pieces (the 16 KiB
  // blocks on disk of the other pieces); with the full-check switch both stay empty and the
  // session hashes every piece instead. `params->ti` names the torrent. False when it is not
  // registered or its files cannot be opened: `error` then says why (errc::no_space_on_device
  // for too little free space) and the add may still go ahead: the session then meets the same
  // error when it checks the files, and the torrent shows it.
  bool FillResumeData(lt::add_torrent_params* params, lt::storage_error* error);

  // ---- What the torrent object asks of its storage ----

  // The registered tag set (null for an unknown hash).
  std::shared_ptr<TagSet> GetTagSet(const lt::info_hash_t& hash) const;
  // True when the free space of the save path exceeds what the wanted files still need on disk
  // plus a margin of 1,048,576 bytes. False for an unknown hash.
  bool HasEnoughDiskSpace(const lt::info_hash_t& hash) const;
  // Marks the piece's byte range missing again in every file it touches. False for an unknown
  // hash, a piece out of range or a storage that is not open.
  bool InvalidatePiece(const lt::info_hash_t& hash, int32_t piece);
  // The piece levels and bucket limits of the torrent, for the bucket events. Call it whenever
  // the levels or the thresholds change (after PutFilesFirst, ReorderLevels, SetThresholds).
  void SetPriorities(const lt::info_hash_t& hash, const PiecePriorities& priorities);

  // ---- Events ----

  // Appends the queued events to `out` in the order they happened and empties the queue.
  void TakeEvents(std::vector<StorageEvent>* out);
  // Called (on the storage's thread, without locks held) after each event is queued, so the
  // downloader can wake its worker. Empty: nothing is called.
  void SetEventWakeup(std::function<void()> wakeup);

  // ---- For the disk I/O ----
  std::shared_ptr<TorrentRecord> Find(const lt::sha1_hash& key) const;
  void Post(StorageEvent event);
  IVolume& Volume() const { return *m_volume; }

 private:
  struct State;
  std::shared_ptr<State> m_state;  // shared with the records' end notices
  std::shared_ptr<IVolume> m_volume;
};

// The session's disk I/O over the registry: one worker thread ("Torrent Storage Thread") runs
// the jobs of every torrent in the order the session issued them and posts each completion back
// to the session's network thread; hash checks go on to a thread of their own ("Torrent Hash
// Thread"), and the copies of finished loose files into their final places to four more
// ("Torrent Copy Thread"), each without the torrent's storage lock. A piece's hash verdict is
// posted once the files it finished are in place, in the order the pieces were hashed. A torrent added without being registered fails its file
// check with errc::invalid_argument. Installs the archive library's preallocator when the file
// interface has none (streamed files are opened with preallocation).
lt::disk_io_constructor_type MakeDiskIoConstructor(std::shared_ptr<StorageRegistry> registry);

}  // namespace Shared::BitTorrent
