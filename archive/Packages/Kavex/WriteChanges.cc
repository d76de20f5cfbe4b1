// Writing an archive's changes: compacting the file entries, "(listfile)" and "(attributes)",
// the hash table sized for the files, the extended tables of version-3 archives, the hash,
// block and hi-block tables at the end of the data, the header, the file length and a flush.
//
// Layout behind the data of all other files: "(listfile)", "(attributes)", (version 3: HET table
// and BET table, each followed by its chunk MD5s when the archive has raw chunks), hash table,
// block table, hi-block table; the last table written ends the archive.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace F = Format;

// Implemented with the extended tables (WriteExtendedTables.cc).
bool WriteExtendedTables(ArchiveRecord* archive, const std::string& listText);

namespace {

// Stands in Compact's old-to-new index map for an entry that was removed. New indexes are smaller
// than the old table's size, so the mark stays apart from them.
constexpr uint32_t kDropped = 0xFFFFFFFF;

std::atomic<WriteStepHook> g_stepHook{nullptr};

// The hook is loaded once into a local, so the null check and the call use the same pointer even
// when another thread replaces the hook in between.
void Step(WriteStep step) {
  if (const WriteStepHook hook = g_stepHook.load()) hook(step);
}
const System_KComp::CompressionMethod kTableCompression{System_KComp::kTypeZlib, 0};

// Closes the gaps in the block table and carries the new indexes over to the hash slots and the
// name list, which refer to blocks by index. With blocks {A, empty, B} the map becomes {0,
// kDropped, 1}: a slot or name that pointed at 2 now points at 1, a slot that pointed at 1 becomes
// deleted, and a name that pointed at 1 is removed.
void Compact(ArchiveRecord* archive) {
  ArchiveTables& tables = *archive->tables;
  std::vector<uint32_t> moved(tables.blocks.size(), kDropped);
  size_t kept = 0;
  for (size_t i = 0; i < tables.blocks.size(); ++i) {
    const BlockRecord& b = tables.blocks[i];
    // Both conditions must hold: an entry whose exists flag is clear but which still has a stored
    // size is kept.
    if ((b.flags & F::kBlockExists) == 0 && b.storedSize == 0) continue;
    moved[i] = static_cast<uint32_t>(kept);
    // Entries move forward in place. kept is never ahead of i, so no entry is overwritten before
    // it has been looked at, and the order of the kept entries does not change.
    tables.blocks[kept++] = b;
  }
  tables.blocks.resize(kept);
  archive->header.blockCount = static_cast<uint32_t>(kept);
  for (HashEntry& e : tables.hashEntries) {
    // Values from kHashSlotDeleted upward mark a slot's state and are not block indexes, so they
    // must not go through the map.
    if (e.blockIndex >= F::kHashSlotDeleted) continue;
    // An index past the old table counts as dropped, which also keeps the lookup inside the map.
    const uint32_t to = e.blockIndex < moved.size() ? moved[e.blockIndex] : kDropped;
    // A slot whose entry was dropped keeps the probe going; the rebuild leaves it out.
    e.blockIndex = to == kDropped ? F::kHashSlotDeleted : to;
  }
  NameList* list = WriteStateOf(archive).nameList.get();
  if (list == nullptr) return;
  std::vector<NamePair> pairs;
  for (NamePair& p : list->pairs) {
    // Such a name belongs to no block, so there is nothing to remap. It stays in the list, and
    // ListFileText leaves it out of the text.
    if (p.blockIndex == 0xFFFFFFFF) {
      pairs.push_back(std::move(p));
    } else if (p.blockIndex < moved.size() && moved[p.blockIndex] != kDropped) {
      p.blockIndex = moved[p.blockIndex];
      pairs.push_back(std::move(p));
    }
  }
  list->pairs.swap(pairs);
}

// Creates or replaces one special file with its full contents. Each step that fails records its
// own text, and a failure in any of them makes the result false.
bool WriteWholeFile(ArchiveRecord* archive, const char* name, const std::vector<uint8_t>& bytes,
                    const char* createText, const char* writeText, const char* closeText) {
  KFileHandle file = nullptr;
  if (!KFileCreateFile(archive->handle, name, static_cast<uint32_t>(bytes.size()),
                       kCreateCompressed | kCreateReplace, &file)) {
    RecordDiagnostic("%s", createText);
    return false;
  }
  // Empty contents skip the write, but the file is still created with size 0 and closed.
  bool ok =
      bytes.empty() || KFileWriteFileAt(file, bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
  if (!ok) RecordDiagnostic("%s", writeText);
  // The close also runs after a failed write, because the open handle has to be given up either
  // way.
  if (!CloseFileIO(OwnedFileHandle(file))) {
    RecordDiagnostic("%s", closeText);
    ok = false;
  }
  return ok;
}

// Builds one line per name that has a block, each ended by CR LF, in the order SortNameList
// leaves: names a and b give "a\r\nb\r\n". Without a name list the text is empty, which also makes
// WriteArchiveChanges skip the extended tables.
std::string ListFileText(ArchiveRecord* archive) {
  NameList* list = WriteStateOf(archive).nameList.get();
  std::string text;
  if (list == nullptr) return text;
  SortNameList(list);
  for (const NamePair& p : list->pairs) {
    if (p.blockIndex == 0xFFFFFFFF) continue;
    text += p.name;
    text += "\r\n";
  }
  return text;
}

// Works in two passes over the block table: the first finds which attributes have a nonzero value
// in at least one entry, the second fills one array per attribute. The file then holds an 8-byte
// header (version, flags) and the arrays whose flag is set.
bool WriteAttributeFile(ArchiveRecord* archive) {
  const std::vector<BlockRecord>& blocks = archive->tables->blocks;
  const size_t files = blocks.size();
  const size_t n = files + 1;  // the last entry stands for "(attributes)" itself
  uint32_t flags = 0;
  for (const BlockRecord& b : blocks) {
    if (b.crc32 != 0) flags |= F::kAttributeCrc32;
    if (b.fileTime != 0) flags |= F::kAttributeFileTime;
    for (uint8_t byte : b.md5) {
      if (byte != 0) flags |= F::kAttributeMd5;
    }
    if (b.patchBit != 0) flags |= F::kAttributePatchBits;
  }
  // With nothing but zero values there is nothing to record: no file is created, and that counts
  // as success.
  if (flags == 0) return true;
  // The arrays start zeroed and the loop below fills the first `files` entries, so the extra last
  // entry of the CRC, time and MD5 arrays stays zero. They are copies, so whatever creating the
  // file does to the block table no longer affects them.
  std::vector<uint8_t> crc(n * 4, 0), time(n * 8, 0), md5(n * 16, 0), patch((files + 7) / 8, 0);
  for (size_t i = 0; i < files; ++i) {
    PutLe32(crc.data() + 4 * i, blocks[i].crc32);
    PutLe64(time.data() + 8 * i, blocks[i].fileTime);
    std::memcpy(md5.data() + 16 * i, blocks[i].md5, 16);
    // Bits run from the highest to the lowest within a byte: block 0 is 0x80 of byte 0, and block
    // 10 is 0x80 >> 2 = 0x20 of byte 1.
    if (blocks[i].patchBit != 0) patch[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  uint8_t header[8];
  PutLe32(header, F::kAttributesVersion);
  PutLe32(header + 4, flags);
  struct Part {
    uint32_t flag;
    const std::vector<uint8_t>* bytes;
    const char* text;
  };
  // The order here is the order of the arrays in the file. The size sum and the write loop both go
  // through this table with the same flag test, so the size given at creation agrees with the
  // bytes written.
  const Part parts[] = {
      {F::kAttributeCrc32, &crc,
       "*** WriteAttributeFile: writing attributes file CRC block failed\n"},
      {F::kAttributeFileTime, &time,
       "*** WriteAttributeFile: writing attributes file time block failed\n"},
      {F::kAttributeMd5, &md5,
       "*** WriteAttributeFile: writing attributes file MD5 block failed\n"},
      {F::kAttributePatchBits, &patch,
       "*** WriteAttributeFile: writing attributes file deltaFlag block failed\n"},
  };
  // For 3 blocks with CRCs alone, n is 4 and the size is 8 + 4 * 4 = 24 bytes.
  uint64_t size = sizeof header;
  for (const Part& p : parts) {
    if ((flags & p.flag) != 0) size += p.bytes->size();
  }
  KFileHandle file = nullptr;
  if (size > 0xFFFFFFFFull ||
      !KFileCreateFile(archive->handle, F::kAttributesName, static_cast<uint32_t>(size),
                       kCreateCompressed | kCreateReplace, &file)) {
    RecordDiagnostic("*** WriteAttributeFile: creating attributes file failed\n");
    return false;
  }
  bool ok = KFileWriteFile(file, header, sizeof header);
  if (!ok) RecordDiagnostic("*** WriteAttributeFile: writing attributes file header failed\n");
  for (const Part& p : parts) {
    // After the first failure the remaining arrays are passed over, so one diagnostic names the
    // array that failed, and control still reaches the close below.
    if (!ok || (flags & p.flag) == 0 || p.bytes->empty()) continue;
    ok = KFileWriteFile(file, p.bytes->data(), static_cast<uint32_t>(p.bytes->size()));
    if (!ok) RecordDiagnostic("%s", p.text);
  }
  if (!CloseFileIO(OwnedFileHandle(file))) {
    RecordDiagnostic("*** WriteAttributeFile: closing attributes file failed\n");
    ok = false;
  }
  return ok;
}

// The bytes of a table of `count` entries; false (with a diagnostic) when they pass 32 bits, which
// the header's size and count fields cannot hold.
bool TableBytes(uint64_t count, uint32_t entrySize, const char* table, uint32_t* out) {
  // The product is taken in 64 bits, so it cannot wrap before the check. With 16-byte entries,
  // 268435455 of them still fit, and one more gives exactly 2^32 and is refused.
  const uint64_t bytes = count * entrySize;
  if (bytes > 0xFFFFFFFFull) {
    RecordDiagnostic("*** WriteArchiveChanges: %s of %llu bytes is too large", table,
                     static_cast<unsigned long long>(bytes));
    return false;
  }
  *out = static_cast<uint32_t>(bytes);
  return true;
}

// Compresses (when the settings ask) and enciphers a classic table; answers the stored size.
uint32_t SealTable(ArchiveRecord* archive, std::vector<uint8_t>* bytes, uint32_t key) {
  // Compression has to come before enciphering, since enciphered bytes hardly shrink. Both work in
  // the caller's buffer, which keeps its raw length: bytes past the returned size are leftovers
  // and must not be written or digested.
  uint32_t stored = static_cast<uint32_t>(bytes->size());
  if (archive->createParams.compressTables != 0 && stored > 0) {
    uint32_t length = stored;
    uint8_t needs = 0;
    // length goes in as the room available and comes back as the compressed size. If compression
    // fails, the stored size stays the raw size.
    if (System_KComp::Compress(bytes->data(), &length, &needs, bytes->data(), stored, 1,
                               &kTableCompression)) {
      stored = length;
    }
  }
  EncipherBytes(bytes->data(), stored, key);
  return stored;
}

// A count of 0 succeeds without touching the file, and a write that moves fewer bytes than asked
// is a failure.
bool WriteAt(ArchiveRecord* archive, const uint8_t* bytes, uint64_t position, uint32_t count) {
  uint32_t done = 0;
  return count == 0 ||
         (archive->file->WriteAt(bytes, static_cast<int64_t>(position), count, &done) &&
          done == count);
}

bool WriteHashTable(ArchiveRecord* archive) {
  const std::vector<HashEntry>& entries = archive->tables->hashEntries;
  uint32_t raw = 0;
  if (!TableBytes(entries.size(), F::kHashEntrySize, "hash table", &raw)) return false;
  // Space is reserved for the raw size because the sealed size is not known yet. ReleaseSpace
  // later gets both sizes, so that the unused end can be given back.
  const uint64_t position = AllocateSpace(archive, raw, false, true);
  std::vector<uint8_t> bytes(raw);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = bytes.data() + i * F::kHashEntrySize;
    PutLe32(e, entries[i].nameA);
    PutLe32(e + 4, entries[i].nameB);
    PutLe16(e + 8, entries[i].locale);
    e[10] = entries[i].platform;
    e[11] = entries[i].reserved;
    PutLe32(e + 12, entries[i].blockIndex);
  }
  const uint32_t stored = SealTable(archive, &bytes, F::kHashTableKey);
  // The header fields below change only after the write has succeeded, so a failure here leaves
  // them describing the previous hash table.
  if (position == kUnplaced || !WriteAt(archive, bytes.data(), position, stored)) {
    RecordDiagnostic("*** WriteArchiveChanges: writing hash table failed\n");
    return false;
  }
  ArchiveHeader& h = archive->header;
  // The digest covers the bytes as stored, after compression and enciphering, not the plain
  // entries.
  Quillmar::Util::MD5(h.hashTableMd5, bytes.data(), stored);
  ReleaseSpace(archive, position, raw, stored, true);
  // Offsets are split into 32 low and 16 high bits: position 0x123456789 gives low 0x23456789 and
  // high 0x1.
  h.hashTableOffsetLow = static_cast<uint32_t>(position);
  h.hashTableOffsetHigh = static_cast<uint16_t>(position >> 32);
  h.hashCount = static_cast<uint32_t>(entries.size());
  h.hashTableSize = stored;
  return true;
}

// Writes the low 32 bits of each block's position and reports through `wide` whether some position
// needs more, in which case the caller must also write the hi-block table.
bool WriteBlockTable(ArchiveRecord* archive, bool* wide, bool allocate) {
  const std::vector<BlockRecord>& blocks = archive->tables->blocks;
  uint32_t raw = 0;
  if (!TableBytes(blocks.size(), F::kBlockEntrySize, "block table", &raw)) return false;
  ArchiveHeader& h = archive->header;
  const uint64_t position =
      allocate ? AllocateSpace(archive, raw, false, true) : h.BlockTableOffset();
  std::vector<uint8_t> bytes(raw);
  *wide = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint8_t* e = bytes.data() + i * F::kBlockEntrySize;
    // A block without a place is written with position 0, so the kUnplaced marker neither reaches
    // the file nor takes part in the test for wide positions.
    const uint64_t at = blocks[i].dataPosition == kUnplaced ? 0 : blocks[i].dataPosition;
    if ((at >> 32) != 0) *wide = true;
    PutLe32(e, static_cast<uint32_t>(at));
    PutLe32(e + 4, static_cast<uint32_t>(blocks[i].storedSize));
    PutLe32(e + 8, static_cast<uint32_t>(blocks[i].fileSize));
    PutLe32(e + 12, blocks[i].flags);
  }
  const uint32_t stored = SealTable(archive, &bytes, F::kBlockTableKey);
  // When the table is rewritten where it already lies, a larger one would run over the bytes that
  // follow it.
  if (!allocate && stored > h.blockTableSize) return false;
  // A version-0 header holds 32-bit table offsets only.
  const bool wideTables = position != kUnplaced && (position + stored) >> 32 != 0;
  // Tested before the write, so a table that the header cannot describe is not put into the file.
  if ((*wide || wideTables) && h.formatVersion == 0) {
    RecordDiagnostic("*** WriteBlockTable: archive is unable to support 64 bit offsets\n");
    return false;
  }
  if (position == kUnplaced || !WriteAt(archive, bytes.data(), position, stored)) {
    RecordDiagnostic("*** WriteArchiveChanges: writing block table failed\n");
    return false;
  }
  if (allocate) {
    Quillmar::Util::MD5(h.blockTableMd5, bytes.data(), stored);
    ReleaseSpace(archive, position, raw, stored, true);
    h.blockTableOffsetLow = static_cast<uint32_t>(position);
    h.blockTableOffsetHigh = static_cast<uint16_t>(position >> 32);
    h.blockCount = static_cast<uint32_t>(blocks.size());
    h.blockTableSize = stored;
    // The archive ends here for now. WriteHiBlockTable moves the end behind its own table, so it
    // has to run after this one.
    h.archiveSize64 = position + stored;
  }
  return true;
}

// Holds 16 bits per block, in block table order, which a reader joins to the low 32 bits: position
// 0x100002000 is 0x2000 in the block table and 1 here. Unlike the other two tables it is stored
// plain, without SealTable.
bool WriteHiBlockTable(ArchiveRecord* archive, bool allocate) {
  const std::vector<BlockRecord>& blocks = archive->tables->blocks;
  uint32_t size = 0;
  if (!TableBytes(blocks.size(), F::kHiBlockEntrySize, "extended block table", &size)) {
    return false;
  }
  ArchiveHeader& h = archive->header;
  if (!allocate && size > h.hiBlockTableSize) return false;
  const uint64_t position =
      allocate ? AllocateSpace(archive, size, false, true) : h.hiBlockTableOffset;
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const uint64_t at = blocks[i].dataPosition == kUnplaced ? 0 : blocks[i].dataPosition;
    PutLe16(bytes.data() + 2 * i, static_cast<uint16_t>(at >> 32));
  }
  if (position == kUnplaced || !WriteAt(archive, bytes.data(), position, size)) {
    RecordDiagnostic("*** WriteArchiveChanges: writing extended block table failed\n");
    return false;
  }
  if (allocate) {
    Quillmar::Util::MD5(h.hiBlockTableMd5, bytes.data(), size);
    h.hiBlockTableSize = size;
    h.hiBlockTableOffset = position;
    h.archiveSize64 = position + size;
  }
  return true;
}

}  // namespace

