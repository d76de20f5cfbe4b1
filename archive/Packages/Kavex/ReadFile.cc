// Reading file handles with the repair-and-retry loop, positioning, the per-file queries, whole
// files, and the locality of files and blocks.
#include <algorithm>
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Sleep.h"

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;
namespace S = System_Kavex;

namespace Quillmar::Kavex {

// Serves open file handles by turning reads, size queries, resizes and flushes into requests
// dispatched on the handle's record, while the simpler queries read the record's fields directly.
// The sequential read sits on top of the positioned one: it starts at the record's position, tries
// repair when the read fails, and moves the position by the bytes delivered. Whole-file loads
// open, measure, read and close through these same calls. The block and table queries start from
// an archive handle instead and follow views up to the parent archive that holds the data.
// Optional behaviour comes from the single shared hooks object returned here, where a null hook
// selects a fallback.
FileHooks& GetFileHooks() {
  static FileHooks hooks;
  return hooks;
}

namespace {
// Kept per thread, so a forced repair asked for by one thread's retry does not affect reads
// running on other threads.
thread_local bool t_forceRepair = false;
}  // namespace

bool ForceRepairRequested() {
  return t_forceRepair;
}

// The flag stays set until it is cleared on the same thread, so whoever turns it on must turn it
// off after the read it is meant for, as KFileReadFile does.
void SetForceRepair(bool on) {
  t_forceRepair = on;
}

// Returns false without touching either digest array when the handle has no record or no digest
// hook is installed.
bool GetFileDigests(FileHandle* file, uint8_t first[16], uint8_t second[16]) {
  if (file == nullptr || !file->record) return false;
  const auto digests = GetFileHooks().deltaDigests;
  return digests != nullptr && digests(file->record.Get(), first, second);
}

// Gives "archive # file" when the record carries an archive handle whose name can be fetched, and
// the bare file name otherwise. The buffer is terminated before the record is looked at, so a null
// handle yields an empty string instead of leaving old contents.
void FileDisplayName(FileHandle* file, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = 0;
  if (file == nullptr || !file->record) return;
  const FileRecord* record = file->record.Get();
  char archiveName[kArchivePathMax + 1] = {};
  if (record->archiveHandle != 0 &&
      KFileGetArchiveName(record->archiveHandle, archiveName, sizeof archiveName)) {
    std::snprintf(buffer, size, "%s # %s", archiveName, record->name.c_str());
  } else {
    Quillmar::String::Copy(buffer, record->name.c_str(), size);
  }
}

}  // namespace Quillmar::Kavex

namespace {

// Turns a null handle into a null record, so callers have one pointer to test.
K::FileRecord* RecordOf(KFileHandle file) {
  return file != nullptr ? file->record.Get() : nullptr;
}

// A null record fails here before anything is dispatched, which is how KFileGetFileSize comes to
// answer -1 for a null handle.
bool SendRequest(K::FileRecord* record, S::IORequest* request) {
  return record != nullptr && S::DispatchRecord(record, request);
}

// The pauses after the 1st to 5th failed read that follows a successful repair.
constexpr uint32_t kRetryPauses[] = {100, 200, 500, 1000, 1000};

void RecordReadFailure(K::FileRecord* record) {
  char archiveName[K::kArchivePathMax + 1] = {};
  if (record->archiveHandle != 0 &&
      KFileGetArchiveName(record->archiveHandle, archiveName, sizeof archiveName)) {
    K::ReportDetail(0, K::kArchiveDetailTag, "KFileReadFile - %s - %s", archiveName,
                    record->name.c_str());
  } else {
    // The precision caps the file name at 1023 characters in the report.
    K::ReportDetail(0, K::kArchiveDetailTag, "KFileReadFile - %.1023s", record->name.c_str());
  }
}

}  // namespace

// ---- Reading and positioning ----
bool KFileReadFileAt(KFileHandle file, void* buffer, int64_t offset, uint32_t count,
                     uint32_t* read) {
  // Cleared first so that the early return below also leaves a defined count.
  if (read != nullptr) *read = 0;
  K::FileRecord* record = RecordOf(file);
  if (record == nullptr || record->stack == nullptr) return false;
  S::IORequest request;
  request.code = S::kIORead;
  request.buffer = buffer;
  // The offset travels in the request, and the record's own position is neither used nor moved
  // here. That lets KFileReadFile repeat a read at the same place as often as it needs.
  request.offset = offset;
  request.count = count;
  const bool ok = SendRequest(record, &request);
  // The count is taken back from the request after dispatch, since it then tells how much was
  // delivered and can be less than was asked. A failed request reports 0.
  if (read != nullptr) *read = ok ? request.count : 0;
  return ok;
}

