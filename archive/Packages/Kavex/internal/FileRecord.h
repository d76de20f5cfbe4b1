// The record of one open object of the archive library: an archive's underlying file (a disk file
// opened through the core file interface) or a file inside an archive. It carries the object's
// I/O stack (IOLayer.h), the per-layer state that the layers make at open and free at close, and
// for files inside an archive the block, the sector offset table, the I/O handler (IOHandler.h)
// and the error handler.
//
// Owned by whoever opened it (a file handle, or the IOStackFile adapter of an archive's file); it
// is used by one thread at a time unless the lock layer is in its stack, which serialises the
// operations from Read to ReleaseBuffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveTables.h"

namespace Quillmar::File {
struct Handle;
}  // namespace Quillmar::File

namespace System_Kavex {
struct IOLayerNode;
class IOHandler;
class KvxErrorHandler;
}  // namespace System_Kavex

namespace Quillmar::Kavex {

struct ArchiveRecord;

// The two entry points of a file inside an archive; they call the record's I/O handler.
using ReadEntry = bool (*)(System_Kavex::IOHandler* handler, void* buffer, int64_t offset,
                           uint32_t* count);
using WriteEntry = bool (*)(System_Kavex::IOHandler* handler, const void* buffer, int64_t offset,
                            uint32_t count);

// The layers' fields (stack, position, layer states, name, block and placement) are those of
// FileRecordFields (LayerRecord.h); the rest is the library's own.
struct FileRecord : FileRecordFields {
  FileRecord();
  ~FileRecord();
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;

  int64_t baseOffset = 0;                      // base-offset layer
  Quillmar::File::Handle* coreFile = nullptr;  // core-file layer
  uint32_t coreMode = 0;                       // the mode coreFile was opened with

  // A file inside an archive.
  ArchiveRecord* archive = nullptr;
  std::vector<uint32_t> sectorOffsets;  // sector count + 2 entries when sectored
  std::unique_ptr<System_Kavex::IOHandler> handler;
  std::unique_ptr<System_Kavex::KvxErrorHandler> errorHandler;
  ReadEntry readEntry = nullptr;
  WriteEntry writeEntry = nullptr;

  std::atomic<int32_t> referenceCount{0};
  // The record holds one reference to `archive` (dropped when the record is freed).
  bool holdsArchive = false;

  // Adds one reference.
  void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one sends the close request to the record's stack and frees
  // the record. Answers the count left.
  static int32_t Release(FileRecord* record);
};

}  // namespace Quillmar::Kavex
