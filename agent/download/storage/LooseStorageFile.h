// A torrent file stored as a plain file on disk, its incoming data collected first in a ".part"
// file beside it (PartRecords.h, PartFormat.md).
//
// Every written block goes into the data file "<path>.part.data" at its own offset, and a record
// naming the range (with a checksum of its bytes) is appended to "<path>.part". When the ranges
// cover the whole file, Complete renames the data file over the final path, flushes it and
// deletes the ".part": each byte is written once. A restart takes up the ranges whose bytes the
// data file still holds. A ".part" begun by a writer before the data file (its records carry
// their bytes) goes on that way; for it, Complete writes the data in offset order into a new
// file beside the final one, renames it over the final path and deletes the ".part" once it is
// flushed. Either way a crash leaves the ".part" or the whole final file, never a final file of
// the right size with the wrong bytes. A temporary file (its owner removes it once used) is left
// to the cache: no writeback while it is written, no flush when it is finished, and its ".part"
// stays beside the final file, which the next open checks against the records after a crash. A final file already on disk at its full size is used
// directly (checked against the ranges of a ".part" beside it that names them).
//
// States: loose (data in the ".part"; reads come from it) until Complete succeeds, then complete
// (the final file; reads and writes go to it). The change never goes back.
//
// The final file is made ahead while the download runs: each range the torrent's hash checks
// find good is copied from the ".part" into the new file beside the final one (RangeCopy, run
// by the storage without its lock), and its writing to the disk begun, so that completing the
// file has only the rest to copy before the flush and the rename. The new file is never seen
// under the final name before it is whole; a crash leaves it as a side file of a process no
// longer running, which the next copy removes, and the ".part" stays the file's only record.
//
// The copy is long (the whole file is read and written and flushed), so the storage runs it
// without its lock, in three steps: BeginComplete (under the owner's lock) takes what the copy
// needs, FinalCopy::Run (without the lock, on any one thread) writes and renames the final file,
// FinishComplete (under the lock again) switches to the final file, and FinalCopy::DeletePart
// (without the lock: removing a large file takes a while) deletes the ".part". The
// ".part" is only ever appended to, so the records the copy reads stay as they are meanwhile;
// blocks written after BeginComplete are written into the final file too before the ".part" goes.
// Complete runs the three steps at once.
//
// Crash safety of the records: a write that fails half way cuts the ".part" back to its last
// whole record at once; a ".part" whose last record a crash cut short is cut back to the records
// before it when it is opened. Where records overlap, the newest wins.
//
// Used by one thread at a time (the storage's owner locks); not copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/storage/PartRecords.h"
#include "agent/download/storage/StorageFile.h"

namespace Shared::BitTorrent {

class LooseStorageFile;
struct FinalInProgress;
struct PartUse;

// A range of a loose file that the hash checks found good, written into the final file in
// progress beside the path, out of the storage's lock, from the bytes the check hashed (which
// are the ".part"'s). Used by one thread at a time; a failure only leaves the range to the
// final copy.
class RangeCopy {
 public:
  ~RangeCopy();
  RangeCopy(const RangeCopy&) = delete;
  RangeCopy& operator=(const RangeCopy&) = delete;

  // `bytes`: the range's bytes.
  void Run(const char* bytes);
  uint64_t Length() const { return m_length; }
  // The same for every copy of one file; files made one after another have consecutive
  // numbers, so that spreading copies by it spreads a torrent's files evenly.
  uint64_t FileNumber() const;

 private:
  friend class LooseStorageFile;
  RangeCopy(std::shared_ptr<FinalInProgress> progress, uint64_t offset, uint64_t length);

  std::shared_ptr<FinalInProgress> m_progress;
  const uint64_t m_offset;
  const uint64_t m_length;
};

// The copy of a complete ".part" into the final file, taken out of the storage's lock. Holds its
// own handle on the ".part" and a copy of the record map, so it touches nothing of the file it
// came from. Used by one thread at a time.
class FinalCopy {
 public:
  ~FinalCopy();
  FinalCopy(const FinalCopy&) = delete;
  FinalCopy& operator=(const FinalCopy&) = delete;

  // Writes the final file beside the old one, flushes it and renames it over the path. False
  // (nothing renamed, the ".part" untouched) when a read or write failed; the thread's error
  // record tells why.
  bool Run();
  bool Succeeded() const { return m_succeeded; }
  // After FinishComplete made the final file the file's state: flushes the final file when it
  // was put in place unflushed, then deletes the ".part" unless a loose file opened at the same
  // path since reads it (that one deletes it once it is done); else does nothing. A crash before
  // leaves the ".part" beside the final file; the next open makes the final file again from it.
  // The flush is of the file put in place, even when it was removed or replaced since; may run
  // while others read that file. For a temporary file (TorrentFileEntry::temporary) nothing is
  // flushed and the ".part" stays: the record that the next open checks the final file against.
  void DeletePart();