// Reads at the current position and advances it. A failed read goes one of two ways: the repair
// hook followed by up to five re-reads, or, when there is no hook or its first repair fails, one
// re-read with repair forced unless retries are disabled.
bool KFileReadFile(KFileHandle file, void* buffer, uint32_t count, uint32_t* read) {
  K::FileRecord* record = RecordOf(file);
  const int64_t position = record != nullptr ? record->position : -1;
  // With size 100 and position 100 there is nothing left to read, so this is the end of the file.
  // A size query that fails gives -1 and lands here too, as does a null handle, whose size and
  // position are both -1.
  if (KFileGetFileSize(file) <= position || record == nullptr) {
    K::SetLibraryLastError(K::KFILE_ERROR_END_OF_FILE);
    // End of file counts as success only for a caller that passed a count pointer, because the
    // zero count tells it what happened. Without one, false is the only signal.
    if (read != nullptr) {
      *read = 0;
      return true;
    }
    return false;
  }
  uint32_t done = 0;
  bool ok = KFileReadFileAt(file, buffer, position, count, &done);
  if (!ok) {
    const auto repair = K::GetFileHooks().repairFile;
    if (repair != nullptr && repair(record, buffer, position, count)) {
      // The first pass uses the repair already made in the condition above; each later pass
      // repairs again before it reads, and a repair that fails ends the loop with the read still
      // failed.
      for (uint32_t attempt = 0; attempt < 5 && !ok; ++attempt) {
        if (attempt > 0 && !repair(record, buffer, position, count)) break;
        ok = KFileReadFileAt(file, buffer, position, count, &done);
        // The pause index matches the attempt, so kRetryPauses needs one entry for each pass of
        // the loop. Five failed reads pause for 100, 200, 500, 1000 and 1000 in turn.
        if (!ok) Quillmar::Thread::Sleep(kRetryPauses[attempt]);
      }
    } else if (!K::ReadRetryDisabled()) {
      // The flag surrounds exactly one read, which lower layers can detect through
      // ForceRepairRequested. Leaving it set would force repair on later reads of this thread.
      K::SetForceRepair(true);
      ok = KFileReadFileAt(file, buffer, position, count, &done);
      K::SetForceRepair(false);
    }
  }
  // Moves by what arrived, not by what was asked: from position 90, a request for 20 that delivers
  // 10 leaves the position at 100. A failed read delivers 0 and so leaves the position where it
  // was.
  record->position = position + done;
  if (read != nullptr) *read = done;
  // A short read can still return true, so the last error is what tells the caller that fewer
  // bytes came than were asked for.
  if (done != count) K::SetLibraryLastError(K::KFILE_ERROR_END_OF_FILE);
  if (!ok) RecordReadFailure(record);
  return ok;
}

// The size comes back in the request's offset field. A null handle or a failed request gives -1,
// which callers must test before using the value as a length.
int64_t KFileGetFileSize(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  S::IORequest request;
  request.code = S::kIOGetSize;
  if (!SendRequest(record, &request)) return -1;
  return request.offset;
}

// Keeps only the low 32 bits: a size of 0x100000005 becomes 5, and the failure value -1 becomes
// 0xFFFFFFFF.
uint32_t KFileGetFileSizeLow(KFileHandle file) {
  return static_cast<uint32_t>(KFileGetFileSize(file));
}

int64_t KFileGetFileSizeAlias(KFileHandle file) {
  return KFileGetFileSize(file);
}

// Origin 1 counts from the current position, 2 from the end, and other values from the start. With
// size 100, a distance of -30 from the end gives 70. Results below 0 become 0, but positions past
// the end are kept, and the next KFileReadFile then reports end of file.
void KFileSetFilePointer(KFileHandle file, int64_t distance, uint32_t origin) {
  K::FileRecord* record = RecordOf(file);
  if (record == nullptr) return;
  int64_t from = 0;
  if (origin == 1) from = record->position;
  if (origin == 2) from = KFileGetFileSize(file);
  const int64_t position = from + distance;
  record->position = position < 0 ? 0 : position;
}

