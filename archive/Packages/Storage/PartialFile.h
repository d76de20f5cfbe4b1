// A partial data file in one piece: the data, the presence bitfield and a 24-byte trailer
// (PartialFileFormat.h), with the lock file "<path>.lock".
//
// Made by PartialFile::Open (which owns its data handle and closes it with the object) or by
// PartialFile::OverHandle (the handle stays the caller's). Block writes mark
// their blocks present at once in memory and write the changed bitfield bytes back at most
// once per 28 seconds of writes (plus offset mod 4096 milliseconds) and at Close; data always
// reach the file before the bits that claim them. Threads: see PartialFileBase.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/Packages/Storage/PartialFileBase.h"
#include "core/System/File/FileTypes.h"

namespace Quillmar::Storage {

class PartialFile final : public PartialFileBase {
 public:
  // Opens or creates the data file and its bookkeeping on the stack (see the .cc for the
  // retries: up to 11 attempts with waits of 100 ms to 15 s; a record with status 5 stops
  // them). A new bitfield has blocks of `blockSize` bytes (a trailer found on disk keeps its
  // own). Null on failure; the record (when given) gets the preallocation status.
  static std::unique_ptr<PartialFile> Open(const File::StackRef& stack, const char* path,
                                           uint64_t logicalSize, int32_t version,
                                           File::PreallocateInfo* record,
                                           int32_t blockSize = kDefaultBlockSize);
  // Open on the stack below the streaming layer.
  static std::unique_ptr<PartialFile> OpenLocal(const char* path, uint64_t logicalSize,
                                                int32_t version, File::PreallocateInfo* record,
                                                int32_t blockSize = kDefaultBlockSize);
  // The bookkeeping over an open data handle that stays the caller's (the object never closes
  // it), with writes going to `stack`. With `create`: a new bitfield of blocks of `blockSize`
  // over the handle's current length, every block missing, nothing written yet. Without: the
  // handle's trailer and bitfield (null when it has none); the file counts as loaded.
  static std::unique_ptr<PartialFile> OverHandle(File::Handle* handle, const File::StackRef& stack,
                                                 bool create, int32_t blockSize = kDefaultBlockSize);

  ~PartialFile() override;

  bool WriteBlocks(const void* buffer, int64_t offset, uint32_t count) override;
  bool SaveBitfield() override;
  void Close() override;
  void MarkDirty(int32_t first, int32_t last) override;

  // Copies the record whole and sets its target size to logical size + 24 + B.
  void SetPreallocateInfo(const File::PreallocateInfo* record);
  const File::PreallocateInfo& GetPreallocateInfo() const { return m_prealloc; }
  // Sizes the file to logical size + B + 24 and writes the whole bitfield and the trailer.
  // False (nothing written) while unlocked.
  bool RebuildHeader();
  bool WriteTrailer(bool flush);
  // The sparse pass: tells the stack which ranges hold no data yet (File::HandleFlag,
  // File::HandleRange), when the stack answers a volume query for the working folder.
  void ReleaseMissingRanges();
  bool IsOpen() const { return m_open; }

  // Reads the trailer (and, when `bitfield` is given, the bitfield through the factory).
  static bool ReadTrailer(File::Handle* handle, Bitfield** bitfield, int32_t* blockSize,
                          uint64_t* logicalSize, int32_t* version);
  // The installer's test of a finished file: the last 24 bytes carry the tag and exactly this
  // logical size and version.
  static bool CheckTrailer(File::Handle* handle, uint64_t logicalSize, int32_t version);
  // Whether the bytes [start, end) of the handle close a complete partial file
  // (IsTailCompleteBytes).
  static bool IsTailComplete(File::Handle* handle, int64_t start, int64_t end);
  static bool CheckTrailerRecord(const uint8_t* trailer, uint64_t logicalSize, int32_t version);

 private:
  enum class LoadResult { kLoaded, kFailed, kRebuildFailed };

  PartialFile(uint64_t logicalSize, int32_t version, int32_t blockSize, File::Handle* data,
              bool ownsHandle, const File::StackRef& stack);
  LoadResult Load();
  bool RebuildLocked();
  bool WriteBitfieldBytes(int32_t firstBlock, int32_t lastBlock);
  void DigestBits(uint8_t out[16]) const;

  File::PreallocateInfo m_prealloc;
  int32_t m_dirtyFirst = -1;  // guarded by m_mutex
  int32_t m_dirtyLast = -1;   // guarded by m_mutex
  uint32_t m_lastSave;        // monotonic milliseconds; guarded by m_mutex
  uint8_t m_digest[16] = {};
  bool m_open = false;
  bool m_ownsHandle;
  bool m_allPresent = false;
  bool m_rebuildWriteFailed = false;
};

// The waits between the open attempts of partial files, in milliseconds.
inline constexpr uint32_t kOpenRetryDelays[11] = {100,  500,   1000,  2000,  3000, 5000,
                                                  7000, 10000, 12000, 15000, 1};

}  // namespace Quillmar::Storage
