// The common part of the two on-disk forms of a partial data file: a local file of the data's
// full length whose blocks become valid one by one, and a presence bitfield, one bit per block.
//
// PartialFileBase keeps the logical size, block size, version word, bitfield (from the
// process-wide bitfield factory, maybe shared with other processes), complete flag, lock file
// and the tracker of half-written blocks; PartialFile (trailer in the data file) and
// SplitPartialFile (bitfield in "<path>.meta") add their data handles and bookkeeping writes.
//
// Threads: the streaming layer calls one object from its reading threads and its storage
// thread at once. Presence bits change atomically (Bitfield.h); the dirty range, save time,
// half-block tracker and bookkeeping writes are guarded by the object's mutex. Reads and writes
// of the data go to the file with positioned calls.
//
// Process ownership: the process that holds "<path>.lock" owns the bookkeeping on disk. An
// object opened while another process holds it works unlocked: data reads and writes and bit
// changes in memory work, bookkeeping writes are skipped and report success.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "archive/Packages/Storage/Bitfield.h"
#include "archive/Packages/Storage/PartialBlockTracker.h"
#include "archive/Packages/Storage/StorageSource.h"
#include "archive/Packages/Storage/internal/LockFile.h"
#include "core/System/File/FileStack.h"

namespace Quillmar::Storage {

// A local store of a streamed file's bytes.
class BackingStore : public StorageSource {
 public:
  using StorageSource::StorageSource;

  virtual int32_t GetBlockSize() const = 0;
  virtual uint64_t GetLocalSize() const = 0;
  // Writes whole blocks (the last one may be short); false and nothing written otherwise.
  virtual bool WriteBlocks(const void* buffer, int64_t offset, uint32_t count) = 0;
  virtual bool SaveBitfield() = 0;
  virtual void Close() = 0;
  // Writes any bytes inside the logical size and marks what they complete.
  virtual bool WriteAt(const void* buffer, int64_t offset, uint32_t count) = 0;
  virtual void MarkRangePresent(int64_t offset, int32_t count) = 0;
  virtual bool IsRangePresent(int64_t offset, int64_t length) const = 0;
  virtual uint64_t GetPresentBytes(int64_t offset, int64_t length) const = 0;
  virtual bool MarkRangeMissing(int64_t offset, int64_t length) = 0;
  virtual bool IsFullyPresent() const = 0;
  virtual bool IsUnlocked() const = 0;
  virtual bool FindMissing(int64_t offset, int64_t length, BlockRequest* out) const = 0;
  virtual bool IsSameFile(const char* name, uint64_t logicalSize, int32_t version) const = 0;
  virtual bool IsVersion(int32_t version) const = 0;
  virtual void MarkDirty(int32_t first, int32_t last) = 0;
};

// The block size of a partial file made without one of its own (the streaming layer passes its
// chunk size; a loaded trailer or meta header gives the file the block size it was written with).
inline constexpr int32_t kDefaultBlockSize = 16384;

class PartialFileBase : public BackingStore {
 public:
  ~PartialFileBase() override;

  // StorageSource
  bool ReadAt(void* buffer, int64_t offset, uint32_t count) override;
  // ReadAt that also takes the bytes written so far into blocks still half written (a torrent
  // piece ending inside a block is checked before the next piece brings the block's rest).
  bool ReadWritten(void* buffer, int64_t offset, uint32_t count);
  bool FindFirstMissing(ByteRange* range) override;
  bool MeasureMissingRun(ByteRange* range) override;
  void AlignRequest(BlockRequest* request) override;

  // BackingStore
  int32_t GetBlockSize() const override { return m_blockSize; }
  uint64_t GetLocalSize() const override;
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count) override;
  void MarkRangePresent(int64_t offset, int32_t count) override;
  // Inline below: a caller that holds the file's own type asks without a call.
  bool IsRangePresent(int64_t offset, int64_t length) const override;
  uint64_t GetPresentBytes(int64_t offset, int64_t length) const override;
  // Clears the bits and, while the lock is held, writes them to disk at once, so that a crash
  // while the blocks are rewritten never leaves them counted as present.
  bool MarkRangeMissing(int64_t offset, int64_t length) override;
  bool IsFullyPresent() const override { return m_complete.load(); }
  bool IsUnlocked() const override { return !m_lock.IsHeld(); }
  bool FindMissing(int64_t offset, int64_t length, BlockRequest* out) const override;
  bool IsSameFile(const char* name, uint64_t logicalSize, int32_t version) const override;
  bool IsVersion(int32_t version) const override { return version == m_version; }
  void MarkDirty(int32_t, int32_t) override {}