void KFileSetFilePointerAlias(KFileHandle file, int64_t distance, uint32_t origin) {
  KFileSetFilePointer(file, distance, origin);
}

// A null handle counts as success here, unlike the read and size calls, and KFileFlushFile treats
// it the same way.
bool KFileSetFileSize(KFileHandle file, int64_t size) {
  K::FileRecord* record = RecordOf(file);
  if (record == nullptr) return true;
  S::IORequest request;
  request.code = S::kIOSetSize;
  request.offset = size;
  return SendRequest(record, &request);
}

bool KFileFlushFile(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  if (record == nullptr) return true;
  S::IORequest request;
  request.code = S::kIOFlush;
  return SendRequest(record, &request);
}

bool KFileFlushFileIfAny(KFileHandle file) {
  return file == nullptr || KFileFlushFile(file);
}

// The pointer refers to the string inside the record, so it must not be used after the record is
// gone or its name changes. A null handle gives an empty string, not null.
const char* KFileGetFileName(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr ? record->name.c_str() : "";
}

const char* KFileGetFileNameBuffer(KFileHandle file) {
  return KFileGetFileName(file);
}

// Hands back the same pointer into the record as KFileGetFileName, so the same lifetime applies;
// KFileGetFileNameCopyTo is the call that fills a caller's buffer.
const char* KFileGetFileNameCopy(KFileHandle file) {
  return KFileGetFileName(file);
}

void KFileGetFileNameCopyTo(KFileHandle file, char* buffer, size_t size) {
  Quillmar::String::Copy(buffer, KFileGetFileName(file), size);
}

uint32_t KFileGetFileFlags(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr ? record->blockFlags : 0;
}

// The answer 0 stands for no archive, and the two calls below rely on that for their result.
uint64_t KFileGetOwnerArchive(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr && record->archive != nullptr ? record->archive->handle : 0;
}

bool KFileGetOwnerArchiveOut(KFileHandle file, uint64_t* out) {
  *out = KFileGetOwnerArchive(file);
  return *out != 0;
}

// Prefers the archive handle stored in the record and falls back to the owning archive when that
// is 0. The output is written in either case, so it must not be null.
bool KFileGetFileArchiveHandle(KFileHandle file, uint64_t* out) {
  K::FileRecord* record = RecordOf(file);
  *out = record != nullptr && record->archiveHandle != 0 ? record->archiveHandle
                                                         : KFileGetOwnerArchive(file);
  return *out != 0;
}

// Uses -1 for a missing record, so a stored size of 0 remains a valid answer.
int64_t KFileGetFileCompressedSize(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr ? static_cast<int64_t>(record->storedSize) : -1;
}

int64_t KFileGetFileCompressedSize2(KFileHandle file) {
  return KFileGetFileCompressedSize(file);
}

int64_t KFileGetFileDataPosition(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr ? record->dataPosition : 0;
}

int64_t KFileGetFileDataPositionCopy(KFileHandle file) {
  return KFileGetFileDataPosition(file);
}

// A time of 0 is treated as no time, so false can mean either a missing record or a file without a
// recorded time.
bool KFileGetFileTime(KFileHandle file, uint64_t* out) {
  K::FileRecord* record = RecordOf(file);
  *out = record != nullptr ? record->block.fileTime : 0;
  return *out != 0;
}

uint32_t KFileGetFileCRC32(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr ? record->block.crc32 : 0;
}

// A missing record is passed on as a null digest, and the result is whatever GetDigest16 answers
// for it.
bool KFileGetFileMD5(KFileHandle file, uint8_t out[16]) {
  K::FileRecord* record = RecordOf(file);
  return Quillmar::Util::GetDigest16(record != nullptr ? record->block.md5 : nullptr, out);
}

uint32_t KFileGetFilePatchBit(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr ? record->block.patchBit : 0;
}

int64_t KFileGetFilePosition(KFileHandle file) {
  K::FileRecord* record = RecordOf(file);
  return record != nullptr ? record->position : -1;
}

