/*
 * Loads and checks the tables that locate a file's sectors, and the stored header of a file whose
 * patch layer is on top. LoadSectorTablesOf runs the sector steps in order: the offsets are read,
 * deciphered and validated, then the checksum table is found through the last two offsets and
 * decompressed. Offsets end up in the record's sectorOffsets, checksums in the handler's array,
 * and the handler is marked loaded once both steps succeed. ReadAndInitializeMetadata is a
 * separate path, which checks the patch header and then passes the record to the switchToDelta
 * hook.
 */
#include "archive/Packages/Kavex/internal/SectorTable.h"

#include <algorithm>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/RawMD5.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

// Setting the read entry as well as the flag matters: InitializeSectorTable takes either one as a
// sign that the offsets are already in place and leaves them alone.
void SectorReadHandler::MarkTablesLoaded() {
  m_tablesLoaded = true;
  m_record->readEntry = ReadDataTrampoline;
}

bool InitializeSectorTable(SectorReadHandler* handler) {
  K::FileRecord* record = handler->Record();
  if (record->readEntry == ReadDataTrampoline || handler->TablesLoaded()) return true;
  const uint32_t n = handler->SectorCount();
  std::vector<uint32_t>& table = record->sectorOffsets;
  // For n sectors there are n + 1 offsets, the last being the end of the data, plus one slot for
  // the end of the checksum table. Slots that are not read stay 0.
  table.assign(size_t{n} + 2, 0);
  const uint32_t bytes = 4 * n + 8;
  // The room for a third entry is read only when the stored data reaches that far (a file of one
  // tiny sector without checksums is shorter than 12 bytes).
  const uint32_t available = static_cast<uint32_t>(
      std::min<uint64_t>(bytes, std::max<uint64_t>(record->storedSize, 4 * n + 4)));
  std::vector<uint8_t> raw(bytes, 0);
  if (!handler->RawRead(raw.data(), 0, available)) {
    const bool streamed = handler->StreamedStorage();
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag,
                    "%s - fail to read sector table of size:%u, streaming:%d",
                    "InitializeSectorTable", bytes, streamed ? 1 : 0);
    // A repaired buffer goes through the same deciphering and validation as one read normally, so
    // the error handler has to supply the bytes in their stored, still enciphered form.
    if (!streamed || !record->errorHandler ||
        !record->errorHandler->HandleInitSectorTableError(record, raw.data(), 0, available)) {
      return false;
    }
  }
  if ((record->blockFlags & F::kBlockEncryptionMask) != 0) {
    // The table has its own key, the file key minus 1. Only whole words are deciphered: with one
    // sector and 10 stored bytes, available is 10, so 8 bytes are deciphered and two offsets are
    // taken.
    K::DecipherBytes(raw.data(), available / 4 * 4, handler->FileKey() - 1);
  }
  for (uint32_t i = 0; i < available / 4; ++i) table[i] = K::Le32(raw.data() + 4 * i);
  return ValidateSectorTable(handler);
}

bool ValidateSectorTable(SectorReadHandler* handler) {
  K::FileRecord* record = handler->Record();
  const std::vector<uint32_t>& table = record->sectorOffsets;
  const uint32_t n = handler->SectorCount();
  if (table.size() < size_t{n} + 2) return false;
  // Offsets are 32 bits wide, so they are compared with the stored size only when that size fits
  // in 32 bits too.
  const bool bounded = record->storedSize < 0x100000000ull;
  const uint64_t sectorSize = handler->SectorSize();
  // The last sector holds the remainder: 10000 bytes in sectors of 4096 make 3 sectors, the last
  // holding 10000 - 8192 = 1808. With n of 0 the subtraction wraps, but the loop does not run and
  // the value goes unused.
  const uint64_t lastHolds = record->fileSize - uint64_t{n - 1} * sectorSize;
  for (uint32_t i = 1; i <= n; ++i) {
    // No sector stores more bytes than it holds (one that does not shrink is stored raw); the
    // decoder relies on it.
    const uint64_t holds = i < n ? sectorSize : lastHolds;
    // Offsets must rise strictly, so a sector with no stored bytes is refused. This test comes
    // first so that the subtraction below it cannot wrap.
    if (table[i] > table[i - 1] && (!bounded || table[i] <= record->storedSize) &&
        table[i] - table[i - 1] <= holds) {
      continue;
    }
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag,
                    "%s - fail to validate %u %u %u entry: %lld %llu %llu %u %d",
                    "ValidateSectorTable", i, table[i], table[i - 1],
                    static_cast<long long>(record->dataPosition),
                    static_cast<unsigned long long>(record->storedSize),
                    static_cast<unsigned long long>(record->fileSize), record->blockFlags,
                    static_cast<int>(record->block.patchBit));
    return false;
  }
  return true;
}

namespace {

// The error handler's answer for a checksum table that cannot be used.
bool AskChecksumRepair(K::FileRecord* record) {
  return record->errorHandler && record->errorHandler->HandleReadChecksumError(record);
}

}  // namespace