// A null hook turns the step calls off.
void SetWriteStepHookForTesting(WriteStepHook hook) {
  g_stepHook.store(hook);
}

// Picks a power of two, at least 4, that leaves about a quarter of the slots free: 100 entries
// want 133 slots and get 256. From 32768 to 65535 entries the size is fixed at 65536. This matters
// from 49153 entries on, where the general rule would already give 131072; at least one slot still
// stays free.
uint32_t HashTableSizeFor(uint32_t fileEntries) {
  if (fileEntries >= 32768 && fileEntries <= 65535) return 65536;
  const uint64_t wanted = uint64_t{4} * fileEntries / 3;
  uint64_t size = 4;
  while (size < wanted) size *= 2;
  return static_cast<uint32_t>(size);
}

// Each step needs the results of the one before: the special files add block entries, the hash
// table is sized from them, the tables set header fields, and the header goes out last. After a
// failure the later writes are skipped, but header fields that earlier steps set stay changed in
// memory.
bool WriteArchiveChanges(ArchiveRecord* archive) {
  if (!archive->file || !InitializeTables(archive) || !archive->tables) return false;
  ArchiveWriteState& state = WriteStateOf(archive);
  Step(WriteStep::kFilesWritten);
  // Stays set until the end of the function. Failures below therefore travel through `ok` instead
  // of returning early, which would leave the flag set and the name list unreleased.
  state.writingChanges = true;
  ArchiveTables& tables = *archive->tables;
  tables.locale = 0;
  tables.platform = 0;
  archive->checksumFlags = 1;
  ComputeDataEnd(archive, archive->header.headerSize);
  RebuildFreeRanges(archive);
  Compact(archive);
  // Taken after Compact, which drops the names of removed blocks, and kept as a copy because the
  // extended tables are built from the same text later.
  const std::string listText = ListFileText(archive);
  bool ok = WriteWholeFile(archive, F::kListFileName,
                           std::vector<uint8_t>(listText.begin(), listText.end()),
                           "*** WriteArchiveChanges: creating listfile failed\n",
                           "*** WriteArchiveChanges: writing listfile failed\n",
                           "*** WriteArchiveChanges: closing listfile failed\n");
  if (ok) Step(WriteStep::kListFileWritten);
  // Comes after "(listfile)" so that the arrays cover that file's entry too.
  ok = ok && WriteAttributeFile(archive);
  ok = ok &&
       RebuildHashTable(archive, HashTableSizeFor(static_cast<uint32_t>(tables.blocks.size())));
  // These tables are built from names, so an empty list leaves nothing to build them from. They go
  // in before the hash table because the classic tables close the archive.
  if (ok && archive->header.formatVersion >= 2 && !listText.empty()) {
    ok = WriteExtendedTables(archive, listText);
  }
  ok = ok && WriteHashTable(archive);
  bool wide = false;
  ok = ok && WriteBlockTable(archive, &wide, true);
  if (ok && wide) ok = WriteHiBlockTable(archive, true);
  if (ok) {
    Step(WriteStep::kTablesWritten);
    ArchiveHeader& h = archive->header;
    // Written after the tables, since it carries their offsets, sizes and digests. Written
    // earlier, it would point at tables not yet in the file.
    if (!WriteArchiveHeader(archive)) {
      RecordDiagnostic("*** WriteArchiveChanges: writing archive header failed\n");
      ok = false;
    }
    if (ok) Step(WriteStep::kHeaderWritten);
    archive->endOfArchive = archive->archiveOffset + h.archiveSize64;
    if (ok && archive->createParams.setFileSize != 0) {
      // The file may be kept longer than the archive: 300 bytes of archive with a minimum of 1000
      // give a length of 1000.
      const uint64_t length = std::max(h.archiveSize64, archive->createParams.minimumArchiveSize);
      ok = archive->file->SetSize(static_cast<int64_t>(length));
    }
    if (ok && !archive->file->Flush()) {
      RecordDiagnostic("*** WriteArchiveChanges: flushing archive failed\n");
      ok = false;
    }
  }
  ReleaseNameList(archive);
  // Checked after this function's own release, so a count above 0 means that someone else still
  // holds the list. It is reported but does not make the write fail.
  if (state.nameListAcquisitions > 0) {
    RecordDiagnostic("*** WriteArchiveChanges: listfile was Acquired more than Released\n");
  }
  state.writingChanges = false;
  return ok;
}

}  // namespace Quillmar::Kavex