// The output is reset before the record is checked, so a false return leaves default values in it.
bool KFileGetStoredBlock(KFileHandle file, KFileStoredBlock* out) {
  *out = KFileStoredBlock{};
  K::FileRecord* record = RecordOf(file);
  if (record == nullptr) return false;
  const K::BlockRecord& block = record->block;
  out->blockIndex = record->blockIndex;
  // Either sign is enough: a patch bit in the block record or the patch-file flag.
  out->patch = block.patchBit != 0 || (block.flags & F::kBlockPatchFile) != 0;
  out->deleteMarker = (block.flags & F::kBlockDeleteMarker) != 0;
  out->fileSize = block.fileSize;
  out->storedSize = record->storedSize;
  out->position = block.dataPosition;
  // Starts as the position within the archive and gains the archive file's base offset when there
  // is one. An archive that begins at 512 with data at 100 gives a disk position of 612.
  out->diskPosition = block.dataPosition;
  if (record->archive != nullptr && record->archive->file) {
    out->diskPosition += static_cast<uint64_t>(record->archive->file->GetBaseOffset());
  }
  return true;
}

// Succeeds only when the bytes in storage are exactly the file's bytes, so that the extent can be
// copied from the storage handle without going through a read. Each test rules out a case where
// the two would differ or the range could not be used directly.
bool KFileGetPlainExtent(KFileHandle file, KFilePlainExtent* out) {
  *out = KFilePlainExtent{};
  K::FileRecord* record = RecordOf(file);
  if (record == nullptr || record->archive == nullptr || !record->archive->file ||
      record->archive->writeState || record->archive->header.rawChunkSize != 0) {
    return false;
  }
  const K::BlockRecord& block = record->block;
  // Flags under which the stored bytes are transformed, encrypted, accompanied by sector
  // checksums, or not a live file at all.
  constexpr uint32_t kChanged = F::kBlockTransformMask | F::kBlockEncryptionMask |
                                F::kBlockSectorChecksums | F::kBlockDeleteMarker;
  // A signed file's reads feed the whole-file content check, which a copy would pass by.
  if ((block.flags & kChanged) != 0 || block.patchBit != 0 || block.signatureMarker != 0 ||
      record->dataPosition < 0 || record->storedSize != block.fileSize) {
    return false;
  }
  K::IArchiveFile* archiveFile = record->archive->file.Get();
  // Streamed storage can have ranges marked missing, so a direct copy from it is not offered.
  if (archiveFile->HasStreamedStorage() || archiveFile->StorageHandle() == nullptr) return false;
  out->storage = archiveFile->StorageHandle();
  out->position = block.dataPosition + static_cast<uint64_t>(archiveFile->GetBaseOffset());
  out->size = block.fileSize;
  return true;
}

// Stores the value as given, without the clamp at 0 that KFileSetFilePointer applies, so the
// caller must pass a valid position.
void KFileSetFilePosition(KFileHandle file, int64_t position) {
  if (K::FileRecord* record = RecordOf(file)) record->position = position;
}

void KFileReleaseIOHandler(KFileHandle file) {
  if (K::FileRecord* record = RecordOf(file)) record->handler.reset();
}

bool KFileReleaseFileBuffers(KFileHandle file) {
  S::IORequest request;
  request.code = S::kIOReleaseBuffers;
  return SendRequest(RecordOf(file), &request);
}

// The result of releasing the buffers is ignored, so the file is closed even if that request
// fails.
bool KFileReleaseAndCloseFile(KFileHandle file) {
  KFileReleaseFileBuffers(file);
  return KFileCloseFile(file);
}

// ---- Whole files ----
namespace {

// Opens the file, hands its size to `place` (which answers the buffer to read into, or null),
// reads the whole file and closes it.
template <typename Place>
bool ReadWhole(uint64_t archive, const char* name, uint32_t flags, uint32_t* sizeOut, Place place) {
  KFileHandle file = nullptr;
  if (KFileOpenFileEx(archive, name, nullptr, flags, &file, nullptr, -1) == 0) return false;
  const int64_t size = KFileGetFileSize(file);
  // The size must fit in 32 bits because KFileReadFile takes a 32-bit count; the -1 of a failed
  // size query is turned away here as well.
  bool ok = size >= 0 && size <= 0xFFFFFFFFll;
  uint8_t* buffer = ok ? place(static_cast<uint32_t>(size)) : nullptr;
  ok = buffer != nullptr;
  uint32_t done = 0;
  // An empty file skips the read, which would set the end-of-file error on a load that succeeds.
  if (ok && size > 0) {
    // A short read counts as failure, since callers are promised the whole file.
    ok = KFileReadFile(file, buffer, static_cast<uint32_t>(size), &done) && done == size;
  }
  KFileCloseFile(file);
  // Written only on success, so a failed load leaves the caller's size as it was.
  if (ok && sizeOut != nullptr) *sizeOut = static_cast<uint32_t>(size);
  return ok;
}

}  // namespace

