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
#include "archive/Packages/Kavex/internal/ArchiveHeader.h"
#include "archive/Packages/Kavex/internal/ArchiveTables.h"
#include "core/System/Lock/Mutex.h"

namespace Quillmar::Kavex {

// The creation settings of an archive. For an opened archive the sector size becomes
// 512 << sector shift, the table reader sets compressTables when a stored table is compressed,
// and setFileSize is 1 unless open flag 0x4000 clears it.
struct KFileCreateParams {
  uint32_t formatVersion = 0;
  uint32_t sectorSize = 16384;
  // The slots of a new archive's hash table until its first write sizes it to its files: 0
  // (or anything but a power of two from 4 to 65536) gives 65536.
  uint32_t hashCount = 0;
  uint32_t rawChunkSize = 0;
  uint8_t compressTables = 0;
  uint8_t setFileSize = 1;
  // Creation settings of the writer (KFileWrite.h): the second word is kept and not read.
  uint32_t secondWord = 0;
  uint8_t forceVersion3 = 0;
  uint64_t minimumArchiveSize = 0;
};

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

// Open flags of KFileOpenArchive kept in the record.
enum ArchiveOpenFlag : uint32_t {
  kOpenNoSearch = 0x8,
  kOpenWritable = 0x10,
  kOpenLastArchive = 0x20,
  kOpenKeepMd5Column = 0x40,
  kOpenKeepCrcColumn = 0x80,
  kOpenKeepTimeColumn = 0x100,
  kOpenKeepSignatureColumn = 0x200,
  kOpenExtendedTables = 0x400,
  kOpenReadTables = 0x800,
  kOpenKeepPatchColumn = 0x1000,
  kOpenNoSetFileSize = 0x4000,
  kOpenFileModeBit = 0x8000,
  kOpenLocalOnly = 0x20000,
};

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
