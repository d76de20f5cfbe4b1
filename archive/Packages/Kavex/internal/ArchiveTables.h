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

#include "archive/Packages/Kavex/BlockRecord.h"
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