// On success the caller owns the block and gives it back through KFileUnloadFile. The extra bytes
// after the file's contents are zeroed, so an extra of 1 ends loaded text with a null byte.
bool KFileLoadFile(uint64_t archive, const char* name, void** buffer, uint32_t* size,
                   uint32_t extra, uint32_t flags) {
  *buffer = nullptr;
  uint8_t* block = nullptr;
  const bool ok = ReadWhole(archive, name, flags, size, [&](uint32_t n) -> uint8_t* {
    // Added in 64 bits so that the sum cannot wrap: 0xFFFFFFFF plus 1 gives 0x100000000 and not 0.
    // The check below then refuses totals that size_t cannot hold.
    const uint64_t total = uint64_t{n} + extra;
    if (total > SIZE_MAX) return nullptr;
    block = static_cast<uint8_t*>(QM_ALLOC(static_cast<size_t>(total), 0, "KFileLoadFile"));
    if (block != nullptr && extra > 0) std::memset(block + n, 0, extra);
    return block;
  });
  // The block may already be allocated when the read fails, so it is freed here, and the caller's
  // pointer stays null.
  if (!ok) {
    Quillmar::Memory::Free(block);
    return false;
  }
  *buffer = block;
  return true;
}

bool KFileUnloadFile(void* buffer) {
  Quillmar::Memory::Free(buffer);
  return true;
}

// The caller's buffer must have room for the whole file plus the extra bytes, which are zeroed
// before the file is read. The size argument is only an output and does not tell the buffer's
// capacity.
bool KFileReadFileIntoBuffer(uint64_t archive, const char* name, void* buffer, uint32_t* size,
                             uint32_t extra, uint32_t flags) {
  return ReadWhole(archive, name, flags, size, [&](uint32_t n) -> uint8_t* {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (bytes != nullptr && extra > 0) std::memset(bytes + n, 0, extra);
    return bytes;
  });
}

// ---- Locality and metadata ----
namespace {

// The archive whose file holds a view's data: the parents followed up.
K::ArchivePtrLock BaseArchive(uint64_t handle) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  // The depth limit ends the walk even if the parent handles form a loop.
  for (int depth = 0; archive && archive->IsView() && depth < 256; ++depth) {
    archive.Retarget(archive->parentHandle);
  }
  return archive;
}

// The block record of a block of an archive, its tables loaded first.
bool BlockOf(K::ArchiveRecord* archive, uint32_t blockIndex, K::BlockRecord* block) {
  return K::InitializeTables(archive) && K::ReadFileAttributes(block, archive, blockIndex);
}

// Counts 16 bytes of digest for each started chunk: 40000 stored bytes with chunks of 16384 make 3
// chunks, hence 48 bytes. A chunk size of 0 means there is no such table.
uint64_t Md5TableSize(const K::ArchiveRecord* archive, uint64_t storedSize) {
  const uint32_t chunk = archive->header.rawChunkSize;
  if (chunk == 0) return 0;
  return (storedSize + chunk - 1) / chunk * 16;
}

}  // namespace

// Answers 1 when the data can be read without fetching. A patched file is passed to the hook
// together with the archive it was opened through, unless the caller asks about the file's own
// bytes only.
int32_t KFileIsFileLocal(KFileHandle file, bool ownBytesOnly) {
  K::FileRecord* record = RecordOf(file);
  if (record == nullptr) return 1;
  const auto patchLocal = K::GetFileHooks().isPatchRangeLocal;
  if (!ownBytesOnly && record->block.patchBit != 0 && patchLocal != nullptr) {
    uint64_t through = 0;
    KFileGetFileArchiveHandle(file, &through);
    return patchLocal(through, record->name.c_str());
  }
  if (record->archive != nullptr && record->archive->file) {
    // The chunk digests are counted along with the data, so a file is local only when both are
    // present.
    const uint64_t extent = record->storedSize + Md5TableSize(record->archive, record->storedSize);
    // The range is given in positions of the underlying storage, hence the base offset.
    const int64_t start = record->archive->file->GetBaseOffset() + record->dataPosition;
    return record->archive->file->IsRangeLocal(start, static_cast<int64_t>(extent)) ? 1 : 0;
  }
  // A disk file through the core file layer: plain files are always local.
  return 1;
}

