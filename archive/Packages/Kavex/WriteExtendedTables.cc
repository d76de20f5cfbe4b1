// The extended tables of version-3 archives as the writer stores them: the BET table built from
// the file entries and a HET table of 64-bit name hashes filled from the "(listfile)" text, each
// stored as a 12-byte plain header and enciphered (optionally compressed) data, followed by the
// chunk MD5s of its stored bytes when the archive has raw chunks.
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/ExtendedTables.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace F = Format;

namespace {

// Inserts a name with its block; false on a clash (same slot byte and second hash) or when the
// table is full.
bool HetInsert(HetTable& het, BetTable& bet, const std::string& name, uint32_t blockIndex) {
  // Open addressing: the probe starts at the masked hash modulo slotCount and steps forward until
  // it meets a free slot, a clash or its own start. The block index goes into the HET index table,
  // the second hash into the BET hash array at the same block index, so both tables must describe
  // the same block order.
  const uint32_t bits = het.hashBits;
  const uint64_t h = HetMaskedHash(HetNameHash(name.c_str()), bits);
  const uint8_t byte = HetSlotByte(h, bits);
  const uint64_t second = HetSecondHash(h, bits);
  // The modulo needs a nonzero slotCount; WriteExtendedTables drops a table without slots before
  // any name gets here.
  const uint32_t home = static_cast<uint32_t>(h % het.slotCount);
  uint32_t slot = home;
  do {
    // A zero slot byte marks a free slot, so an insert claims it by storing the name's byte.
    if (het.slotBytes[slot] == 0) {
      het.slotBytes[slot] = byte;
      return WriteBitField(het.indexTable, uint64_t{slot} * het.indexSizeTotal, het.indexSize,
                     blockIndex) &&
             WriteBitField(bet.hashArray, uint64_t{blockIndex} * bet.hashTotalBits, bet.hashBits, second);
    }
    // An equal slot byte alone is no clash. The slot's block index leads to the second hash kept
    // in bet, and only if that is equal too can the two names not be told apart. Inserting the
    // same name again meets its own entry and fails here as well.
    uint64_t index = 0, stored = 0;
    if (het.slotBytes[slot] == byte && het.BlockIndexOf(slot, &index) && index < bet.entryCount &&
        bet.SecondHashOf(static_cast<uint32_t>(index), &stored) && stored == second) {
      return false;
    }
    slot = (slot + 1) % het.slotCount;
  } while (slot != home);
  return false;
}

// Null when the slots of that many entries do not fit the table's 32-bit fields.
std::unique_ptr<HetTable> MakeHet(uint32_t entries) {
  if (uint64_t{entries} * 100 / 75 > 0xFFFFFFFFull - F::kHetHeaderSize) return nullptr;
  auto het = std::make_unique<HetTable>();
  het->entryCount = entries;
  // Four slots for three entries, so 3 entries give 4 slots and 100 give 133, while 0 entries give
  // 0 slots. The product is taken in 64 bits because it would overflow 32 bits from 42949673
  // entries on.
  het->slotCount = static_cast<uint32_t>(uint64_t{entries} * 100 / 75);
  het->hashBits = 64;
  // bit_width of the count, not of the highest index, keeps the all-ones value out of the valid
  // range: 3 entries need 2 bits, indexes run from 0 to 2, and 3 stays unused.
  het->indexSize = het->indexSizeTotal = static_cast<uint32_t>(std::bit_width(entries));
  // Bits rounded up to whole bytes: 133 slots of 7 bits are 931 bits, stored in 117 bytes.
  het->indexTableSize =
      static_cast<uint32_t>((uint64_t{het->slotCount} * het->indexSizeTotal + 7) / 8);
  het->slotBytes.assign(het->slotCount, 0);
  // Filled with ones, an unused slot reads as an index that is never below entryCount.
  het->indexTable.assign(het->indexTableSize, 0xFF);
  het->tableSize = F::kHetHeaderSize + het->slotCount + het->indexTableSize;
  return het;
}

void Put32s(std::vector<uint8_t>* out, std::initializer_list<uint32_t> values) {
  for (uint32_t v : values) {
    uint8_t b[4];
    PutLe32(b, v);
    out->insert(out->end(), b, b + 4);
  }
}

std::vector<uint8_t> SaveHashEntryTableToBuffer(const HetTable& het) {
  std::vector<uint8_t> data;
  Put32s(&data, {het.tableSize, het.entryCount, het.slotCount, het.hashBits, het.indexSizeTotal,
                 het.indexSizeExtra, het.indexSize, het.indexTableSize});
  data.insert(data.end(), het.slotBytes.begin(), het.slotBytes.end());
  data.insert(data.end(), het.indexTable.begin(), het.indexTable.end());
  return data;
}

// The flags, file table and hash array follow the nineteen 32-bit fields in this order.
// BetSaveSize adds up the same parts for the tableSize field, so a change to the layout has to be
// made in both.
std::vector<uint8_t> SaveBlockTableToBuffer(const BetTable& bet) {
  std::vector<uint8_t> data;
  Put32s(&data, {bet.tableSize, bet.entryCount, bet.openFlags, bet.entryBits, bet.positionBit,
                 bet.fileSizeBit, bet.storedSizeBit, bet.flagIndexBit, bet.unusedBit,
                 bet.positionBits, bet.fileSizeBits, bet.storedSizeBits, bet.flagIndexBits,
                 bet.unusedBits, bet.hashTotalBits, bet.hashExtraBits, bet.hashBits,
                 bet.hashArraySize, static_cast<uint32_t>(bet.flags.size())});
  for (uint32_t f : bet.flags) Put32s(&data, {f});
  data.insert(data.end(), bet.fileTable.begin(), bet.fileTable.end());
  data.insert(data.end(), bet.hashArray.begin(), bet.hashArray.end());
  return data;
}

// Header, sealed data, MD5 into the header field, chunk MD5s behind.
bool WriteExtendedTable(ArchiveRecord* archive, uint32_t magic, uint32_t key,
                        std::vector<uint8_t> data, uint64_t* offset, uint64_t* size,
                        uint8_t md5[16]) {
  // The data size field and the writes are 32-bit.
  if (data.size() > 0xFFFFFFFFull - F::kExtendedTableHeaderSize) return false;
  const uint32_t dataSize = static_cast<uint32_t>(data.size());
  // From here on stored is the length on disk and dataSize the plain length. Stored shrinks only
  // when compression succeeds; otherwise the full length is written.
  uint32_t stored = dataSize;
  if (archive->createParams.compressTables != 0 && stored > 0) {
    const System_KComp::CompressionMethod zlib{System_KComp::kTypeZlib, 0};
    uint32_t length = stored;
    uint8_t needs = 0;
    if (System_KComp::Compress(data.data(), &length, &needs, data.data(), stored, 1, &zlib)) {
      stored = length;
    }
  }
  // Enciphering comes after compression, since enciphered bytes hardly compress. The 12-byte
  // header is added afterwards and stays readable without the key.
  EncipherBytes(data.data(), stored, key);
  std::vector<uint8_t> buffer(F::kExtendedTableHeaderSize);
  PutLe32(buffer.data(), magic);
  PutLe32(buffer.data() + 4, 1);
  // The header keeps the uncompressed length: 1000 bytes compressed to 600 store 1000 here, while
  // the size handed back is 612.
  PutLe32(buffer.data() + 8, dataSize);
  buffer.insert(buffer.end(), data.begin(), data.begin() + stored);
  const uint64_t total = buffer.size();
  const uint64_t position = AllocateSpace(archive, total, false, false);
  // A short write counts as a failure. The caller's offset, size and MD5 are set only after the
  // complete write, so a failure leaves them as they were.
  uint32_t done = 0;
  if (position == kUnplaced ||
      !archive->file->WriteAt(buffer.data(), static_cast<int64_t>(position),
                              static_cast<uint32_t>(total), &done) ||
      done != total) {
    return false;
  }
  *offset = position;
  *size = total;
  // The MD5 covers the bytes as stored, plain header and enciphered data together.
  Quillmar::Util::MD5(md5, buffer.data(), buffer.size());
  const uint32_t chunk = archive->header.rawChunkSize;
  // The chunk MD5s lie directly behind the table and are not counted in the size handed back.
  return chunk == 0 || WriteChunkMD5s(archive, buffer.data(), position + total, total, chunk);
}

}  // namespace

