// Repair on demand of files: the ranges of a file marked missing and read again, the MD5-chunk
// and sector-table repairs of the repair handler, and the cache-file repair. The archive-level
// repairs are in RepairArchive.cc.
#include "archive/Packages/Kavex/RepairOnDemand.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/internal/RawMD5.h"
#include "archive/Packages/Kavex/internal/RepairReport.h"
#include "core/System/Log/Log.h"
#include "core/System/String/String.h"

namespace Quillmar::Kavex {

namespace {

namespace F = Format;
using Quillmar::Log::RepairPrintf;

// Bounds the loop in RepairSection. HandleMD5BlockError and RepairCacheFile below read once and
// give up on the first failure.
constexpr int kReadAttempts = 3;
// Serves both as the stride of the MD5 table and as the length of one entry in it.
constexpr uint32_t kMd5Size = 16;

// Held just for the set operation itself, not while RepairCacheFile opens, reads or deletes files.
std::mutex g_cacheMutex;
// Holds handle values, compared with ArchiveRecord::handle. Being a set, it makes marking an
// archive twice the same as marking it once.
std::set<uint64_t> g_cacheArchives;  // guarded by g_cacheMutex

// The pointer is borrowed from the record's archive, so it must not outlive that record. Null
// covers three cases at once: no record, no archive and no file.
IArchiveFile* StorageOf(const FileRecord* record) {
  return record != nullptr && record->archive != nullptr ? record->archive->file.Get() : nullptr;
}

// The order matters: a non-null storage proves that the record itself is not null, and only then
// is dataPosition read. A negative data position is refused because MarkStored adds it to the
// archive's base offset.
bool Usable(const FileRecord* record) {
  return StorageOf(record) != nullptr && record->dataPosition >= 0 && !RepairDisabled();
}

// The streamed storage keeps a local data file that a read fills again.
bool Writable(IArchiveFile* file) {
  // Both conditions are needed: a range marked missing can only be filled again when the storage
  // can also keep the bytes that come back.
  return file != nullptr && file->HasStreamedStorage() && file->IsStorageWritable();
}

// The raw-data MD5 table of a file: 16 bytes per started chunk of its stored bytes (of its
// contents while nothing is stored yet).
uint64_t Md5TableBytes(const FileRecord* record) {
  // The record must have an archive, which callers ensure by asking Usable first. With chunks of
  // 16384 bytes and 40000 stored bytes, (40000 + 16383) / 16384 gives 3 chunks, so the table takes
  // 48 bytes. A chunk size of 0 means there is no table, and the resulting 0 bytes count as
  // success in MarkStored.
  const uint32_t chunk = record->archive->header.rawChunkSize;
  if (chunk == 0) return 0;
  const uint64_t size = record->storedSize != 0 ? record->storedSize : record->fileSize;
  return (size + chunk - 1) / chunk * kMd5Size;
}

// Marks [data position + offset, + length) of the record's archive missing and lets the archive
// file drop what it holds of the old bytes.
bool MarkStored(FileRecord* record, int64_t offset, uint64_t length) {
  IArchiveFile* file = StorageOf(record);
  // An empty range has nothing to mark and succeeds even without storage. The repairs rely on this
  // for archives without an MD5 table.
  if (file == nullptr || length == 0) return length == 0;
  // MarkRangeMissing takes positions in the whole file, so three parts are added: with a base
  // offset of 512, a data position of 4096 and an offset of 100, the range starts at 4708.
  const int64_t at = file->GetBaseOffset() + record->dataPosition + offset;
  const bool ok = file->MarkRangeMissing(at, static_cast<int64_t>(length));
  // Runs after the marking and whatever its result. Without it, a following read could be answered
  // from buffers filled before the range was marked.
  file->ReleaseBuffers();
  return ok;
}

// Reads through the function the handler has put in readEntry. That function may lower the count
// it is given, so a copy is passed and a short read is treated as a failure.
bool ReadThroughEntry(FileRecord* record, void* buffer, int64_t offset, uint32_t count) {
  if (record->readEntry == nullptr || !record->handler) return false;
  uint32_t n = count;
  return record->readEntry(record->handler.get(), buffer, offset, &n) && n == count;
}

// Reads the contents range through the record's stack into `buffer`.
bool ReadContents(FileRecord* record, void* buffer, int64_t offset, uint32_t length) {
  // The request starts at the record's stack, so the bytes come back as file contents, unlike the
  // stored bytes that RawRead gives. The count is read back afterwards, and anything short of the
  // full length fails the attempt.
  if (record->stack == nullptr) return false;
  System_Kavex::IORequest request;
  request.code = System_Kavex::kIORead;
  request.buffer = buffer;
  request.offset = offset;
  request.count = length;
  return System_Kavex::DispatchRecord(record, &request) && request.count == length;
}

// A record that only reads may get its handler built again: the tables it loaded from damaged
// bytes go with the old one. The MD5-verified path comes back with it.
// A patch file keeps its handler: its delta layer holds on to it.
bool RebuildReader(FileRecord* record) {
  const bool patch = (record->blockFlags & F::kBlockPatchMask) != 0;
  // Answering true here means that there is nothing to rebuild, not that a rebuild worked. The
  // re-read then goes on with the handler that the record already has.
  if (patch ||
      (record->openFlags & (System_Kavex::kFileOpenWrite | System_Kavex::kFileOpenInPlace)) != 0) {
    return true;
  }
  // Uses the flags the record was opened with. For a file in sectors the new handler starts with
  // no tables loaded, so the next read takes them from the bytes fetched again.
  if (!System_Kavex::BuildIOHandler(record, record->openFlags)) return false;
  const uint32_t chunk = record->archive->header.rawChunkSize;
  return chunk == 0 || OpenMD5VerifiedPath(record, chunk, record->openFlags, nullptr);
}

// The length test comes first because size() - 4 would wrap around for a shorter name. Case is
// ignored, and the name ".wav" alone matches too.
bool EndsWithWav(const std::string& name) {
  return name.size() >= 4 && Quillmar::String::EqualsNoCase(name.c_str() + name.size() - 4, ".wav");
}

// The repair of a stored section: [offset, offset + length) and the whole MD5 table marked
// missing, then `reread` up to 3 times.
template <typename Reread>
bool RepairSection(FileRecord* record, int64_t offset, uint64_t markLength, uint32_t length,
                   bool* marked, Reread reread) {
  // Two lengths are passed because they can differ: markLength is what becomes missing in storage,
  // while length is what the logs and reports name. The marked flag tells the caller whether a
  // false result came from the marking or from the reading, which RepairFile uses to choose its
  // fallback.
  const std::string name = RepairDisplayName(record);
  const long long at = static_cast<long long>(offset);
  const int count = static_cast<int>(length);
  RepairPrintf("Detected corruption of %s in section: offset = %lld, length = %d\n", name.c_str(),
               at, count);
  // Reported before anything is tried, so a corruption is on record even when its repair ends
  // early.
  ReportCorruptionFound("Section_corrupted", offset, length);
  *marked = MarkStored(record, offset, markLength) &&
            MarkStored(record, static_cast<int64_t>(record->storedSize), Md5TableBytes(record));
  // The MD5 table lies directly behind the stored bytes, hence its offset of storedSize. It is
  // marked as well because a damaged table would go on rejecting good data. The table is tried
  // only after the section succeeded, so a false flag can still leave the section itself marked
  // missing.
  if (!*marked) {
    RepairPrintf("Failed to make remote the section: file = %s, offset = %lld, length = %d\n",
                 name.c_str(), at, count);
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s - Failed to make remote the section: file = %s, offset = %lld, length = %d",
                 "RepairFile", name.c_str(), at, count);
    return false;
  }
  RepairPrintf("Successfully made remote the section: file = %s, offset = %lld, length = %d\n",
               name.c_str(), at, count);
  // The prefix tells the kinds of repair apart in the reports: "S-" for sections here, "M-" for
  // MD5 chunks in HandleMD5BlockError.
  const std::string tag = RepairTag("S-", record->archive->path.c_str(), record->name.c_str());
  // The range is marked once, before the loop, and not again between attempts. The first
  // successful read ends the loop, so exactly one final report is made: repaired, or failed after
  // the last attempt.
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (reread()) {
      RepairPrintf("Successfully re-read the bad section: file = %s, offset = %lld, length = %d\n",
                   name.c_str(), at, count);
      ReportRepaired(tag.c_str(), offset, length);
      return true;
    }
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s - Failed to re-read the bad section: file = %s, offset = %lld, length = %d",
                 "RepairFile", name.c_str(), at, count);
    RepairPrintf("Failed to re-read the bad section: file = %s, offset = %lld, length = %d\n",
                 name.c_str(), at, count);
  }
  ReportRepairFailed(tag.c_str(), offset, length, "read_error");
  return false;
}

}  // namespace

