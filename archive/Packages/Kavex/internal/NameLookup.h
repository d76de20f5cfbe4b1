// Finding the block that holds a name: in one archive's hash table (with the locale and platform
// choice) or HET table, by MD5, and over all open archives in search order (higher priority
// first, at equal priority the archive opened later), with files on disk and folder archives.
//
// Any thread. A writable archive serialises lookups with its record mutex; the references taken
// keep an archive alive while it is searched.
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/BlockRecord.h"

namespace Quillmar::Kavex {

struct ArchiveRecord;
struct BlockRecord;

// Lookup flags.
enum LookupFlag : uint32_t {
  kLookupDiskPath = 0x1,
  kLookupDiskLeaf = 0x2,
  kLookupDiskOnly = 0x8,
  kLookupClosedArchives = 0x10,
  kLookupAfterArchive = 0x1000,
};

// Results of GetFileBlockEntry.
enum LookupResult : int {
  kNotFound = 0,
  kFoundInArchive = 1,
  kFoundInFolder = 2,
  kFoundOnDisk = 3,
  kFoundDeleted = 4,
};

// The hash entry index for a name, or 0xFFFFFFFF. An entry of the current locale and platform
// wins; with allowNeutral, the last neutral (or matching) entry of the probe is the fallback.
uint32_t HashTableFind(ArchiveRecord* archive, const char* name, bool allowNeutral);
bool HashTableFindIndex(ArchiveRecord* archive, const char* name, uint32_t* index);
// The block index of a name in this archive: through the HET table when the archive keeps only
// extended tables, else through the hash table; 0xFFFFFFFF when absent.
uint32_t FindNameBlock(ArchiveRecord* archive, const char* name);
// A block with this MD5 at or after startIndex (0xFFFFFFFF: any), else the last one walked.
uint32_t FindByMD5(ArchiveRecord* archive, const uint8_t md5[16], uint32_t startIndex);

// The block of a name. diskPath (1024 bytes, may be null) receives the path of a file found on
// disk. With a result of 1, 2 or 4 *outRecord holds one table reference the caller releases with
// ReleaseArchive. expectedStoredSize < 0 means any.
int GetFileBlockEntry(uint64_t archive, const char* name, const uint8_t md5Filter[16],
                      uint32_t lookupFlags, uint64_t* outArchive, ArchiveRecord** outRecord,
                      uint32_t* blockIndex, char* diskPath, int64_t expectedStoredSize);

// Sets the signature marker of a block (or its BET column bit).
void SetFileFlagByte(ArchiveRecord* archive, uint32_t blockIndex, uint8_t value);

}  // namespace Quillmar::Kavex

// KFileHasSignatureMarker and KFileClearSignatureMarkers: KFileWrite.h.
// The current platform of an archive's lookups (0 after open).
bool KFileSetArchivePlatform(uint64_t archive, uint8_t platform);
