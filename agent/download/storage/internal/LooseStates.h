// What the loose file's three steps share (LooseStorageFile.h): its two states, the ".part"
// in use, and the final file made ahead. The states (LooseFileStates.cc) read and write the
// ".part" and the data file; the final copy (LooseFinalCopy.cc) makes the final file from them;
// LooseStorageFile.cc checks what a restart finds on disk and moves from one state to the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "agent/download/storage/LooseStorageFile.h"
#include "core/System/File/File.h"
#include "core/System/File/Replace.h"

namespace Shared::BitTorrent {

// A loose file reading "<path>.part", from before its first look at the file until the final
// file is its state.
struct PartUse {
  explicit PartUse(std::string part);
  ~PartUse();
  PartUse(const PartUse&) = delete;
  PartUse& operator=(const PartUse&) = delete;

  const std::string path;
};

namespace Loose {

namespace File = Quillmar::File;

// Read and write, created when missing, positioned at the end.
inline constexpr uint32_t kModeOpenOrCreate =
    File::kModeRead | File::kModeWrite | File::kModeRead2 | File::kModeWrite2 | File::kModeAppend;
// An existing file, for reading only (the final copy's own handle on the ".part").
inline constexpr uint32_t kModeReadExisting = File::kModeRead | File::kModeExistingOnly;
// The copy into the final file reads spans of the ".part" of at most this size, each holding
// the data of many records, and writes their data in one go.
inline constexpr uint32_t kCopyChunk = 4u << 20;

struct HandleCloser {
  void operator()(File::Handle* handle) const { File::Close(handle); }
};
using OwnedHandle = std::unique_ptr<File::Handle, HandleCloser>;

OwnedHandle OpenOrCreate(const std::string& path);
// Deletes `part` unless a loose file reads it; the check and the deletion under one lock, so
// that a reader either comes first or finds no ".part".
void DeleteUnlessInUse(const std::string& part);
// Whether any of the map's segments lies in the data file (`inDataFile`) or in the ".part".
bool AnySegmentIn(const RegionMap& regions, bool inDataFile);
PartReader ReaderOf(File::Handle* handle);

}  // namespace Loose

// The state of a loose torrent file: the final file, or the ".part" with its region map.
class LooseStorageFile::Internal {
 public:
  Internal(std::string path, uint64_t size) : m_path(std::move(path)), m_size(size) {}
  virtual ~Internal() = default;
  virtual bool Read(uint64_t offset, void* buffer, int32_t* length) = 0;
  virtual bool Write(uint64_t offset, const void* buffer, int32_t* length) = 0;
  virtual bool IsRangePresent(uint64_t offset, uint64_t length) = 0;
  virtual bool HasAllData() = 0;
  virtual bool Open(ProgressCallback* callback) = 0;
  virtual bool ReadyToComplete() = 0;
  virtual const RegionMap* Regions() const { return nullptr; }
  // The range's bytes failed their hash check: they are no longer present.
  virtual bool Invalidate(uint64_t offset, uint64_t length) { return true; }
  virtual void Release() { m_handle.reset(); }

  const std::string m_path;
  const uint64_t m_size;

 protected:
  Loose::OwnedHandle m_handle;
};

// The final file made ahead beside the path: the side file of a replacement of the path and the
// ranges written into it. Shared by the loose file and its copies. The side file is guarded by
// `mutex`, which a copy holds while it writes (slowly, maybe); the ranges by `rangesMutex`,
// which the storage's writes take too, never while they wait for the disk.
struct FinalInProgress {
  FinalInProgress(std::string path, uint64_t size)
      : path(std::move(path)), number(NextNumber()), copied(size) {}
  FinalInProgress(const FinalInProgress&) = delete;
  FinalInProgress& operator=(const FinalInProgress&) = delete;

  // The side file, made at the first use (the side files that killed processes left removed
  // first); null once it failed or the file was finished. Under `mutex`.
  Quillmar::File::Handle* Side() {
    if (side == nullptr && !failed && !done) {
      Quillmar::File::RemoveAbandonedSideFiles(path.c_str());
      side = std::make_unique<Quillmar::File::Replacement>(path.c_str());
      if (!side->IsOpen()) Fail();
    }
    return side != nullptr ? side->GetHandle() : nullptr;
  }
  // The side file is given up (removed); the final copy then writes the file whole. Under
  // `mutex`.
  void Fail() {
    failed = true;
    side.reset();
  }
  // A block stored again where the side file already holds the range: the side file is no
  // longer the newest bytes there.
  void NoteWrite(uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> lock(rangesMutex);
    uint64_t start = 0;
    for (uint64_t at = offset; at < offset + length;) {
      if (copied.Find(at, &start) != nullptr) {
        stale = true;
        return;
      }
      auto next = copied.Segments().upper_bound(at);
      if (next == copied.Segments().end()) return;
      at = next->first;
    }
  }
  void NoteCopied(uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> lock(rangesMutex);
    copied.Insert(offset, length, 0);
  }

  static uint64_t NextNumber() {
    static std::atomic<uint64_t> next{0};
    return next++;
  }