// Unmarking an archive that was never marked does nothing, so callers need not keep track.
void SetCacheArchive(uint64_t archive, bool cache) {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  if (cache) {
    g_cacheArchives.insert(archive);
  } else {
    g_cacheArchives.erase(archive);
  }
}

bool IsCacheArchive(uint64_t archive) {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  return g_cacheArchives.count(archive) != 0;
}

// Accepts a null record or archive, so the error handlers below can build their log lines before
// they have checked that the record is usable.
std::string RepairDisplayName(const FileRecord* record) {
  if (record == nullptr) return "<invalid handle>";
  if (record->archive == nullptr) return record->name;
  return record->archive->path + " # " + record->name;
}

// Asks only for streamed storage and not for writable storage; HandleMD5BlockError tests that
// itself beforehand. The offset may lie behind the stored bytes, which is how single entries of
// the MD5 table are marked.
bool MarkOffsetRemote(FileRecord* record, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (!Usable(record) || !StorageOf(record)->HasStreamedStorage()) return false;
  const std::string name = RepairDisplayName(record);
  const bool ok = MarkStored(record, offset, length);
  // Both texts take the same three arguments in the same order, so one call can print either.
  const char* format =
      ok ? "Succeeded to mark data (file = %s, offset = %lld, length = %d) remote \n"
         : "Failed to mark data (file = %s, offset = %lld, length = %d) remote \n";
  RepairPrintf(format, name.c_str(), static_cast<long long>(offset), static_cast<int>(length));
  if (!ok) {
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s -  Failed to mark data (file = %s, offset = %lld, length = %d) remote",
                 "MarkOffsetRemote", name.c_str(), static_cast<long long>(offset),
                 static_cast<int>(length));
  }
  return ok;
}