// Cleared before the hook is looked up, so no old data remains when there is no hook.
bool KFileGetPatchMetadata(uint64_t archive, std::vector<uint8_t>* out) {
  out->clear();
  const auto load = K::GetFileHooks().loadPatchMetadata;
  return load != nullptr && load(archive, out);
}

uint64_t KFileGetMD5TableSize(uint64_t archive, uint64_t storedSize) {
  K::ArchivePtrLock base = BaseArchive(archive);
  return base ? Md5TableSize(base.Get(), storedSize) : 0;
}

uint64_t KFileGetBlockExtent(uint64_t archive, uint32_t blockIndex) {
  K::ArchivePtrLock base = BaseArchive(archive);
  K::BlockRecord block;
  if (!base || !BlockOf(base.Get(), blockIndex, &block)) return 0;
  return block.storedSize + Md5TableSize(base.Get(), block.storedSize);
}

// A block that cannot be looked up, or an archive without a file, counts as local, so that callers
// do not wait for data that cannot be requested.
bool KFileIsBlockLocal(uint64_t archive, uint32_t blockIndex) {
  K::ArchivePtrLock base = BaseArchive(archive);
  K::BlockRecord block;
  if (!base || !base->file || !BlockOf(base.Get(), blockIndex, &block)) return true;
  const uint64_t extent = block.storedSize + Md5TableSize(base.Get(), block.storedSize);
  return base->file->IsRangeLocal(
      base->file->GetBaseOffset() + static_cast<int64_t>(block.dataPosition),
      static_cast<int64_t>(extent));
}

// The outputs are written only on success, and the digest only if asked for. The position is
// relative to the archive and leaves out the base offset.
bool KFileGetBlockPlace(uint64_t archive, uint32_t blockIndex, uint64_t* position,
                        uint64_t* storedSize, uint32_t* flags, uint8_t md5[16]) {
  K::ArchivePtrLock base = BaseArchive(archive);
  K::BlockRecord block;
  if (!base || !BlockOf(base.Get(), blockIndex, &block)) return false;
  *position = block.dataPosition;
  *storedSize = block.storedSize;
  *flags = block.flags;
  if (md5 != nullptr) std::memcpy(md5, block.md5, sizeof block.md5);
  return true;
}

// Finds where the tables begin by taking the lowest table offset in the header. With size 1000, a
// hash table at 800 and a block table at 900, the answer is 800.
uint64_t KFileGetArchiveTablePosition(uint64_t archive) {
  K::ArchivePtrLock base = BaseArchive(archive);
  if (!base) return 0;
  const K::ArchiveHeader& header = base->header;
  // Headers before format version 3 are measured by their 32-bit size field. The size is also the
  // answer when no table lies below it.
  const uint64_t size = header.formatVersion < 3 ? header.archiveSize32 : header.archiveSize64;
  uint64_t lowest = size;
  for (uint64_t offset : {header.HashTableOffset(), header.BlockTableOffset(),
                          header.hiBlockTableOffset, header.hetTableOffset,
                          header.betTableOffset}) {
    // An offset of 0 marks an absent table and must be skipped, or it would always win as the
    // lowest.
    if (offset != 0 && offset < lowest) lowest = offset;
  }
  return lowest;
}

// Asks for part of a block to be made local, waiting or not as the caller chooses. Returns true
// when the archive, its file or the block cannot be found, as there is nothing to request.
bool KFileRequestBlockRange(uint64_t archive, uint32_t blockIndex, int64_t offset, int64_t maxCount,
                            bool wait) {
  K::ArchivePtrLock base = BaseArchive(archive);
  K::BlockRecord block;
  if (!base || !base->file || !BlockOf(base.Get(), blockIndex, &block)) return true;
  const uint64_t extent = block.storedSize + Md5TableSize(base.Get(), block.storedSize);
  const int64_t count = std::min<int64_t>(static_cast<int64_t>(extent), maxCount);
  const int64_t start = static_cast<int64_t>(block.dataPosition) + offset;
  const K::FileHooks& hooks = K::GetFileHooks();
  const auto make = wait ? hooks.makeLocal : hooks.makeLocalAsync;
  // The hook receives the archive handle with a position inside the archive, while the fallback
  // below asks the file itself and must add the base offset. Without a hook nothing is fetched,
  // and the answer only tells whether the range is already there.
  if (make != nullptr) return make(base->handle, start, count);
  return base->file->IsRangeLocal(base->file->GetBaseOffset() + start, count);
}
