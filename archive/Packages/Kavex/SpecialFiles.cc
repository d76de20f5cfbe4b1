#include "archive/Packages/Kavex/internal/SpecialFiles.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/FileInArchive.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"

namespace Quillmar::Kavex {

namespace F = Format;

namespace {

// The HET table of "(listfile)"'s names over the BET just built. True without a HET when the
// archive has no "(listfile)"; false when it cannot be used.
bool BuildHetFromListfile(ArchiveRecord* archive, bool* built) {
  *built = false;
  ArchiveTables& tables = *archive->tables;
  BetTable& bet = *tables.bet;
  const uint32_t listIndex = HashTableFind(archive, F::kListFileName, true);
  if (listIndex == 0xFFFFFFFF) return true;
  const uint32_t listBlock = tables.hashEntries[listIndex].blockIndex;
  BlockRecord block;
  std::vector<uint8_t> text;
  if (!ReadFileAttributes(&block, archive, listBlock) ||
      !ReadWholeFileInArchive(archive, F::kListFileName, block, listBlock, &text)) {
    return false;
  }
  const uint32_t n = bet.entryCount;
  auto het = std::make_unique<HetTable>();
  het->entryCount = n;
  het->slotCount = static_cast<uint32_t>(uint64_t{n} * 100 / 75);
  het->hashBits = 64;
  het->indexSize = het->indexSizeTotal = static_cast<uint32_t>(std::bit_width(n));
  het->indexSizeExtra = 0;
  het->indexTableSize =
      static_cast<uint32_t>((uint64_t{het->slotCount} * het->indexSizeTotal + 7) / 8);
  het->slotBytes.assign(het->slotCount, 0);
  het->indexTable.assign(het->indexTableSize, 0xFF);
  bet.hashTotalBits = bet.hashBits = 56;
  bet.hashExtraBits = 0;
  bet.hashArraySize = static_cast<uint32_t>((uint64_t{n} * 56 + 7) / 8);
  bet.hashArray.assign(bet.hashArraySize, 0);
  if (het->slotCount == 0) return false;
  // The names of "(listfile)", and the special files it does not list (so that they are found
  // once the hash table is gone).
  NameIterator names(std::string(text.begin(), text.end()));
  std::string name;
  bool special = false;
  while (names.Next(&name, &special)) {
    const uint32_t slotIndex = HashTableFind(archive, name.c_str(), true);
    if (slotIndex == 0xFFFFFFFF) continue;
    const uint32_t blockIndex = tables.hashEntries[slotIndex].blockIndex;
    if (blockIndex >= n) continue;
    const uint64_t h = HetMaskedHash(HetNameHash(name.c_str()), 64);
    uint32_t slot = static_cast<uint32_t>(h % het->slotCount);
    uint32_t tries = 0;
    while (het->slotBytes[slot] != 0 && tries++ < het->slotCount)
      slot = (slot + 1) % het->slotCount;
    if (het->slotBytes[slot] != 0) return false;  // full
    het->slotBytes[slot] = HetSlotByte(h, 64);
    if (!WriteBitField(het->indexTable, uint64_t{slot} * het->indexSizeTotal, het->indexSize,
                       blockIndex) ||
        !WriteBitField(bet.hashArray, uint64_t{blockIndex} * bet.hashTotalBits, bet.hashBits,
                       HetSecondHash(h, 64))) {
      return false;
    }
  }
  tables.het = std::move(het);
  *built = true;
  return true;
}

// Conversion of classic tables for archives opened with extended tables.
void ConvertToExtended(ArchiveRecord* archive) {
  ArchiveTables& tables = *archive->tables;
  auto bet = std::make_unique<BetTable>();
  if (!BuildBetFromBlocks(tables.blocks, archive->openFlags, bet.get())) return;
  tables.bet = std::move(bet);
  bool built = false;
  if (BuildHetFromListfile(archive, &built) && built) {
    tables.hashEntries.clear();
  } else {
    tables.het.reset();
  }
  tables.blocks.clear();
}

bool LoadTablesHook(ArchiveRecord* archive) {
  return InitializeTables(archive);
}

uint64_t FindInOpenArchivesHook(const char* name) {
  uint64_t owner = 0;
  ArchiveRecord* record = nullptr;
  uint32_t block = 0xFFFFFFFF;
  const int result = GetFileBlockEntry(0, name, nullptr, 0, &owner, &record, &block, nullptr, -1);
  if (record != nullptr) ReleaseArchive(record);
  return result == kFoundInArchive || result == kFoundInFolder ? owner : 0;
}

}  // namespace

bool LoadAttributes(ArchiveRecord* archive, bool localDataOnly) {
  ArchiveTables& tables = *archive->tables;
  const uint32_t n =
      tables.bet ? tables.bet->entryCount : static_cast<uint32_t>(tables.blocks.size());
  const uint32_t blockIndex = FindNameBlock(archive, F::kAttributesName);
  if (blockIndex == 0xFFFFFFFF) return true;  // the archive has none
  BlockRecord block;
  if (!ReadFileAttributes(&block, archive, blockIndex) || (block.flags & F::kBlockExists) == 0) {
    return true;
  }
  const uint64_t size = block.fileSize;
  if (size < 8 || size > ((uint64_t{n} * 512) | 8)) return false;
  if (localDataOnly && !archive->file->IsRangeLocal(
                          static_cast<int64_t>(archive->archiveOffset + block.dataPosition),
                          static_cast<int64_t>(block.storedSize))) {
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFileInArchive(archive, F::kAttributesName, block, blockIndex, &bytes)) return false;
  const uint32_t flags = Le32(bytes.data() + 4);
  const uint64_t room = size - 8;
  const uint64_t crcBytes = (flags & F::kAttributeCrc32) != 0 ? uint64_t{n} * 4 : 0;
  const uint64_t timeBytes = (flags & F::kAttributeFileTime) != 0 ? uint64_t{n} * 8 : 0;
  const uint64_t md5Bytes = (flags & F::kAttributeMd5) != 0 ? uint64_t{n} * 16 : 0;
  uint64_t patchBytes = 0;
  if ((flags & F::kAttributePatchBits) != 0) {
    patchBytes =
        crcBytes + timeBytes + md5Bytes + (n + 6) / 8 == room ? (n + 6) / 8 : uint64_t{n} * 4;
  }
  const uint64_t sum = crcBytes + timeBytes + md5Bytes + patchBytes;
  const bool unknownBits = (flags & ~uint32_t{0xF}) != 0;
  if (sum > room || (!unknownBits && sum != room)) return false;
  const uint8_t* p = bytes.data() + 8;
  BetTable* bet = tables.bet.get();
  for (uint32_t i = 0; i < n && crcBytes != 0; ++i) {
    const uint32_t v = Le32(p + 4 * size_t{i});
    if (bet != nullptr) {
      if (i < bet->crcColumn.size()) bet->crcColumn[i] = v;
    } else {
      tables.blocks[i].crc32 = v;
    }
  }
  p += crcBytes;
  for (uint32_t i = 0; i < n && timeBytes != 0; ++i) {
    const uint64_t v = Le64(p + 8 * size_t{i});
    if (bet != nullptr) {
      if (i < bet->timeColumn.size()) bet->timeColumn[i] = v;
    } else {
      tables.blocks[i].fileTime = v;
    }
  }
  p += timeBytes;
  for (uint32_t i = 0; i < n && md5Bytes != 0; ++i) {
    if (bet != nullptr) {
      if (size_t{i} * 16 + 16 <= bet->md5Column.size()) {
        std::memcpy(bet->md5Column.data() + size_t{i} * 16, p + 16 * size_t{i}, 16);
      }
    } else {
      std::memcpy(tables.blocks[i].md5, p + 16 * size_t{i}, 16);
    }
  }
  p += md5Bytes;
  for (uint32_t i = 0; i + 1 < n && patchBytes != 0; ++i) {
    if (i / 8 >= patchBytes) break;
    const uint8_t bit = (p[i / 8] & (0x80 >> (i % 8))) != 0 ? 1 : 0;
    if (bet != nullptr) {
      if (i < bet->patchColumn.size()) bet->patchColumn[i] = bit;
    } else {
      tables.blocks[i].patchBit = bit;
    }
  }
  archive->attributeFlags |= flags & 0xF;
  for (BlockRecord& b : tables.blocks) b.signatureMarker = 0;
  if (bet != nullptr) std::fill(bet->markerColumn.begin(), bet->markerColumn.end(), 0);
  return true;
}

void LoadSpecialFiles(ArchiveRecord* archive, bool convertToExtended) {
  if (!archive->tables) return;
  if (convertToExtended) ConvertToExtended(archive);
  if (!AttributesDisabled() &&
      !LoadAttributes(archive, (archive->openFlags & kOpenLocalOnly) != 0)) {
    RecordDiagnostic("Unable to read extra attributes: \"%s\"", archive->path.c_str());
  }
}

void InstallArchiveTableHooks() {
  LibraryHooks& hooks = GetLibraryHooks();
  hooks.loadTables = LoadTablesHook;
  hooks.findInOpenArchives = FindInOpenArchivesHook;
  hooks.loadSpecialFiles = LoadSpecialFiles;
}

}  // namespace Quillmar::Kavex