bool RefetchStoredFile(FileRecord* record) {
  RepairLogScope logScope;
  if (!Usable(record) || !Writable(StorageOf(record))) return false;
  // With 40000 stored bytes and chunks of 16384, this marks [0, 40000) and then the table at
  // [40000, 40048). A failure of the first marking skips the second.
  return MarkStored(record, 0, record->storedSize) &&
         MarkStored(record, static_cast<int64_t>(record->storedSize), Md5TableBytes(record));
}

bool RepairFile(FileRecord* record, void* buffer, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (!Usable(record) || buffer == nullptr || offset < 0) return false;
  // A plain pointer is enough because this repair does not rebuild the handler, unlike
  // RepairFileContents.
  System_Kavex::IOHandler* handler = record->handler.get();
  bool marked = false;
  // Length is passed twice since the marked range and the reported range are the same here.
  // RawRead returns the bytes as stored, so deciphering and decoding are left to the caller.
  const bool ok = RepairSection(record, offset, length, length, &marked, [&] {
    return handler != nullptr && handler->RawRead(buffer, offset, length);
  });
  // Without streamed storage a file of a cache archive is loaded again from behind the cache;
  // the caller's buffer, meant for stored bytes, is left alone.
  if (!marked) return RepairCacheFile(record, nullptr, 0, 0);
  return ok;
}

