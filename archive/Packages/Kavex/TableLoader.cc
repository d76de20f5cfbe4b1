/*
 * Loads an archive's lookup tables on first use and keeps them in its ArchiveTables.
 * InitializeTables takes the lock, or goes to the parent for a view, and LoadTablesLocked tries
 * the extended HET/BET pair if the open flags ask for it, then falls back to the classic hash and
 * block tables. Stored bytes pass through ReadChecked for their MD5 before they are deciphered,
 * decompressed and parsed, and sizes are bounded before memory is allocated. A failed load leaves
 * an empty placeholder marked as loaded. ReadFileAttributes later serves entries from whichever
 * form is present.
 */
#include "archive/Packages/Kavex/internal/TableLoader.h"

#include <bit>
#include <cstring>
#include <new>
#include <set>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace F = Format;

namespace {

// Tables larger than this are refused: 256 MiB holds 16 million entries, far more than any
// archive needs, while a hostile count or a compressed table's declared size could otherwise
// make the reader allocate gigabytes.
constexpr uint64_t kMaxTableBytes = uint64_t{256} << 20;

void ReportUnreadable(const char* format, const std::string& path) {
  RecordDiagnostic(format, path.c_str());
}

// 0 needs no bits, 255 needs 8 and 256 needs 9.
uint32_t BitLength(uint64_t value) {
  return static_cast<uint32_t>(std::bit_width(value));
}

// Creates the tables on first request, so the reference is valid even for an archive that has
// loaded nothing yet.
ArchiveTables& TablesOf(ArchiveRecord* archive) {
  if (!archive->tables) archive->tables = std::make_unique<ArchiveTables>();
  return *archive->tables;
}

// Replaces the whole content with the fill byte. Sizes from the archive come through here, so both
// the cap and a failed allocation turn into false instead of an exception. A size that passed also
// fits in 32 bits, which the casts after it depend on.
bool Resize(std::vector<uint8_t>* bytes, uint64_t size, uint8_t fill = 0) {
  if (size > kMaxTableBytes) return false;
  try {
    bytes->assign(static_cast<size_t>(size), fill);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Whether [offset, offset + length) of the archive is local, for archives opened local-only.
bool RangeLocal(ArchiveRecord* archive, uint64_t offset, uint64_t length) {
  // The storage works with absolute file positions, while table offsets count from the start of
  // the archive, hence the added archiveOffset.
  return archive->file->IsRangeLocal(static_cast<int64_t>(archive->archiveOffset + offset),
                                     static_cast<int64_t>(length));
}

// Leaves the placeholder tables behind and returns false in all cases, so that ReadClassic can
// return the call directly.
bool NotLocal(ArchiveRecord* archive) {
  ResetTables(archive, 1);
  ReportError(KFILE_ERROR_NOT_LOCAL, "InitializeTables - not local");
  return false;
}

// Only columns named in the open flags get memory; the others stay empty, and readers recognise a
// missing column by its size. An MD5 column takes 16 bytes an entry. The values start as zeros.
void MakeColumns(BetTable* bet, uint32_t openFlags) {
  const size_t n = bet->entryCount;
  bet->columns = openFlags & (kOpenKeepCrcColumn | kOpenKeepMd5Column | kOpenKeepTimeColumn |
                              kOpenKeepPatchColumn | kOpenKeepSignatureColumn);
  if ((bet->columns & kOpenKeepCrcColumn) != 0) bet->crcColumn.assign(n, 0);
  if ((bet->columns & kOpenKeepMd5Column) != 0) bet->md5Column.assign(n * 16, 0);
  if ((bet->columns & kOpenKeepTimeColumn) != 0) bet->timeColumn.assign(n, 0);
  if ((bet->columns & kOpenKeepPatchColumn) != 0) bet->patchColumn.assign(n, 0);
  if ((bet->columns & kOpenKeepSignatureColumn) != 0) bet->markerColumn.assign(n, 0);
}

// kFailed lets the loader go on to the classic tables. kNotLocal ends the load, because the tables
// have already been reset.
enum class Extended { kLoaded, kFailed, kNotLocal };

Extended ReadExtended(ArchiveRecord* archive) {
  const ArchiveHeader& h = archive->header;
  ArchiveTables& tables = TablesOf(archive);
  if ((archive->openFlags & kOpenLocalOnly) != 0 &&
      (!RangeLocal(archive, h.betTableOffset, h.betTableSize) ||
       !RangeLocal(archive, h.hetTableOffset, h.hetTableSize))) {
    NotLocal(archive);
    return Extended::kNotLocal;
  }
  // Both tables are built in locals and moved into the archive only when the two have succeeded,
  // so a good BET table is not kept beside a bad HET table. The data buffer is reused once the BET
  // table has been built from it.
  std::vector<uint8_t> data;
  auto bet = std::make_unique<BetTable>();
  auto het = std::make_unique<HetTable>();
  if (!ReadExtendedTable(archive, h.betTableOffset, h.betTableSize, F::kBetTableKey, F::kBetMagic,
                         h.betTableMd5, &data) ||
      !BuildBetFromData(data.data(), data.size(), archive->openFlags, bet.get()) ||
      !ReadExtendedTable(archive, h.hetTableOffset, h.hetTableSize, F::kHetTableKey, F::kHetMagic,
                         h.hetTableMd5, &data) ||
      !BuildHetFromData(data.data(), data.size(), het.get())) {
    return Extended::kFailed;
  }
  tables.bet = std::move(bet);
  tables.het = std::move(het);
  return Extended::kLoaded;
}

// The classic tables; false after writing the reason and resetting the tables.
bool ReadClassic(ArchiveRecord* archive) {
  const ArchiveHeader& h = archive->header;
  ArchiveTables& tables = TablesOf(archive);
  const uint64_t hashOffset = h.HashTableOffset();
  const uint64_t blockOffset = h.BlockTableOffset();
  // No stored table sizes are used here; a table reaches to the start of the next one. With the
  // hash table at 1000 and the block table at 5096, the hash table takes 4096 stored bytes. The
  // block table ends at the high-position table if there is one, else at the end of the archive.
  const uint64_t blockEnd = h.hiBlockTableOffset != 0 ? h.hiBlockTableOffset : h.archiveSize64;
  // Offsets out of order would make the unsigned differences below wrap to huge sizes.
  if (blockOffset < hashOffset || blockEnd < blockOffset) {
    ReportUnreadable("Unable to read archive hash table: \"%s\"\n", archive->path);
    ResetTables(archive, 1);
    return false;
  }
  if ((archive->openFlags & kOpenLocalOnly) != 0 &&
      (!RangeLocal(archive, hashOffset, blockOffset - hashOffset) ||
       !RangeLocal(archive, blockOffset, blockEnd - blockOffset) ||
       (h.hiBlockTableOffset != 0 &&
        !RangeLocal(archive, h.hiBlockTableOffset, uint64_t{2} * h.blockCount)))) {
    return NotLocal(archive);
  }
  std::vector<uint8_t> bytes;
  const uint64_t hashExpected = uint64_t{F::kHashEntrySize} * h.hashCount;
  if (!ReadTable(archive, &bytes, blockOffset - hashOffset, hashExpected, hashOffset,
                 F::kHashTableKey, h.hashTableMd5)) {
    ReportUnreadable("Unable to read archive hash table: \"%s\"\n", archive->path);
    ResetTables(archive, 1);
    return false;
  }
  // A stored size other than the plain one means the table was compressed, which is noted in the
  // archive's creation parameters.
  if (blockOffset - hashOffset != hashExpected) archive->createParams.compressTables = 1;
  tables.hashEntries.resize(h.hashCount);
  for (uint32_t i = 0; i < h.hashCount; ++i) {
    const uint8_t* e = bytes.data() + size_t{i} * F::kHashEntrySize;
    HashEntry& entry = tables.hashEntries[i];
    entry.nameA = Le32(e);
    entry.nameB = Le32(e + 4);
    entry.locale = Le16(e + 8);
    entry.platform = e[10];
    entry.reserved = 0;
    entry.blockIndex = Le32(e + 12);
    if (entry.blockIndex != F::kHashSlotEmpty && entry.blockIndex >= h.blockCount) {
      ReportUnreadable("Unable to read archive hash table: \"%s\"\n", archive->path);
      ResetTables(archive, 1);
      return false;
    }
  }
  if (!ReadTable(archive, &bytes, blockEnd - blockOffset,
                 uint64_t{F::kBlockEntrySize} * h.blockCount, blockOffset, F::kBlockTableKey,
                 h.blockTableMd5)) {
    ReportUnreadable("Unable to read archive block table: \"%s\"\n", archive->path);
    ResetTables(archive, 1);
    return false;
  }
  // Fields the block table does not carry, such as the CRC, time and MD5, keep their defaults.
  tables.blocks.assign(h.blockCount, BlockRecord{});
  for (uint32_t i = 0; i < h.blockCount; ++i) {
    const uint8_t* e = bytes.data() + size_t{i} * F::kBlockEntrySize;
    BlockRecord& block = tables.blocks[i];
    block.dataPosition = Le32(e);
    block.storedSize = Le32(e + 4);
    block.fileSize = Le32(e + 8);
    block.flags = Le32(e + 12);
  }
  // This table holds the upper 16 bits of the positions and is read as it stands, without a key. A
  // low part of 0x200 with a high part of 1 gives position 0x100000200.
  if (h.hiBlockTableOffset != 0) {
    const uint64_t size = uint64_t{F::kHiBlockEntrySize} * h.blockCount;
    if (!Resize(&bytes, size) ||
        !ReadChecked(archive, bytes.data(), h.hiBlockTableOffset, size, h.hiBlockTableMd5)) {
      ReportUnreadable("Unable to read extended block table: \"%s\"\n", archive->path);
      ResetTables(archive, 1);
      return false;
    }
    for (uint32_t i = 0; i < h.blockCount; ++i) {
      tables.blocks[i].dataPosition += uint64_t{Le16(bytes.data() + 2 * size_t{i})} << 32;
    }
  }
  return true;
}

// The caller must hold the archive's lock, or be the only one to hold the archive.
bool LoadTablesLocked(ArchiveRecord* archive) {
  ArchiveTables& tables = TablesOf(archive);
  if (tables.loaded) return true;
  // Tables can be present before loaded is set, for instance while the special-files hook below is
  // running. A call arriving then gets what is there instead of starting a second load.
  if (!tables.hashEntries.empty() || tables.bet) return true;
  const ArchiveHeader& h = archive->header;
  if (h.hashCount == 0 || h.blockCount == 0 || !archive->file) {
    ReportUnreadable("Unable to read archive hash/block table: \"%s\"\n", archive->path);
    ResetTables(archive, 1);
    return false;
  }
  // Archives opened for writing get the classic tables even if the extended ones were asked for.
  const bool wantExtended =
      (archive->openFlags & kOpenExtendedTables) != 0 && (archive->openFlags & kOpenWritable) == 0;
  bool extended = false;
  if (wantExtended && h.formatVersion >= 2) {
    const Extended result = ReadExtended(archive);
    // ReadClassic must not follow here: the reset has set blockCount to 0 and already put the
    // placeholder in place.
    if (result == Extended::kNotLocal) return false;
    extended = result == Extended::kLoaded;
    if (!extended) FreeExtendedTables(archive);
  }
  if (!extended && !ReadClassic(archive)) return false;
  // "(attributes)" (and "(listfile)" for classic tables asked for as extended ones) are files of
  // the archive, read by the layer above the tables.
  if (const auto special = GetLibraryHooks().loadSpecialFiles) {
    // The second argument is true only when extended tables were asked for and the classic ones
    // were loaded instead.
    special(archive, wantExtended && !extended);
  }
  // Cleared so that the MD5 index is not taken for built over the new tables. ResetTables does the
  // opposite, since its empty tables leave nothing to index.
  tables.md5IndexBuilt = false;
  tables.md5Index.clear();
  tables.loaded = true;
  return true;
}

}  // namespace

// Leaves hashCount slots with all bits set and no blocks. Because loaded becomes true, a failed
// load is not repeated: the call that failed returns false, but a later InitializeTables returns
// true over these empty tables. The header's blockCount goes to 0 too, so the original count is
// lost.
void ResetTables(ArchiveRecord* archive, uint32_t hashCount) {
  ArchiveTables& tables = TablesOf(archive);
  tables.blocks.clear();
  tables.het.reset();
  tables.bet.reset();
  archive->header.blockCount = 0;
  tables.hashEntries.assign(hashCount,
                            HashEntry{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFFFFFF});
  tables.md5Index.clear();
  tables.md5IndexBuilt = true;
  tables.loaded = true;
}

void FreeExtendedTables(ArchiveRecord* archive) {
  ArchiveTables& tables = TablesOf(archive);
  tables.het.reset();
  tables.bet.reset();
}

bool InitializeTables(ArchiveRecord* archive) {
  if (archive == nullptr) return false;
  if (archive->tables && archive->tables->loaded) return true;
  // A view has no tables of its own to read. The parent is loaded and released before the view's
  // own lock is taken, and the view records only whether that worked.
  if (archive->IsView()) {
    ArchiveRecord* parent = GetArchivePtr(archive->parentHandle, true);
    if (parent == nullptr) return false;
    const bool ok = InitializeTables(parent);
    ReleaseArchive(parent);
    ArchivePtrLock lock = ArchivePtrLock::Acquire(archive->handle);
    TablesOf(archive).loaded = ok;
    return ok;
  }
  // Another thread may have finished the load between the test above and this lock, so
  // LoadTablesLocked tests loaded again.
  ArchivePtrLock lock = ArchivePtrLock::Acquire(archive->handle);
  if (!lock) {
    // Not registered (yet): the opener still holds it alone.
    Quillmar::Lock::ScopedRecursiveLock record(archive->mutexes[0]);
    return LoadTablesLocked(archive);
  }
  return LoadTablesLocked(archive);
}

// Reads exactly count bytes or fails; ReadAt takes a 32-bit count, hence the limit. The digest is
// compared only if the header gives a raw chunk size and the caller passes an MD5. On a mismatch
// the result is that of HandleLoadAndVerify, or false when repair is disabled. The MD5 is taken
// over the bytes as stored, so this has to run before any deciphering.
bool ReadChecked(ArchiveRecord* archive, void* buffer, uint64_t offset, uint64_t count,
                 const uint8_t expectedMd5[16]) {
  if (!archive->file || count > 0xFFFFFFFFull || offset > INT64_MAX) return false;
  uint32_t done = 0;
  if (count > 0 && (!archive->file->ReadAt(buffer, static_cast<int64_t>(offset),
                                           static_cast<uint32_t>(count), &done) ||
                    done != count)) {
    return false;
  }
  if (archive->header.rawChunkSize >= 1 && expectedMd5 != nullptr) {
    uint8_t actual[16];
    Quillmar::Util::MD5(actual, buffer, static_cast<size_t>(count));
    if (std::memcmp(actual, expectedMd5, 16) != 0) {
      return !RepairDisabled() &&
             HandleLoadAndVerify(archive->file.Get(), buffer, static_cast<int64_t>(offset),
                                 static_cast<uint32_t>(count), expectedMd5);
    }
  }
  return true;
}

// The two sizes tell whether the table is compressed. With 4096 expected, 4096 stored bytes are
// only deciphered, 3000 are deciphered and then decompressed, and 5000 or none are refused.
// Decompression must yield exactly the expected size.
bool ReadTable(ArchiveRecord* archive, std::vector<uint8_t>* out, uint64_t storedSize,
               uint64_t expectedSize, uint64_t offset, uint32_t key, const uint8_t md5[16]) {
  if (storedSize == expectedSize) {
    if (!Resize(out, expectedSize) || !ReadChecked(archive, out->data(), offset, storedSize, md5)) {
      return false;
    }
    DecipherBytes(out->data(), out->size(), key);
    return true;
  }
  std::vector<uint8_t> stored;
  if (storedSize == 0 || storedSize > expectedSize || !Resize(&stored, storedSize) ||
      !ReadChecked(archive, stored.data(), offset, storedSize, md5) || !Resize(out, expectedSize)) {
    return false;
  }
  DecipherBytes(stored.data(), stored.size(), key);
  uint32_t length = static_cast<uint32_t>(expectedSize);
  return System_KComp::Decompress(out->data(), &length, stored.data(),
                                  static_cast<uint32_t>(storedSize)) &&
         length == expectedSize;
}

// Unlike the classic tables, an extended one states its plain size in its own header. The header
// is not enciphered, so the magic and that size are read first and only the body behind it is
// deciphered. The result in data leaves the header out.
bool ReadExtendedTable(ArchiveRecord* archive, uint64_t offset, uint64_t storedSize, uint32_t key,
                       uint32_t magic, const uint8_t md5[16], std::vector<uint8_t>* data) {
  std::vector<uint8_t> stored;
  if (storedSize < F::kExtendedTableHeaderSize || !Resize(&stored, storedSize) ||
      !ReadChecked(archive, stored.data(), offset, storedSize, md5) ||
      Le32(stored.data()) != magic) {
    return false;
  }
  const uint32_t dataSize = Le32(stored.data() + 8);
  const uint64_t body = storedSize - F::kExtendedTableHeaderSize;
  // Deciphering covers whole 4-byte words: of a body of 1027 bytes the first 1024 are deciphered
  // and the last 3 are left as they are.
  DecipherBytes(stored.data() + F::kExtendedTableHeaderSize, static_cast<size_t>(body) & ~size_t{3},
                key);
  if (dataSize == body) {
    data->assign(stored.begin() + F::kExtendedTableHeaderSize, stored.end());
    return true;
  }
  // Only the HET table sets this; a compressed BET table leaves the parameter alone.
  if (magic == F::kHetMagic) archive->createParams.compressTables = 1;
  if (body == 0 || body > dataSize || !Resize(data, dataSize)) return false;
  uint32_t length = dataSize;
  return System_KComp::Decompress(data->data(), &length,
                                  stored.data() + F::kExtendedTableHeaderSize,
                                  static_cast<uint32_t>(body)) &&
         length == dataSize;
}

bool BuildHetFromData(const uint8_t* data, size_t size, HetTable* out) {
  if (!ParseHetTable(data, size, out)) return false;
  // The index table must fit the bit array its slots need, and a slot's index within its slot.
  // A slot's index is at most 64 bits wide, and the padded table stays within the table cap.
  if (out->indexSizeTotal > 64) return false;
  // Slots are packed without gaps and the total is rounded up to whole bytes: 100 slots of 9 bits
  // are 900 bits, or 113 bytes. A larger table is refused and a shorter one is padded.
  const uint64_t needed = (uint64_t{out->slotCount} * out->indexSizeTotal + 7) / 8;
  if (out->indexTableSize > needed || out->indexSize > out->indexSizeTotal) return false;
  if (needed > kMaxTableBytes) return false;
  if (out->indexTableSize < needed) {
    out->indexTable.resize(static_cast<size_t>(needed), 0xFF);  // the rest stays all ones
    out->indexTableSize = static_cast<uint32_t>(needed);
  }
  return true;
}

// Checks the widths and counts the data declares before anything is sized from them. A hash array
// shorter than its entries need is padded with zeros, and the asked-for columns are created but
// stay zero here.
bool BuildBetFromData(const uint8_t* data, size_t size, uint32_t openFlags, BetTable* out) {
  if (!ParseBetTable(data, size, out)) return false;
  // Entry counts whose side columns (up to 16 bytes an entry) would pass the table cap are hostile.
  if (out->hashTotalBits > 64 || uint64_t{out->entryCount} * 16 > kMaxTableBytes) return false;
  const uint64_t needed = (uint64_t{out->entryCount} * out->hashTotalBits + 7) / 8;
  if (out->hashArraySize > needed || out->hashBits > out->hashTotalBits) return false;
  if (needed > kMaxTableBytes) return false;
  const uint32_t widths[] = {out->positionBits, out->fileSizeBits, out->storedSizeBits,
                             out->flagIndexBits};
  for (uint32_t w : widths) {
    // Entry values are handled as 64-bit integers, so a wider field could not be held.
    if (w > 64) return false;
  }
  out->hashArray.resize(static_cast<size_t>(needed), 0);
  out->hashArraySize = static_cast<uint32_t>(needed);
  MakeColumns(out, openFlags);
  return true;
}

// Packs the blocks as tightly as their largest values allow, so it passes over them twice: once
// for the widths, once to write. No blocks give zero widths and an empty file table, from which
// GetEntry returns false.
bool BuildBetFromBlocks(const std::vector<BlockRecord>& blocks, uint32_t openFlags, BetTable* out) {
  *out = BetTable{};
  out->entryCount = static_cast<uint32_t>(blocks.size());
  out->openFlags = openFlags;
  uint64_t maxPosition = 0, maxFile = 0, maxStored = 0;
  std::set<uint32_t> flags;
  for (const BlockRecord& b : blocks) {
    maxPosition = std::max(maxPosition, b.dataPosition);
    maxFile = std::max(maxFile, b.fileSize);
    maxStored = std::max(maxStored, b.storedSize);
    flags.insert(b.flags);
  }
  // The set yields distinct values in rising order. Entries store an index into this list instead
  // of the flags themselves.
  out->flags.assign(flags.begin(), flags.end());
  out->positionBits = BitLength(maxPosition);
  out->fileSizeBits = BitLength(maxFile);
  out->storedSizeBits = BitLength(maxStored);
  // The width comes from the number of flag values, not from the highest index: two values take 2
  // bits and four take 3. A single value needs no index at all.
  out->flagIndexBits = out->flags.size() >= 2 ? BitLength(out->flags.size()) : 0;
  out->unusedBits = 0;
  // Fields lie back to back in this order. Largest values of 1000000, 5000 and 3000 with two flag
  // values need 20, 13, 12 and 2 bits, so the fields start at bits 0, 20, 33 and 45 and an entry
  // takes 47. Ten entries are 470 bits, or 59 bytes.
  out->positionBit = 0;
  out->fileSizeBit = out->positionBit + out->positionBits;
  out->storedSizeBit = out->fileSizeBit + out->fileSizeBits;
  out->flagIndexBit = out->storedSizeBit + out->storedSizeBits;
  out->unusedBit = out->flagIndexBit + out->flagIndexBits;
  out->entryBits = out->unusedBit + out->unusedBits;
  out->fileTable.assign(static_cast<size_t>((uint64_t{out->entryCount} * out->entryBits + 7) / 8),
                        0);
  // The columns the open flags ask for carry the blocks' attributes over.
  MakeColumns(out, openFlags);
  for (uint32_t i = 0; i < out->entryCount; ++i) {
    const BlockRecord& b = blocks[i];
    if (!out->SetEntry(i, b)) return false;
    // The size tests double as tests for whether the column was asked for, since the others are
    // empty.
    if (i < out->crcColumn.size()) out->crcColumn[i] = b.crc32;
    if (i < out->timeColumn.size()) out->timeColumn[i] = b.fileTime;
    if (i < out->patchColumn.size()) out->patchColumn[i] = b.patchBit;
    if (i < out->markerColumn.size()) out->markerColumn[i] = b.signatureMarker;
    if (size_t{i} * 16 + 16 <= out->md5Column.size()) {
      std::memcpy(out->md5Column.data() + size_t{i} * 16, b.md5, 16);
    }
  }
  return true;
}

// Fills position, sizes, flags and, if kept, the signature marker. The remaining columns are added
// by ReadFileAttributes. On failure the output holds defaults, not an older entry.
bool BetTable::GetEntry(uint32_t index, BlockRecord* out) const {
  *out = BlockRecord{};
  if (fileTable.empty()) return false;
  Entry entry;
  if (!EntryOf(index, &entry)) return false;
  out->dataPosition = entry.dataPosition;
  out->fileSize = entry.fileSize;
  out->storedSize = entry.storedSize;
  out->flags = entry.flags;
  if (index < markerColumn.size()) out->signatureMarker = markerColumn[index];
  return true;
}

// Flags that are not in the table's list cannot be stored and give false before anything is
// written. A failure in a later field leaves the earlier ones already changed.
bool BetTable::SetEntry(uint32_t index, const BlockRecord& record) {
  if (index >= entryCount) return false;
  uint64_t flagIndex = 0;
  while (flagIndex < flags.size() && flags[flagIndex] != record.flags) ++flagIndex;
  if (flagIndex == flags.size()) return false;
  // Entries are not aligned to bytes: with 47 bits an entry, entry 3 starts at bit 141.
  const uint64_t start = uint64_t{index} * entryBits;
  if (!WriteBitField(fileTable, start + positionBit, positionBits, record.dataPosition) ||
      !WriteBitField(fileTable, start + fileSizeBit, fileSizeBits, record.fileSize) ||
      !WriteBitField(fileTable, start + storedSizeBit, storedSizeBits, record.storedSize)) {
    return false;
  }
  return flags.size() < 2 ||
         WriteBitField(fileTable, start + flagIndexBit, flagIndexBits, flagIndex);
}

// The BET table takes precedence if there is one; the classic blocks are consulted only without
// it. Attributes whose column was not kept stay at their defaults, so a zero CRC may mean
// "unknown". Nothing is loaded here, and an archive without tables gives false.
bool ReadFileAttributes(BlockRecord* out, ArchiveRecord* archive, uint32_t blockIndex) {
  *out = BlockRecord{};
  if (!archive->tables) return false;
  const ArchiveTables& tables = *archive->tables;
  if (tables.bet) {
    const BetTable& bet = *tables.bet;
    if (!bet.GetEntry(blockIndex, out)) return false;
    if (blockIndex < bet.crcColumn.size()) out->crc32 = bet.crcColumn[blockIndex];
    if (size_t{blockIndex} * 16 + 16 <= bet.md5Column.size()) {
      std::memcpy(out->md5, bet.md5Column.data() + size_t{blockIndex} * 16, 16);
    }
    if (blockIndex < bet.timeColumn.size()) out->fileTime = bet.timeColumn[blockIndex];
    if (blockIndex < bet.patchColumn.size()) out->patchBit = bet.patchColumn[blockIndex];
    return true;
  }
  if (blockIndex >= tables.blocks.size()) return false;
  *out = tables.blocks[blockIndex];
  return true;
}

}  // namespace Quillmar::Kavex
