// Repair on demand: damaged archive data found while reading is fetched again from a source of
// good bytes, written over the damaged range on disk, read again and checked; the read then goes
// on. Every step is written to the repair log ("Logs/repair-on-demand.log").
//
// The good bytes come from the streaming layer. This library reaches it through one narrow
// interface, IRepairSource, installed at start-up; while none is installed every fetch answers
// "not available" and nothing is repaired (the read fails as it would without repair).
//
// Safety: the fetched bytes are written only when the source answers exactly the range asked
// for; a header is written only when the fetched bytes are a valid header. When the range read
// again still fails its check, the bytes that were on disk before are written back, so a wrong
// answer of the source never leaves the archive worse than it was.
//
// The hooks are installed by the library's set-up (LibraryState.cc) and run on the reading
// thread. The source and the report hooks are process-wide; set them before archives are read.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/Packages/Kavex/IOHandler.h"

namespace Quillmar::Kavex {

class IArchiveFile;
struct FileRecord;

// A source of the good bytes of an archive's storage. `path` is the archive's underlying file
// as it was opened, `position` an absolute position in it. Answers false when the range is not
// available; on true `out` holds the bytes (a caller checks that their count is the one asked).
// Called on reading threads; one call at a time per archive read.
class IRepairSource {
 public:
  virtual ~IRepairSource() = default;
  virtual bool FetchRange(const char* path, int64_t position, uint32_t count,
                          std::vector<uint8_t>* out) = 0;
};

// Installs the source (not owned; null: none, every fetch is "not available").
void SetRepairSource(IRepairSource* source);
IRepairSource* GetRepairSource();

// The optional report hooks, all set together (null: not called).
using CorruptionFoundHook = void (*)(const char* text, int64_t position, uint32_t length);
using RepairFailedHook = void (*)(const char* tag, int64_t position, uint32_t length,
                                  const char* reason);
using RepairedHook = void (*)(const char* tag, int64_t position, uint32_t length);
void SetRepairReportHooks(CorruptionFoundHook found, RepairFailedHook failed,
                          RepairedHook repaired);

// Fetches [offset, offset + length) of an archive's underlying file (offset relative to its base
// offset) again and writes it over the bytes on disk; the previous bytes are stored in
// `previous` when it is not null. False (nothing written) when the source has no such range.
bool MarkOffsetRemote(IArchiveFile* file, int64_t offset, uint32_t length,
                      std::vector<uint8_t>* previous);

// The repair of a file whose read of `length` bytes at `offset` of its contents into `buffer`
// failed: the file's stored bytes (with its raw-data MD5 entries) are fetched again and written,
// then the range is read again (up to 3 attempts) into `buffer`. On failure the stored bytes are
// put back as they were. Installed as FileHooks::repairFile.
bool RepairFile(FileRecord* record, void* buffer, int64_t offset, uint32_t length);

// Archive level: fetches the range of the archive's file again (nothing is read here; the caller
// reads again).
bool RepairChunk(IArchiveFile* file, int64_t offset, uint32_t length);
// A version-3 header whose MD5 does not match: `buffer` receives the `length` bytes at `offset`
// once they hold a valid header (written to disk too). False for length < 208.
bool HandleKVXHeaderV3Error(IArchiveFile* file, uint8_t* buffer, int64_t offset, uint32_t length);
// The header area of an archive opened without search: written again only when the fetched
// bytes start with an archive header.
bool RepairHeaderArea(IArchiveFile* file, int64_t offset, uint32_t length);

// Wires the routines above into the library's hooks (FileHooks, LibraryHooks).
void InstallRepairOnDemandHooks();

}  // namespace Quillmar::Kavex

namespace System_Kavex {

// The error handler of files whose damaged ranges are repaired on demand: a sector offset table
// that cannot be read is fetched again with the file's stored bytes. Owned by the open file
// record; called on its reading thread.
class KvxRepairOnDemandErrorHandler : public KvxErrorHandler {
 public:
  bool HandleInitSectorTableError(Quillmar::Kavex::FileRecord* record, void* table, int64_t offset,
                                  uint32_t length) override;
};

}  // namespace System_Kavex