 private:
  friend class LooseStorageFile;
  struct Handle;
  FinalCopy(std::string path, std::string dataPath, uint64_t size, RegionMap regions,
            std::unique_ptr<Handle> part, uint64_t partEnd,
            std::shared_ptr<FinalInProgress> progress);
  // The data file made whole (the segments still in the ".part" written into it), flushed and
  // renamed over the path. False (nothing renamed) when a step fails.
  bool FinishDataFile();
  // The final file was put in place unflushed: a handle on it for DeletePart's flush.
  void KeepUnflushedFinal();
  // The final file in progress made whole: the ranges not copied ahead, then the flush and the
  // rename (the side file made now when no copy ahead made it). False (the side file dropped)
  // when it fails.
  bool FinishInProgress();

  const std::string m_path;
  const std::string m_dataPath;
  const uint64_t m_size;
  const RegionMap m_regions;
  std::unique_ptr<Handle> m_part;
  // The ".part"'s end when the copy began: records from here on came later.
  const uint64_t m_partEnd;
  bool m_succeeded = false;
  std::string m_finishedPart;  // set by FinishComplete: the ".part" to delete
  std::shared_ptr<FinalInProgress> m_progress;  // null: none was made
  // The final file was put in place before it was on the disk, or took blocks after its copy.
  bool m_unflushed = false;
  // A temporary file's: DeletePart neither flushes the final file nor deletes the ".part".
  bool m_keepPart = false;
  std::unique_ptr<Handle> m_final;  // on the final file put in place unflushed, for DeletePart
};

class LooseStorageFile final : public StorageFile {
 public:
  class Internal;

  LooseStorageFile();
  ~LooseStorageFile() override;
  LooseStorageFile(const LooseStorageFile&) = delete;
  LooseStorageFile& operator=(const LooseStorageFile&) = delete;

  // Creates the folder (StorageException on failure), chooses the state (complete when the
  // final file has the entry's size, or when the size is 0: the empty final file is created),
  // opens it and completes a ".part" that already holds everything. False when the ".part"
  // cannot be opened or read back, or `callback` asked to stop while it was read (the ".part"
  // stays as it was); the thread's error record tells why.
  bool Init(const TorrentFileEntry& entry, ProgressCallback* callback);

  bool Read(uint64_t offset, void* buffer, int32_t* length) override;
  // Refuses (false, nothing written) a block that reaches past the file's size.
  bool Write(uint64_t offset, const void* buffer, int32_t* length) override;
  // A range that failed its hash check: while loose, its bytes are forgotten, in the ".part"
  // too (a void record), so that no restart takes them as present.
  bool InvalidateRange(uint64_t offset, uint64_t length) override;
  bool HasAllData() override;
  uint64_t GetSize() const override;
  const std::string& GetPath() const override;
  // Every byte of the range is written.
  bool IsRangePresent(uint64_t offset, uint64_t length) override;
  int GetKind() const override { return kKindLoose; }
  // Once every byte is written: the final file from the records, the ".part" deleted. Nothing
  // happens before; a copy that fails leaves the file loose.
  void Complete() override;
  // The copy for Complete when every byte is written and no copy is already under way; else
  // null.
  std::unique_ptr<FinalCopy> BeginComplete();
  // The copy of [offset, offset + length), found good, into the final file in progress; null
  // when the file is not loose, a part of the range is not written, or the final copy is out.
  // The caller hands the copy the range's bytes.
  std::unique_ptr<RangeCopy> BeginRangeCopy(uint64_t offset, uint64_t length);
  // After `copy` ran: a copy that succeeded makes the final file this file's state, and the
  // copy's DeletePart then deletes the ".part"; a failed one leaves the file loose, so that a
  // later Complete tries again.
  void FinishComplete(FinalCopy& copy);
  // Closes the open file (and drops the final file in progress); the next call opens it again.
  void Release() override;

  bool IsCompleteState() const;
  // The written ranges while loose, else null.
  const RegionMap* Regions() const;

 private:
  // Whether a ".part" beside the path holds every byte of the file.
  bool PartHoldsEverything(ProgressCallback* callback) const;
  // Whether the final file beside a ".part" is whole; false when it did not hold every range
  // the ".part" names and was moved back to be the data file.
  bool FinalHoldsThePart(ProgressCallback* callback);

  std::unique_ptr<Internal> m_state;
  // Held while the state may read the ".part" (until the final file is the state), so that
  // the copy of an earlier file at the same path leaves it in place.
  std::unique_ptr<PartUse> m_partUse;
  std::string m_path;
  uint64_t m_size = 0;
  bool m_temporary = false;  // TorrentFileEntry::temporary
  bool m_copying = false;    // a FinalCopy is out
  // The final file being made ahead; made by the first range copy, dropped by Release.
  std::shared_ptr<FinalInProgress> m_progress;
};

// Copies "<path>.part" of a final file of `size` bytes into a new final file (through a side
// file renamed over the path) when its records cover the whole file. True when the final file
// was written; the ".part" is left for the caller to delete.
bool WriteFinalFromPart(const std::string& path, uint64_t size, const RegionMap& regions,
                        const PartReader& read);

}  // namespace Shared::BitTorrent