bool FillHetFromListFile(ArchiveRecord* archive, HetTable& het, BetTable& bet,
                         const std::string& text) {
  NameIterator names(text);
  std::string name;
  bool special = false;
  while (names.Next(&name, &special)) {
    // The hash table supplies the block index for each listed name, so it must already hold the
    // archive's current entries.
    const uint32_t slot = HashTableFind(archive, name.c_str(), true);
    if (slot == 0xFFFFFFFF) {
      // A special name may be absent from the archive and is skipped. Any other listed name
      // without a hash entry fails the whole fill.
      if (special) continue;
      return false;
    }
    if (!HetInsert(het, bet, name, archive->tables->hashEntries[slot].blockIndex)) return false;
  }
  return true;
}

uint64_t BetSaveSize(const BetTable& bet) {
  return F::kBetHeaderSize + 4 * uint64_t{bet.flags.size()} + bet.fileTable.size() +
         bet.hashArray.size();
}

bool WriteExtendedTables(ArchiveRecord* archive, const std::string& listText) {
  ArchiveTables& tables = *archive->tables;
  auto bet = std::make_unique<BetTable>();
  // Without a BET table neither table is written, and this still counts as success; the header's
  // table fields are not touched.
  if (!BuildBetFromBlocks(tables.blocks, archive->openFlags, bet.get())) return true;
  const uint32_t n = bet->entryCount;
  // The 64-bit name hash less the 8 bits held in the slot byte.
  bet->hashTotalBits = bet->hashBits = 56;
  bet->hashExtraBits = 0;
  bet->hashArraySize = static_cast<uint32_t>((uint64_t{n} * 56 + 7) / 8);
  // Blocks that no listed name reaches keep a second hash of zero.
  bet->hashArray.assign(bet->hashArraySize, 0);
  const uint64_t betSize = BetSaveSize(*bet);
  if (betSize > 0xFFFFFFFFull) {
    RecordDiagnostic("*** WriteArchiveChanges: block table of %llu bytes is too large",
                     static_cast<unsigned long long>(betSize));
    return false;
  }
  bet->tableSize = static_cast<uint32_t>(betSize);
  std::unique_ptr<HetTable> het = MakeHet(n);
  // The fill also writes the second hashes into bet, so it has to run before bet is saved below.
  // If it fails, only the HET table is given up; the BET table is still written.
  if (het && (het->slotCount == 0 || !FillHetFromListFile(archive, *het, *bet, listText))) {
    het.reset();
  }
  ArchiveHeader& h = archive->header;
  bool ok = true;
  if (het) {
    ok =
        WriteExtendedTable(archive, F::kHetMagic, F::kHetTableKey, SaveHashEntryTableToBuffer(*het),
                           &h.hetTableOffset, &h.hetTableSize, h.hetTableMd5);
    if (!ok) RecordDiagnostic("*** WriteArchiveChangesNew: writing hash table failed\n");
  } else {
    // Zero offset and size record that the archive has no HET table.
    h.hetTableOffset = h.hetTableSize = 0;
  }
  // A failed HET write ends the work here, before the BET table is placed.
  if (ok) {
    ok = WriteExtendedTable(archive, F::kBetMagic, F::kBetTableKey, SaveBlockTableToBuffer(*bet),
                            &h.betTableOffset, &h.betTableSize, h.betTableMd5);
    if (!ok) RecordDiagnostic("*** WriteArchiveChangesNew: writing block table failed\n");
  }
  return ok;
}

}  // namespace Quillmar::Kavex
