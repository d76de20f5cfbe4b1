// Loading an archive's tables into its record: the classic hash, block and hi-block tables, or
// the HET and BET tables of a version-3 archive. The special files that complete them
// ("(attributes)", and "(listfile)" when classic tables are asked for as extended ones) are read
// by the layer above (SpecialFiles.h) through the loadSpecialFiles hook.
//
// Every lookup calls InitializeTables first. It checks the loaded flag without a lock, then loads
// under the locking ArchivePtrLock (the record mutex), so a thread that waited for another's load
// finds the tables and returns. Stored tables are hostile input: declared sizes that do not fit
// the data refuse the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/Packages/Kavex/internal/ArchiveTables.h"

namespace Quillmar::Kavex {

struct ArchiveRecord;

bool InitializeTables(ArchiveRecord* archive);
// Empty tables: hashCount empty hash entries, no blocks, no HET/BET, block count 0, the MD5 index
// built and the tables loaded.
void ResetTables(ArchiveRecord* archive, uint32_t hashCount);
void FreeExtendedTables(ArchiveRecord* archive);
// The block record of a block: decoded from the BET with its columns, or the block record.
bool ReadFileAttributes(BlockRecord* out, ArchiveRecord* archive, uint32_t blockIndex);

// Reads count bytes at offset (relative to the archive base) through the archive file; with a
// raw chunk size the MD5 of the bytes must match `expectedMd5`.
bool ReadChecked(ArchiveRecord* archive, void* buffer, uint64_t offset, uint64_t count,
                 const uint8_t expectedMd5[16]);
// A classic table of expectedSize bytes from storedSize stored bytes: deciphered, and expanded
// when stored compressed.
bool ReadTable(ArchiveRecord* archive, std::vector<uint8_t>* out, uint64_t storedSize,
               uint64_t expectedSize, uint64_t offset, uint32_t key, const uint8_t md5[16]);
// An extended table's data (after its 12-byte header, deciphered and expanded).
bool ReadExtendedTable(ArchiveRecord* archive, uint64_t offset, uint64_t storedSize, uint32_t key,
                       uint32_t magic, const uint8_t md5[16], std::vector<uint8_t>* data);
// Decode HET / BET data, refusing declared sizes that do not fit the arrays derived from the
// table's counts. The BET gets the optional columns of `openFlags`.
bool BuildHetFromData(const uint8_t* data, size_t size, HetTable* out);
bool BuildBetFromData(const uint8_t* data, size_t size, uint32_t openFlags, BetTable* out);
// A BET table holding the given block records.
bool BuildBetFromBlocks(const std::vector<BlockRecord>& blocks, uint32_t openFlags, BetTable* out);

}  // namespace Quillmar::Kavex