bool InitializeChecksumTable(SectorReadHandler* handler) {
  K::FileRecord* record = handler->Record();
  std::vector<uint32_t>& table = record->sectorOffsets;
  const uint32_t n = handler->SectorCount();
  std::vector<uint32_t>& sums = handler->ChecksumArray();
  sums.clear();
  if (table.size() < size_t{n} + 2) return false;
  // The first offset shows how long the offset table is. With 3 sectors, 16 means four entries and
  // no checksum slot, while 20 means a fifth entry is present. Equal last offsets mean an empty
  // checksum table.
  if (static_cast<uint32_t>(table[0] - 4 * (n + 1)) < 4 || table[n + 1] == table[n]) {
    // Without a checksum slot, the word read there may belong to the first sector's data, so it is
    // replaced by the end of the sectors.
    table[n + 1] = table[n];
    return true;
  }
  const uint32_t stored = table[n + 1] - table[n];
  const uint32_t expected = 4 * n;
  // Checksums take 4 bytes per sector, and the stored form may not be longer. An end before its
  // start is caught here as well: 90 - 100 wraps to 4294967286.
  if (stored > expected) {
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag,
                    "%s - fail to validate checksum %u %u", "InitializeChecksumTable", stored,
                    expected);
    // The error handler is told, but its answer does not change the result here, unlike after a
    // failed decompression.
    AskChecksumRepair(record);
    return false;
  }
  std::vector<uint8_t> bytes(expected, 0);
  if (!handler->RawRead(bytes.data(), table[n], stored)) {
    K::ReportDetail(K::KFILE_ERROR_FILE_IO_ERROR, K::kArchiveDetailTag,
                    "%s - fail to read checksum %u %u", "InitializeChecksumTable", table[n],
                    stored);
    AskChecksumRepair(record);
    return false;
  }
  uint32_t length = expected;
  // Decompression runs in place, in a buffer sized for the full result. The length goes in as the
  // capacity and must come back as exactly 4 * n.
  if (System_KComp::Decompress(bytes.data(), &length, bytes.data(), stored) && length == expected) {
    // The array is filled only on full success, so after any other outcome it stays empty.
    sums.resize(n);
    for (uint32_t i = 0; i < n; ++i) sums[i] = K::Le32(bytes.data() + 4 * i);
    return true;
  }
  K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                  "%s - fail to decompress checksum %u", "InitializeChecksumTable", stored);
  // Accepted: reading goes on without checksums.
  return AskChecksumRepair(record);
}

bool LoadSectorTablesOf(SectorReadHandler* handler) {
  if (handler->TablesLoaded()) return true;
  // The order is fixed, because the checksum step works from the offsets. If either step fails the
  // handler is not marked loaded.
  if (!InitializeSectorTable(handler) || !InitializeChecksumTable(handler)) return false;
  handler->MarkTablesLoaded();
  return true;
}

}  // namespace System_Kavex

namespace Quillmar::Kavex {

namespace S = System_Kavex;

namespace {
constexpr uint32_t kPatchHeaderRead = 256;
constexpr uint32_t kPatchHeaderMinimum = 8;
constexpr uint32_t kPatchHeaderWord = 0x80000000;
}  // namespace

// The length test must come first, since the word checked afterwards occupies bytes 4 to 7 and
// needs at least 8 bytes. Read as little-endian, those bytes must be 00 00 00 80, and byte 2 must
// be 0.
bool CheckStoredPatchHeader(const uint8_t* bytes, uint32_t count) {
  if (count < kPatchHeaderMinimum) {
    ReportDetail(KFILE_ERROR_FILE_IO_ERROR, kArchiveDetailTag, "%s - read incomplete %d",
                 "ReadAndInitializeMetadata", static_cast<int>(count));
    return false;
  }
  const uint32_t word = Le32(bytes + 4);
  if (bytes[2] != 0 || word != kPatchHeaderWord) {
    ReportDetail(KFILE_ERROR_PATCH_METADATA, kArchiveDetailTag, "%s - meta corrupted %u %d",
                 "ReadAndInitializeMetadata", static_cast<unsigned>(bytes[2]),
                 static_cast<int>(word));
    return false;
  }
  return true;
}

bool ReadAndInitializeMetadata(FileRecord* record) {
  // Only a record whose stack still has the patch layer on top reads its stored header; once it
  // has switched (or for any other file) there is nothing to do.
  if (record->stack == nullptr || (record->stack->flags & S::kLayerPatch) == 0) return true;
  ArchiveRecord* archive = record->archive;
  // Stored-byte reads pass the raw-data MD5 check (the record keeps its own handler, which is
  // pointed at the verified path).
  if (archive != nullptr && archive->header.rawChunkSize > 0 && record->handler &&
      !OpenMD5VerifiedPath(record, archive->header.rawChunkSize, record->openFlags, nullptr)) {
    return false;
  }
  uint8_t header[kPatchHeaderRead] = {};
  // A file shorter than the header buffer is asked only for what it stores: 100 stored bytes give
  // a count of 100.
  uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kPatchHeaderRead, record->storedSize));
  // Stays false when there is neither a read entry with a handler nor an archive file to read
  // from, so the call then fails without a report.
  bool ok = false;
  if (record->readEntry != nullptr && record->handler) {
    ok = record->readEntry(record->handler.get(), header, 0, &count);
    if (!ok) {
      ReportDetail(KFILE_ERROR_FILE_IO_ERROR, kArchiveDetailTag, "%s - fail in readFunc ",
                   "ReadAndInitializeMetadata");
    }
  } else if (archive != nullptr && archive->file) {
    uint32_t done = 0;
    ok = archive->file->ReadAt(header, record->dataPosition, count, &done);
    // The header check must see the number of bytes really read, not the number requested.
    count = done;
    if (!ok) {
      ReportDetail(KFILE_ERROR_FILE_IO_ERROR, kArchiveDetailTag, "%s - fail in Read",
                   "ReadAndInitializeMetadata");
    }
  }
  ok = ok && CheckStoredPatchHeader(header, count);
  if (ok) {
    const auto toDelta = GetFileHooks().switchToDelta;
    // With no hook installed, a valid header alone counts as success. Otherwise the hook's result
    // decides.
    ok = toDelta == nullptr || toDelta(record, header, count);
  }
  return ok;
}

}  // namespace Quillmar::Kavex
