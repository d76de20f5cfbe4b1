// Repair on demand: archive data found damaged while it is read is thrown away in the streamed
// storage behind the archive (IArchiveFile::MarkRangeMissing, StreamedStorage.h), so that the
// streaming layer fetches the good bytes again and stores them in the archive's partial data file
// as it reads them, and the range is read again and checked; the read then goes on. Files of an
// archive used as a cache are instead loaded again from the archives behind the cache, and only
// then deleted from it. Every step is written to the repair log ("Logs/repair-on-demand.log"), and
// optional report hooks tell the embedding program about each corruption found, repaired or not.
//
// An archive whose file is not streamed, or whose streamed storage keeps no local data file
// ("read-only"), is not repaired: its reads fail as they would without repair. While repair is
// disabled (LibraryState.h) no repair handler is chosen and every routine here answers false.
//
// Threads: the routines run on the reading thread; the report hooks and the cache-archive marks
// are process-wide (set them before archives are read). Each routine makes at most 3 read
// attempts and answers false on failure, leaving the range marked missing (a later read fetches
// it again).
#pragma once

#include <cstdint>
#include <string>

namespace Quillmar::Kavex {

class IArchiveFile;
struct FileRecord;

// The optional report hooks, all set together (null: not called). For MD5 chunks the chunk index
// stands in the position.
using CorruptionFoundHook = void (*)(const char* text, int64_t position, uint32_t length);
using RepairFailedHook = void (*)(const char* tag, int64_t position, uint32_t length,
                                  const char* reason);
using RepairedHook = void (*)(const char* tag, int64_t position, uint32_t length);
void SetRepairReportHooks(CorruptionFoundHook found, RepairFailedHook failed,
                          RepairedHook repaired);

// Marks an open archive as a cache of files found in the archives behind it (opened later, of
// lower priority): a damaged file of it is loaded again from those and deleted from the cache.
// Unmarked when the archive handle is closed or with `cache` false.
void SetCacheArchive(uint64_t archive, bool cache);
bool IsCacheArchive(uint64_t archive);

// "archive # file", the file alone without an archive, "<invalid handle>" without a record.
std::string RepairDisplayName(const FileRecord* record);

// Marks [offset, offset + length) of the file's data (offset relative to its data position)
// missing in the streamed storage behind its archive. False without streamed storage.
bool MarkOffsetRemote(FileRecord* record, int64_t offset, uint32_t length);

// All stored bytes of the file and its raw-data MD5 table marked missing in the streamed storage
// behind its archive, so that the next read fetches them again (nothing is read here): the level
// repair of a patch chain in a program that streams (Quillmar::Patch::SetLevelRepairFunction).
// False without writable streamed storage.
bool RefetchStoredFile(FileRecord* record);

// The repair of a stored range of a file: [offset, offset + length) of its stored bytes and its
// whole raw-data MD5 table are marked missing, then the range is read again (up to 3 attempts)
// into `buffer` through the file's handler. When the marking fails, the cache-file repair of the
// same range is the answer.
bool RepairFile(FileRecord* record, void* buffer, int64_t offset, uint32_t length);

// The repair KFileReadFile asks for after a failed read of `length` bytes at `offset` of the
// file's contents (FileHooks::repairFile): the stored bytes that hold the range (all of them for
// a file in sectors, whose tables may be what is damaged) and the MD5 table are fetched again,
// what the handler loaded from the damaged bytes is dropped, and the contents range is read again
// into `buffer` (up to 3 attempts). False at once without streamed storage.
bool RepairFileContents(FileRecord* record, void* buffer, int64_t offset, uint32_t length);

// A damaged file of a cache archive: the file is opened again in the archives behind the cache,
// `length` bytes at `offset` of its contents are read into `buffer`, and only then is the cached
// copy deleted. A name ending in ".wav" (any case) is deleted and not loaded again (false). False
// for an archive that is no cache.
bool RepairCacheFile(FileRecord* record, void* buffer, int64_t offset, uint32_t length);

// Archive level (offsets relative to the archive file's base offset). RepairChunk marks the range
// missing (nothing is read: the caller reads again).
bool RepairChunk(IArchiveFile* file, int64_t offset, uint32_t length);
// A hash, block or extended table whose MD5 in the header failed: the range is marked missing
// and read again into `buffer` until its MD5 is `expectedMd5` (up to 3 attempts).
bool HandleLoadAndVerify(IArchiveFile* file, void* buffer, int64_t offset, uint32_t length,
                         const uint8_t expectedMd5[16]);
// A version-3 header whose MD5 does not match: `buffer` receives the `length` bytes at `offset`
// once they hold a valid header. False for length < 208.
bool HandleKVXHeaderV3Error(IArchiveFile* file, uint8_t* buffer, int64_t offset, uint32_t length);
// The header area of an archive opened without search, marked missing so that it is read again.
bool RepairHeaderArea(IArchiveFile* file, int64_t offset, uint32_t length);

// Wires the routines above into the library's hooks (FileHooks, LibraryHooks).
void InstallRepairOnDemandHooks();

}  // namespace Quillmar::Kavex