  std::mutex mutex;
  const std::string path;
  const uint64_t number;                              // RangeCopy::FileNumber
  std::unique_ptr<Quillmar::File::Replacement> side;  // guarded by mutex
  bool failed = false;                                // guarded by mutex
  bool done = false;  // guarded by mutex: the final copy renamed the side file into place
  std::mutex rangesMutex;
  RegionMap copied;  // guarded by rangesMutex: ranges of the file in the side file
  std::atomic<bool> stale{false};
  // The final copy is out: copies ahead still waiting give way to it.
  std::atomic<bool> finishing{false};
};

namespace Loose {

// The final file holds all data.
class CompleteFile final : public LooseStorageFile::Internal {
 public:
  using Internal::Internal;

  bool Read(uint64_t offset, void* buffer, int32_t* length) override {
    if (!Ensure() || *length < 0) return false;
    uint32_t count = static_cast<uint32_t>(*length);
    const bool ok = File::ReadAt(m_handle.get(), buffer, static_cast<int64_t>(offset), &count, 0);
    *length = static_cast<int32_t>(count);
    return ok;
  }
  bool Write(uint64_t offset, const void* buffer, int32_t* length) override {
    if (*length < 0 || offset > m_size || static_cast<uint64_t>(*length) > m_size - offset)
      return false;
    if (!Ensure()) return false;
    uint32_t count = static_cast<uint32_t>(*length);
    const bool ok = File::WriteAt(m_handle.get(), buffer, static_cast<int64_t>(offset), &count, 0);
    *length = static_cast<int32_t>(count);
    return ok;
  }
  bool IsRangePresent(uint64_t offset, uint64_t length) override {
    return offset <= m_size && length <= m_size - offset;
  }
  bool HasAllData() override { return true; }
  bool Open(ProgressCallback*) override { return Ensure(); }
  bool ReadyToComplete() override { return false; }

 private:
  bool Ensure() {
    if (m_handle == nullptr) m_handle = OpenOrCreate(m_path);
    return m_handle != nullptr;
  }
};

// The data is in the ".part" file.
class LooseFile final : public LooseStorageFile::Internal {
 public:
  // `dataPath`: where the range records' bytes lie (empty: the data file beside the path).
  LooseFile(std::string path, uint64_t size, std::string dataPath = {});

  bool Read(uint64_t offset, void* buffer, int32_t* length) override;

  bool Write(uint64_t offset, const void* buffer, int32_t* length) override;

  // A void record, so that a restart before the range comes again does not take the bad bytes
  // as present; written whole or not at all, as a block's record.
  bool Invalidate(uint64_t offset, uint64_t length) override;
  bool IsRangePresent(uint64_t offset, uint64_t length) override {
    return m_regions.Covers(offset, length);
  }
  bool HasAllData() override { return m_regions.CoveredBytes() == m_size; }
  bool ReadyToComplete() override { return HasAllData(); }
  const RegionMap* Regions() const override { return &m_regions; }

  bool Open(ProgressCallback* callback) override;

  // The regions from the ".part" as it is on disk; a torn last record is cut off.
  bool Rebuild(ProgressCallback* callback);

  // After Release the ".part" is opened again; it ends at the last whole record.
  bool EnsureOpen();
  File::Handle* Handle() { return EnsureOpen() ? m_handle.get() : nullptr; }
  const std::string& PartPath() const { return m_partPath; }
  const std::string& DataPath() const { return m_dataPath; }
  uint64_t End() const { return m_end; }
  void Release() override;
  // The data file, opened (and made when `create`) at the first use; null when it cannot be.
  File::Handle* DataFile(bool create);
  // A temporary file's bytes stay in the cache: the data file's writeback is not begun.
  void LeaveWritesToCache() { m_startWriteback = false; }

 private:
  // A ".part" begun by a writer before the data file goes on as it began: each block in a
  // record of its own, whole in one write.
  bool WriteRecord(uint64_t offset, const void* buffer, int32_t length);

  // The record in one write at the end of the last whole record; a write that fails half way
  // is cut back at once: the next record would be read from its middle.
  bool AppendRecord(const uint8_t* record, uint32_t count);

  bool AnyHeld(uint64_t offset, uint64_t length) const;

  // The data file's writeback is started each time this many bytes went into it.
  static constexpr uint64_t kWritebackStep = uint64_t{8} << 20;

  const std::string m_partPath;
  const std::string m_dataPath;
  OwnedHandle m_data;
  uint64_t m_unsynced = 0;  // bytes written into the data file since its writeback began
  bool m_startWriteback = true;
  // The ".part" holds records with their bytes and there is no data file: it goes on so.
  bool m_recordLayout = false;
  RegionMap m_regions;
  // Where the next record goes.
  uint64_t m_end = 0;
  // A failed write could not be cut back: no more records until the ".part" is read again.
  bool m_broken = false;
};

}  // namespace Loose

struct FinalCopy::Handle {
  Loose::OwnedHandle file;
};

}  // namespace Shared::BitTorrent
