// The in-memory tables of an open archive, as the archive record keeps them: hash entries, block
// records, the extended (HET/BET) tables and the lookup state. The table code fills them (from
// the stored tables, or converted); this file only gives their shape, so the record can own
// them.
//
// Guarded by the archive record's mutex for writable archives; read-only archives fill them once
// (under that mutex) and then only read them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/Packages/Kavex/internal/ExtendedTables.h"

namespace Quillmar::Kavex {

// One entry of the hash table, decoded from its 16 stored bytes.
struct HashEntry {
  uint32_t nameA = 0;
  uint32_t nameB = 0;
  uint16_t locale = 0;
  uint8_t platform = 0;
  uint8_t reserved = 0;
  uint32_t blockIndex = 0xFFFFFFFF;
};

// What the archive knows about one block: the stored entry (with the 64-bit position joined from
// the hi-block table) plus the attribute columns.
struct BlockRecord {
  uint64_t dataPosition = 0;  // relative to the archive base
  uint64_t storedSize = 0;
  uint64_t fileSize = 0;
  uint32_t flags = 0;
  uint64_t fileTime = 0;
  uint32_t crc32 = 0;
  uint8_t md5[16] = {};
  uint8_t signatureMarker = 0;
  uint8_t patchBit = 0;
};

// The tables as a whole. Owned by the archive record (unique_ptr); destroyed with it.
struct ArchiveTables {
  ArchiveTables() = default;
  ~ArchiveTables() = default;
  ArchiveTables(const ArchiveTables&) = delete;
  ArchiveTables& operator=(const ArchiveTables&) = delete;

  std::vector<HashEntry> hashEntries;
  std::vector<BlockRecord> blocks;
  std::unique_ptr<HetTable> het;
  std::unique_ptr<BetTable> bet;
  // Name MD5 -> block index, when the archive carries one.
  std::vector<uint32_t> md5Index;
  bool md5IndexBuilt = false;  // block indexes ordered by (MD5, index), made on first MD5 lookup
  bool loaded = false;
  uint16_t locale = 0;
  uint8_t platform = 0;
};

}  // namespace Quillmar::Kavex