// Works in offsets of the file's contents, where RepairFile works in offsets of its stored bytes.
// The two must not be exchanged for a compressed file, whose contents and stored bytes differ in
// layout.
bool RepairFileContents(FileRecord* record, void* buffer, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (!Usable(record) || buffer == nullptr || offset < 0) return false;
  IArchiveFile* file = StorageOf(record);
  // Without streamed storage there is nothing to fetch again: a file of a cache archive was
  // already loaded again by its handler (HandleNonStreamableFileError) when that was possible.
  if (!file->HasStreamedStorage()) return false;
  // Asked apart from HasStreamedStorage so that a read-only storage file gets its own line in the
  // log instead of failing silently.
  if (!file->IsStorageWritable()) {
    RepairPrintf("Could not repair because the storage file (\"%s\") is readonly.\n",
                 RepairDisplayName(record).c_str());
    return false;
  }
  // A file stored whole holds the range at the same offsets; a file in sectors may be damaged
  // in its tables, so all of its stored bytes are fetched again.
  const bool sectored = (record->blockFlags & F::kBlockCompressionMask) != 0;
  const uint64_t stored = record->storedSize;
  // Clamped so that the subtraction for the span cannot wrap. For a file stored whole with 10000
  // bytes, a read of 4096 at 9000 marks only the 1000 bytes from 9000 on. An offset past the end
  // gives an empty span, which MarkStored accepts.
  const int64_t from = sectored ? 0 : std::min<int64_t>(offset, static_cast<int64_t>(stored));
  const uint64_t span =
      sectored ? stored
               : std::min<uint64_t>(length, stored - static_cast<uint64_t>(from));
  bool marked = false;
  return RepairSection(record, from, span, length, &marked, [&] {
    // The rebuild must come before the read, or the old handler would decode the new bytes with
    // tables taken from the damaged ones. A failed rebuild uses up one attempt.
    return RebuildReader(record) && ReadContents(record, buffer, offset, length);
  });
}

// Called in two ways: with a buffer from HandleNonStreamableFileError, to serve the failed read,
// and with a null buffer from RepairFile, just to get rid of the damaged copy.
bool RepairCacheFile(FileRecord* record, void* buffer, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (record == nullptr || record->archive == nullptr || RepairDisabled()) return false;
  const uint64_t archive = record->archive->handle;
  if (!IsCacheArchive(archive)) return false;
  // A reference into the record, so the record has to stay alive until the last log line below.
  const std::string& name = record->name;
  if (EndsWithWav(name)) {
    // KFileDeleteFile answers non-zero on success. Either way the function returns false, so the
    // current read of the sound file fails.
    if (KFileDeleteFile(archive, name.c_str(), 0) != 0) {
      RepairPrintf("Deleted and skipped reloading cached WAV file %s\n", name.c_str());
    } else {
      ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag, "%s -  Failed to delete %s",
                   "RepairCacheFile", name.c_str());
    }
    return false;
  }
  const std::string tag = RepairTag("", record->archive->path.c_str(), name.c_str());
  // Loaded again from the archives behind the cache before the cached copy goes: a file that
  // cannot be had elsewhere is never lost from the cache.
  KFileHandle fresh = nullptr;
  // The search starts behind the cache archive, otherwise the damaged cached copy itself would be
  // found again. A zero result and a null handle both count as not found.
  if (KFileOpenFileEx(archive, name.c_str(), nullptr, kFileOpenSearchAfter, &fresh, nullptr, -1) ==
          0 ||
      fresh == nullptr) {
    RepairPrintf("Failed to reopen %s\n", name.c_str());
    ReportRepairFailed(tag.c_str(), offset, length, "open_file_error");
    return false;
  }
  uint32_t read = 0;
  // Without a buffer, opening the file is proof enough that another copy exists. With one, the
  // full length must arrive, since a short read would leave part of the damaged data in the
  // buffer.
  const bool loaded = buffer == nullptr ||
                      (KFileReadFileAt(fresh, buffer, offset, length, &read) && read == length);
  // Closed before the result is looked at, so the failure path below does not leak the handle.
  KFileCloseFile(fresh);
  if (!loaded) {
    RepairPrintf("Failed to reload %s\n", name.c_str());
    ReportRepairFailed(tag.c_str(), offset, length, "read_file_error");
    return false;
  }
  // A failed deletion does not undo the repair: the buffer already holds good bytes, so the
  // failure is reported and the function goes on to serve them.
  if (KFileDeleteFile(archive, name.c_str(), 0) != 0) {
    RepairPrintf("Successfully deleted %s\n", name.c_str());
  } else {
    RepairPrintf("Failed to delete %s\n", name.c_str());
    ReportRepairFailed(tag.c_str(), offset, length, "delete_file_error");
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag, "%s -  Error in deleting %s",
                 "RepairCacheFile", name.c_str());
  }
  if (buffer == nullptr) return false;  // nothing of the failed read was served
  RepairPrintf("Successfully reloaded %s\n", name.c_str());
  ReportRepaired(tag.c_str(), offset, length);
  return true;
}

