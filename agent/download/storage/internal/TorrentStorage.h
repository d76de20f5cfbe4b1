// The storage of one torrent: its byte space mapped onto one StorageFile per torrent file, by
// start offset (files of size 0 have none). Reads and writes that cross a file boundary go on in
// the next file.
//
// Opening (Open): the disk-space test, then one file per entry, each path the save path joined
// with the file's path in the torrent. The test passes when the save path's volume has more free
// bytes than the wanted files still need plus kDiskSpaceMargin; a loose file needs its whole
// ".part" (data and a record header per 16 KiB block) and the final copy beside it.
//
// Errors. A file operation that the core's file layer fails leaves its code, which becomes the
// storage_error given back (kErrorDiskFull: errc::no_space_on_device, ...; see StorageErrorOf).
// A range that is simply not there (not written yet) fails with errors::file_too_short for a
// read; a block outside its piece or file is refused with errc::invalid_argument and nothing is
// written.
//
// Threads: its owner (TorrentRecord) locks around every call. Open needs the lock exclusive;
// the other calls may run side by side under it held shared, each file being locked for each
// operation on it (a file's slow disk then holds up only the calls that touch that file).
#pragma once

#include <cstdint>
#include <libtorrent/error_code.hpp>
#include <libtorrent/units.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/storage/LooseStorageFile.h"
#include "agent/download/storage/StorageFile.h"
#include "agent/download/storage/TorrentLayout.h"

namespace Shared::BitTorrent {

class IVolume;
class TagSet;

inline constexpr uint64_t kDiskSpaceMargin = 1048576;
// The record of each block of a loose file: libtorrent writes blocks of this size.
inline constexpr uint64_t kLooseBlockSize = 16384;

// The engine error for a core file error code (0: none).
lt::error_code ErrorCodeOf(int32_t coreCode);

class quillmar_storage {
 public:
  quillmar_storage(TorrentLayout layout, std::string savePath,
                   std::unique_ptr<QlmStorageProgressCallback> callback, IVolume* volume);
  ~quillmar_storage();
  quillmar_storage(const quillmar_storage&) = delete;
  quillmar_storage& operator=(const quillmar_storage&) = delete;

  // Opens the storage unless it is open (initialize and has_any_file). False with *error when
  // the disk-space test or a file fails; a later call opens again from the start.
  bool Open(lt::storage_error* error);
  bool IsOpen() const { return m_initialized; }

  // Every stored file that overlaps the piece holds its part of it.
  bool PiecePresent(int32_t piece);
  // The same for [offset, offset + length) of the piece.
  bool RangePresent(int32_t piece, int32_t offset, int32_t length);
  // The size recorded by the disk-space test (0 before).
  uint64_t TotalSize() const { return m_totalSize; }
  int64_t PieceSize(int32_t piece) const { return m_layout.PieceSize(piece); }
  int32_t NumPieces() const { return m_layout.numPieces; }

  // One buffer at `offset` in the piece. The bytes done, or -1 with *error set.
  int Read(int32_t piece, int32_t offset, char* buffer, int32_t length, lt::storage_error* error);
  int Write(int32_t piece, int32_t offset, const char* buffer, int32_t length,
            lt::storage_error* error);
  // The piece's bytes for hashing; bytes that are not there come back as zeros (the hash then
  // fails). False with *error when a file operation failed.
  bool ReadForHash(int32_t piece, int32_t offset, char* buffer, int32_t length,
                   lt::storage_error* error);

  // Lets every file close what it holds.
  void ReleaseFiles();
  // Marks the piece's ranges missing in every file it touches. False when not open or a file
  // refused.
  bool InvalidatePiece(int32_t piece);
  // Drops what dummy files hold of the piece (done once it has been hashed).
  void ForgetHeldData(int32_t piece);
  // Completes the loose files overlapping `piece` whose every piece is good.
  void CompleteFilesOf(int32_t piece, const std::vector<bool>& good);
  // The same in steps, so that the copies into the final files run without the owner's lock:
  // BeginCompleteFilesOf under the lock, FinalCopy::Run on each copy without it, then
  // FinishCompleteFiles under the lock again, then FinalCopy::DeletePart without it.
  struct PendingCopy {
    uint64_t start = 0;  // of the file in the torrent
    std::unique_ptr<FinalCopy> copy;
  };
  std::vector<PendingCopy> BeginCompleteFilesOf(int32_t piece, const std::vector<bool>& good);
  void FinishCompleteFiles(std::vector<PendingCopy>& copies);
  // The copies of the piece's bytes, found good, into the final files in progress of the loose
  // files it overlaps that are not complete yet (run without the owner's lock, in any order,
  // each with the piece's bytes from `at` on, RangeCopy::Length of them; each only gives its
  // file's completion a head start).
  struct AheadCopy {
    std::unique_ptr<RangeCopy> copy;
    int64_t at = 0;  // in the piece
  };
  std::vector<AheadCopy> BeginRangeCopies(int32_t piece);

  // The disk-space test on its own (the save folder is created first).
  bool HasEnoughDiskSpace();
  // The bytes the wanted files still need, margin included.
  uint64_t NeededBytes() const;

  const std::shared_ptr<TagSet>& GetTagSet() const { return m_callback->Tags(); }
  const TorrentLayout& Layout() const { return m_layout; }
  const std::string& SavePath() const { return m_savePath; }
  // The stored file that starts at the torrent offset, or null (tests).
  StorageFile* FileAt(uint64_t offset) const;

 private:
  enum class Op { kRead, kWrite, kPresent, kInvalidate, kHashRead };
  struct Stored {
    std::unique_ptr<StorageFile> file;
    lt::file_index_t index;
    // Held for each operation on the file: the reads and writes of blocks run under the
    // owner's lock shared, side by side on different files.
    std::unique_ptr<std::mutex> mutex = std::make_unique<std::mutex>();
  };

  std::string PathOf(const TorrentFileEntry& entry) const;
  // The Part's walk over the files of a range: the count done, or -1 for a failure.
  int64_t Locate(int32_t piece, int64_t offset, char* buffer, int64_t length, Op op);
  bool RunOn(Stored& stored, uint64_t offset, char* buffer, int64_t* share, Op op);
  lt::storage_error ErrorOf(const StorageException& e, lt::operation_t operation) const;

  TorrentLayout m_layout;
  std::string m_savePath;
  std::unique_ptr<QlmStorageProgressCallback> m_callback;
  IVolume* m_volume;
  std::map<uint64_t, Stored> m_files;
  bool m_initialized = false;
  uint64_t m_totalSize = 0;
  // The file of the calling thread's running operation, for its error report.
  static lt::file_index_t& LastFile();
};

}  // namespace Shared::BitTorrent