  void SetVersion(int32_t version) { m_version = version; }
  // Saves the bitfield and flushes the data file to disk; false when either failed.
  bool FlushToDisk();
  // Takes the lock file at `path` (the file then owns its bookkeeping; see LockFile::Acquire).
  void AcquireLock(const char* path) { m_lock.Acquire(path); }
  int32_t GetVersion() const { return m_version; }
  uint64_t GetLogicalSize() const { return m_logicalSize; }
  bool IsBlockPresent(uint32_t block) const;
  bool AreAllBlocksPresent() const;
  const Bitfield* GetBitfield() const { return m_bitfield; }
  const LockFile& GetLock() const { return m_lock; }
  File::Handle* GetDataHandle() const { return m_data; }

  // Blocks of the file: ceil(logical size / block size), in 64 bits (a file that is open has at
  // most kMaxBlockCount of them: Open refuses larger ones).
  int64_t BlockCount() const { return BlockCountOf(m_logicalSize, m_blockSize); }
  static int64_t BlockCountOf(uint64_t logicalSize, int32_t blockSize);
  static int64_t BitfieldBytesOf(uint64_t logicalSize, int32_t blockSize) {
    return (BlockCountOf(logicalSize, blockSize) + 7) / 8;
  }

 protected:
  // A block size below 1 is taken as kDefaultBlockSize.
  PartialFileBase(uint64_t logicalSize, int32_t version, int32_t blockSize,
                  const File::StackRef& stack);

  // The acceptance rules of WriteBlocks: whole blocks inside the logical size, the last one
  // possibly short.
  bool AcceptsBlockWrite(int64_t offset, uint32_t count) const;
  // The bit range of a byte range, clamped to the file's blocks; false when empty.
  bool BlocksOf(int64_t offset, int64_t length, uint32_t* first, uint32_t* last) const;
  // Writes the data through the data handle; true only when all came out.
  bool WriteData(const void* buffer, int64_t offset, uint32_t count);
  // Copies bitfield bytes [from, to] (atomic loads) into `out`.
  void SnapshotBits(int32_t from, int32_t to, uint8_t* out) const;
  // The lock test before a bookkeeping write: while unlocked, a stale lock file is taken over
  // when possible. True when the lock is held afterwards.
  bool TakeLockIfStale();
  // Replaces the bitfield with a private one of the file's block count from the factory,
  // offered to the factory's Create under `name` (kept private when that answers null).
  // Every bit set when `present`. False when no bitfield could be made.
  bool MakeFreshBitfield(const char* name, bool present);
  void DestroyBitfieldNow();
  void AddPartial(uint32_t block, uint32_t offsetInBlock, uint32_t length);
  // Takes the block size a loaded trailer or meta header gives, with the shift that stands for
  // it where it is a power of two.
  void SetBlockSize(int32_t blockSize);
  // Takes the bitfield (null for none); the one held before is not freed here.
  void SetBitfield(Bitfield* bitfield);

  uint64_t m_logicalSize;
  int32_t m_blockSize;
  // log2 of m_blockSize where that is a power of two, else -1: block numbers of byte offsets
  // by a shift, where two divisions would cost more than the test of a few hundred blocks.
  int32_t m_blockShift = -1;
  int32_t m_version;
  Bitfield* m_bitfield = nullptr;
  std::atomic<bool> m_complete{false};
  LockFile m_lock;
  File::StackRef m_stack;
  File::Handle* m_data = nullptr;
  mutable std::mutex m_mutex;                      // guards the tracker and the bookkeeping
  std::unique_ptr<PartialBlockTracker> m_tracker;  // guarded by m_mutex

 private:
  // IsRangePresent past its one test of the common case.
  bool IsRangePresentOutsideWords(int64_t offset, int64_t length) const;
  // Sets the two fields below from the bitfield and the block shift.
  void CacheWordTest();

  // The common case of IsRangePresent in one compare: the bitfield's bits as aligned words, and
  // the end of the bytes whose blocks all lie inside both the file's blocks and those whole
  // words. 0 (no range fits) without a bitfield, for a block size that is no power of two and
  // for bits that are not aligned to words. Kept by SetBitfield and SetBlockSize.
  const uint64_t* m_words = nullptr;
  uint64_t m_wordEnd = 0;
};

inline bool PartialFileBase::IsRangePresent(int64_t offset, int64_t length) const {
  if (m_complete.load()) return true;
  // In unsigned terms a range that is not empty, starts at no negative offset and does not run
  // past the words is exactly one below `end <= m_wordEnd`: a negative start is above every end
  // the words allow, and an empty or overflowing range has an end not above its start.
  const uint64_t start = static_cast<uint64_t>(offset);
  const uint64_t end = start + static_cast<uint64_t>(length);
  if (start < end && end <= m_wordEnd) [[likely]] {
    return bitfield_words::WordsRangeSet(m_words, static_cast<uint32_t>(start >> m_blockShift),
                                         static_cast<uint32_t>((end - 1) >> m_blockShift));
  }
  return IsRangePresentOutsideWords(offset, length);
}

// A lock file untouched this long (wall-clock seconds) may be taken over.
inline constexpr uint32_t kLockStaleSeconds = 50;

}  // namespace Quillmar::Storage