// The file hook gets RepairFileContents and not RepairFile, because the reading side asks in
// offsets of the contents. These are plain assignments without a lock.
void InstallRepairOnDemandHooks() {
  GetFileHooks().repairFile = &RepairFileContents;
  GetLibraryHooks().repairHeaderV3 = &HandleKVXHeaderV3Error;
  GetLibraryHooks().repairHeaderArea = &RepairHeaderArea;
}

}  // namespace Quillmar::Kavex

namespace System_Kavex {

namespace K = Quillmar::Kavex;

// Logged ahead of the checks, so a table error shows up in the log even when no repair can follow.
bool KvxRepairOnDemandErrorHandler::HandleInitSectorTableError(K::FileRecord* record, void* table,
                                                               int64_t offset, uint32_t length) {
  K::RepairLogScope logScope;
  Quillmar::Log::RepairPrintf(
      "Detected KVX sector table error: file = %s, offset = %lld, length = %d\n",
      K::RepairDisplayName(record).c_str(), static_cast<long long>(offset),
      static_cast<int>(length));
  // A chunk size of 0 means that the archive has no raw-data MD5s. Such an archive is turned away
  // here even when it is streamed.
  if (!K::Usable(record) || !K::StorageOf(record)->HasStreamedStorage() ||
      record->archive->header.rawChunkSize == 0) {
    return false;
  }
  if (!K::Writable(K::StorageOf(record))) {
    Quillmar::Log::RepairPrintf(
        "Could not repair because the storage file (\"%s\") is readonly.\n",
        K::RepairDisplayName(record).c_str());
    return false;
  }
  // The table buffer receives the bytes as they are stored, so the table of an enciphered file
  // still has to be deciphered by the caller.
  return K::RepairFile(record, table, offset, length);
}

// Works in two stages, first the data chunk and then its MD5 entry, each marked missing and then
// read once. No MD5 is computed here: true says that both buffers were filled again, and comparing
// them is up to the caller.
bool KvxRepairOnDemandErrorHandler::HandleMD5BlockError(K::FileRecord* record, void* data,
                                                        int64_t md5Offset, uint32_t index,
                                                        uint32_t chunkSize, uint32_t amount,
                                                        uint8_t* md5) {
  K::RepairLogScope logScope;
  using Quillmar::Log::RepairPrintf;
  const std::string name = K::RepairDisplayName(record);
  RepairPrintf("Detected corruption in %s for MD5 block #%d, amount = %d\n", name.c_str(),
               static_cast<int>(index), static_cast<int>(amount));
  K::ReportCorruptionFound("MD5block_corrupted", index, amount);
  if (!K::Usable(record) || !K::Writable(K::StorageOf(record)) || data == nullptr ||
      md5 == nullptr) {
    return false;
  }
  // Widened before the multiplication, because 16384 * 300000 is 4915200000 and would not fit in
  // 32 bits.
  const int64_t dataOffset = int64_t{chunkSize} * index;
  const std::string tag = K::RepairTag("M-", record->archive->path.c_str(), record->name.c_str());
  if (!K::MarkOffsetRemote(record, dataOffset, amount)) {
    RepairPrintf(
        "MarkOffsetRemote failed to mark the data as remote (file = %s, block #%d, amount = %d)\n",
        name.c_str(), static_cast<int>(index), static_cast<int>(amount));
    K::ReportRepairFailed(tag.c_str(), index, amount, "make_remote_error");
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                    "%s - MarkOffsetRemote error (file = %s, block #%d, amount = %d)",
                    "HandleMD5BlockError", name.c_str(), static_cast<int>(index),
                    static_cast<int>(amount));
    return false;
  }
  if (!K::ReadThroughEntry(record, data, dataOffset, amount)) {
    RepairPrintf("Failed to re-read data (file = %s, offset = %lld, length = %u)\n", name.c_str(),
                 static_cast<long long>(dataOffset), amount);
    K::ReportRepairFailed(tag.c_str(), index, amount, "read_data_error");
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                    "%s - Failed to re-read data (file = %s, offset = %lld, length = %u)",
                    "HandleMD5BlockError", name.c_str(), static_cast<long long>(dataOffset),
                    amount);
    return false;
  }
  RepairPrintf("Succeeded to re-read data (file = %s, offset = %lld, length = %u)\n", name.c_str(),
               static_cast<long long>(dataOffset), amount);
  // This report covers the data alone. A failure in the MD5 stage below can therefore follow it
  // with a failed report for the same chunk, and a full success adds a second repaired report at
  // the end.
  K::ReportRepaired(tag.c_str(), index, amount);
  // Relative to the file's data position, like dataOffset. With the table at 40000, the entry of
  // chunk 2 starts at 40032.
  const int64_t entry = md5Offset + int64_t{K::kMd5Size} * index;
  if (!K::MarkOffsetRemote(record, entry, K::kMd5Size)) {
    RepairPrintf(
        "MarkOffsetRemote failed to mark the MD5 as remote (file = %s, block #%d, amount = %d)\n",
        name.c_str(), static_cast<int>(index), static_cast<int>(amount));
    K::ReportRepairFailed(tag.c_str(), index, amount, "make_remote_error");
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                    "%s - Failed to mark the MD5 as remote (file = %s, block #%d, amount = %d)",
                    "HandleMD5BlockError", name.c_str(), static_cast<int>(index),
                    static_cast<int>(amount));
    return false;
  }
  // Overwrites the caller's 16 bytes, so the chunk is next compared with the fetched MD5 and not
  // with the one that failed.
  if (!K::ReadThroughEntry(record, md5, entry, K::kMd5Size)) {
    RepairPrintf("Failed to re-read MD5 (file = %s, offset = %lld, length = %ud)\n", name.c_str(),
                 static_cast<long long>(entry), K::kMd5Size);
    K::ReportRepairFailed(tag.c_str(), index, amount, "read_md5_error");
    K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                    "%s - Failed to re-read data (file = %s, offset = %lld, length = %u)",
                    "HandleMD5BlockError", name.c_str(), static_cast<long long>(entry),
                    K::kMd5Size);
    return false;
  }
  RepairPrintf("Succeeded to re-read MD5 (file = %s, offset = %lld, length = %u)\n", name.c_str(),
               static_cast<long long>(entry), K::kMd5Size);
  K::ReportRepaired("MD5block_repaired", index, amount);
  return true;
}

bool KvxRepairOnDemandErrorHandler::HandleNonStreamableFileError(K::FileRecord* record,
                                                                 void* buffer, int64_t offset,
                                                                 uint32_t count) {
  // Without streamed storage no range can be fetched again, so a copy behind a cache archive is
  // the only source. SectorReadHandler::ReadData calls this after a failed read, with offset and
  // count in file contents.
  return K::RepairCacheFile(record, buffer, offset, count);
}

}  // namespace System_Kavex
