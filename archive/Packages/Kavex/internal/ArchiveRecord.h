// The record of one open archive, folder archive or view, and the creation settings it keeps.
//
// A record is created by the opening operations or by archive creation, registered at once in the
// handle table (ArchiveHandles.h), and destroyed by the handle table when its last reference goes.
// Fields set while opening are written by the opening thread before the open succeeds and only
// read afterwards; the tables and the settings the writer changes are guarded by `mutexes[0]`
// (the record mutex, recursive), which the locking ArchivePtrLock takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/ArchiveHeader.h"
#include "archive/Packages/Kavex/internal/ArchiveTables.h"
#include "core/System/Lock/Mutex.h"

namespace Quillmar::Kavex {

// The creation settings (KFileCreateParams) are in KFileWrite.h.

struct ArchiveRecord;
// The write side's state of a created or changed archive (ArchiveWriter.h, which defines the
// deleter): end of data, reserved space and free ranges under its append mutex, the name list.
struct ArchiveWriteState;
struct ArchiveWriteStateDeleter {
  void operator()(ArchiveWriteState* state) const;
};
// Writes an archive's unsaved changes; armed while the archive has some.
using PendingWriter = bool (*)(ArchiveRecord* archive);

// Blocks a caller attached with KFileSetArchiveExtraData; zeroed before they are freed.
struct ArchiveExtraData {
  std::vector<uint8_t> blocks[3];
  std::string text;
};

// The open flags of KFileOpenArchive, kept in the record (ArchiveOpenFlag): KFile.h.

inline constexpr uint32_t kArchivePathMax = 1023;

struct ArchiveRecord {
  ArchiveRecord();
  ~ArchiveRecord();
  ArchiveRecord(const ArchiveRecord&) = delete;
  ArchiveRecord& operator=(const ArchiveRecord&) = delete;

  uint64_t handle = 0;
  uint32_t priority = 0;
  uint32_t serial = 0;  // from the process-wide counter, at creation

  ArchiveFileRef file;        // none for a folder archive; shared by views
  uint64_t parentHandle = 0;  // set for a view

  ArchiveHeader header;
  uint64_t archiveOffset = 0;     // file position of the header (the archive base)
  uint64_t endOfArchive = 0;      // base + 64-bit archive size
  uint64_t userDataPosition = 0;  // file position of the user data (block + 12); 0 = none
  uint32_t userDataSize = 0;

  uint32_t openFlags = 0;
  std::string path;        // at most kArchivePathMax characters
  std::string baseFolder;  // folder archive: its absolute folder; view: sub-folder; "\" separated

  KFileCreateParams createParams;
  uint32_t checksumFlags = 0;
  std::vector<uint8_t> compressionList;

  std::unique_ptr<ArchiveTables> tables;
  uint32_t attributeFlags = 0;  // what "(attributes)" held

  PendingWriter pendingWriter = nullptr;
  std::atomic<int32_t> openerCount{0};
  uint64_t userWord = 0;
  std::unique_ptr<ArchiveExtraData> extraData;
  // Made by creation or the first change, under the record mutex, before any writer exists.
  std::unique_ptr<ArchiveWriteState, ArchiveWriteStateDeleter> writeState;

  // mutexes[0] is the record mutex.
  Quillmar::Lock::RecursiveMutex mutexes[3];

  bool IsView() const { return parentHandle != 0; }
  bool IsFolder() const { return !file && parentHandle == 0; }
};

// Makes a zero-initialised record with the next serial number and the given priority.
std::unique_ptr<ArchiveRecord> CreateArchiveRecord(uint32_t priority);

}  // namespace Quillmar::Kavex
