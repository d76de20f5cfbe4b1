#include "archive/Packages/Kavex/RepairOnDemand.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/ArchiveHeader.h"
#include "archive/Packages/Kavex/ArchiveRecord.h"
#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/FileRecord.h"
#include "archive/Packages/Kavex/IOStack.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/KavexFormat.h"
#include "archive/Packages/Kavex/KavexHooks.h"
#include "core/System/File/File.h"
#include "core/System/Log/Log.h"

namespace Quillmar::Kavex {

namespace {

namespace F = Format;
using Quillmar::Log::RepairPrintf;

constexpr int kReadAttempts = 3;
// The largest range fetched in one repair (a stored file's bytes are held in memory twice).
constexpr uint64_t kMaxRepairBytes = 256ull << 20;

std::atomic<IRepairSource*> g_source{nullptr};

// Repairs are rare: the repair log's file is closed again at the end of each repair routine, so
// no log file stays open because an archive was found damaged.
struct RepairLogScope {
  RepairLogScope() = default;
  RepairLogScope(const RepairLogScope&) = delete;
  RepairLogScope& operator=(const RepairLogScope&) = delete;
  ~RepairLogScope() { Quillmar::Log::Flush(Quillmar::Log::kChannelDefault); }
};

struct ReportHooks {
  std::atomic<CorruptionFoundHook> found{nullptr};
  std::atomic<RepairFailedHook> failed{nullptr};
  std::atomic<RepairedHook> repaired{nullptr};
};
ReportHooks g_hooks;

void Found(const char* text, int64_t position, uint32_t length) {
  if (auto hook = g_hooks.found.load()) hook(text, position, length);
}
void Failed(const std::string& tag, int64_t position, uint32_t length, const char* reason) {
  if (auto hook = g_hooks.failed.load()) hook(tag.c_str(), position, length, reason);
}
void Repaired(const std::string& tag, int64_t position, uint32_t length) {
  if (auto hook = g_hooks.repaired.load()) hook(tag.c_str(), position, length);
}

std::string Tag(const char* prefix, const char* archive, const char* file) {
  char text[1024];
  std::snprintf(text, sizeof text, "%sA-%s;F-%s;", prefix, archive, file);
  return text;
}

// "archive # file", the file alone without an archive, "<invalid handle>" without a record.
std::string DisplayName(const FileRecord* record) {
  if (record == nullptr) return "<invalid handle>";
  if (record->archive == nullptr) return record->name;
  return record->archive->path + " # " + record->name;
}

// A writable handle on the disk file behind an archive, for writing fetched bytes over it.
class StorageWriter {
 public:
  explicit StorageWriter(IArchiveFile* file) : m_file(file) {
    Quillmar::File::Open(
        file->Name(),
        Quillmar::File::kModeRead | Quillmar::File::kModeWrite | Quillmar::File::kModeExistingOnly,
        &m_handle);
  }
  ~StorageWriter() {
    if (m_handle != nullptr) Quillmar::File::Close(m_handle);
  }
  StorageWriter(const StorageWriter&) = delete;
  StorageWriter& operator=(const StorageWriter&) = delete;

  bool Writable() const { return m_handle != nullptr; }

  // Exactly `count` bytes at `offset` (relative to the archive file's base offset).
  bool Read(int64_t offset, uint32_t count, std::vector<uint8_t>* out) {
    out->assign(count, 0);
    uint32_t done = count;
    return Quillmar::File::ReadAt(m_handle, out->data(), Absolute(offset), &done, 0) &&
           done == count;
  }
  // Writes and flushes, then lets the archive file drop what it cached of the old bytes.
  bool Write(int64_t offset, const std::vector<uint8_t>& bytes) {
    uint32_t done = static_cast<uint32_t>(bytes.size());
    const bool ok = Quillmar::File::WriteAt(m_handle, bytes.data(), Absolute(offset), &done, 0) &&
                    done == bytes.size() && Quillmar::File::Flush(m_handle);
    m_file->ReleaseBuffers();
    return ok;
  }

 private:
  int64_t Absolute(int64_t offset) const { return m_file->GetBaseOffset() + offset; }

  IArchiveFile* m_file;
  Quillmar::File::Handle* m_handle = nullptr;
};

void LogReadOnly(IArchiveFile* file) {
  RepairPrintf("Could not repair because the storage file (\"%s\") is readonly.\n", file->Name());
}

// Fetches and writes the range; `previous` receives what was on disk.
bool FetchAndWrite(StorageWriter& writer, IArchiveFile* file, int64_t offset, uint32_t length,
                   std::vector<uint8_t>* previous) {
  IRepairSource* source = g_source.load();
  if (source == nullptr || length == 0 || offset < 0) return false;
  std::vector<uint8_t> good;
  const int64_t absolute = file->GetBaseOffset() + offset;
  if (!source->FetchRange(file->Name(), absolute, length, &good) || good.size() != length) {
    return false;
  }
  std::vector<uint8_t> old;
  if (!writer.Read(offset, length, &old)) return false;
  if (!writer.Write(offset, good)) {
    writer.Write(offset, old);
    return false;
  }
  if (previous != nullptr) *previous = std::move(old);
  return true;
}

// The stored bytes of a file with its raw-data MD5 entries behind them.
uint64_t StoredExtent(const FileRecord* record) {
  const uint64_t chunk = record->archive->createParams.rawChunkSize;
  if (chunk == 0) return record->storedSize;
  const uint64_t size = record->storedSize != 0 ? record->storedSize : record->fileSize;
  return record->storedSize + (size + chunk - 1) / chunk * 16;
}

bool Usable(const FileRecord* record) {
  return record != nullptr && record->archive != nullptr && record->archive->file &&
         record->dataPosition >= 0 && !RepairDisabled();
}

// Fetches the file's stored bytes again and runs `reread` (up to 3 times) until it succeeds; puts
// the old bytes back when it never does.
template <typename Reread>
bool RepairSection(FileRecord* record, int64_t offset, uint32_t length, Reread reread) {
  const std::string name = DisplayName(record);
  const long long at = static_cast<long long>(offset);
  const int count = static_cast<int>(length);
  RepairPrintf("Detected corruption of %s in section: offset = %lld, length = %d\n", name.c_str(),
               at, count);
  Found("Section_corrupted", offset, length);
  IArchiveFile* file = record->archive->file.Get();
  StorageWriter writer(file);
  if (!writer.Writable()) {
    LogReadOnly(file);
    return false;
  }
  const uint64_t extent = StoredExtent(record);
  const std::string tag = Tag("S-", record->archive->path.c_str(), record->name.c_str());
  std::vector<uint8_t> previous;
  if (extent == 0 || extent > kMaxRepairBytes ||
      !FetchAndWrite(writer, file, record->dataPosition, static_cast<uint32_t>(extent),
                     &previous)) {
    RepairPrintf("Failed to make remote the section: file = %s, offset = %lld, length = %d\n",
                 name.c_str(), at, count);
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s - Failed to make remote the section: file = %s, offset = %lld, length = %d",
                 "RepairFile", name.c_str(), at, count);
    Failed(tag, offset, length, "make_remote_error");
    return false;
  }
  RepairPrintf("Successfully made remote the section: file = %s, offset = %lld, length = %d\n",
               name.c_str(), at, count);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (reread()) {
      RepairPrintf("Successfully re-read the bad section: file = %s, offset = %lld, length = %d\n",
                   name.c_str(), at, count);
      Repaired(tag, offset, length);
      return true;
    }
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s - Failed to re-read the bad section: file = %s, offset = %lld, length = %d",
                 "RepairFile", name.c_str(), at, count);
    RepairPrintf("Failed to re-read the bad section: file = %s, offset = %lld, length = %d\n",
                 name.c_str(), at, count);
  }
  // The fetched bytes did not read back either: the disk keeps what it had.
  writer.Write(record->dataPosition, previous);
  Failed(tag, offset, length, "read_error");
  return false;
}

// Reads the contents range through the record's stack into `buffer`.
bool ReadContents(FileRecord* record, void* buffer, int64_t offset, uint32_t length) {
  if (record->stack == nullptr) return false;
  System_Kavex::IORequest request;
  request.code = System_Kavex::kIORead;
  request.buffer = buffer;
  request.offset = offset;
  request.count = length;
  return System_Kavex::DispatchRecord(record, &request) && request.count == length;
}

// Whether a record reads only (its handler may be built again without losing written data).
bool ReadOnlyRecord(const FileRecord* record) {
  return (record->openFlags & (System_Kavex::kFileOpenWrite | System_Kavex::kFileOpenInPlace)) == 0;
}

// A header area's first bytes: the archive signature and a header size the format allows.
bool LooksLikeHeader(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 32 && Le32(bytes.data()) == F::kArchiveMagic &&
         Le32(bytes.data() + 4) >= 32;
}

bool ValidHeaderV3(const uint8_t* bytes) {
  return Le16(bytes + 12) > 1 && Le32(bytes + 4) >= F::kHeaderSizeV3 && HeaderMd5Matches(bytes);
}

bool HeaderV3Hook(IArchiveFile* file, uint8_t* buffer, int64_t position, uint32_t count) {
  return HandleKVXHeaderV3Error(file, buffer, position, count);
}

}  // namespace

void SetRepairSource(IRepairSource* source) {
  g_source.store(source);
}

IRepairSource* GetRepairSource() {
  return g_source.load();
}

void SetRepairReportHooks(CorruptionFoundHook found, RepairFailedHook failed,
                          RepairedHook repaired) {
  g_hooks.found.store(found);
  g_hooks.failed.store(failed);
  g_hooks.repaired.store(repaired);
}

bool MarkOffsetRemote(IArchiveFile* file, int64_t offset, uint32_t length,
                      std::vector<uint8_t>* previous) {
  RepairLogScope logScope;
  if (file == nullptr) return false;
  StorageWriter writer(file);
  const bool ok = writer.Writable() && FetchAndWrite(writer, file, offset, length, previous);
  const char* format =
      ok ? "Succeeded to mark data (file = %s, offset = %lld, length = %d) remote \n"
         : "Failed to mark data (file = %s, offset = %lld, length = %d) remote \n";
  RepairPrintf(format, file->Name(), static_cast<long long>(offset), static_cast<int>(length));
  if (!ok) {
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s -  Failed to mark data (file = %s, offset = %lld, length = %d) remote",
                 "MarkOffsetRemote", file->Name(), static_cast<long long>(offset),
                 static_cast<int>(length));
  }
  return ok;
}

bool RepairFile(FileRecord* record, void* buffer, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (!Usable(record) || buffer == nullptr) return false;
  return RepairSection(record, offset, length, [&] {
    // Tables the handler loaded from the damaged bytes are dropped with it.
    if (ReadOnlyRecord(record) && !System_Kavex::BuildIOHandler(record, record->openFlags)) {
      return false;
    }
    return ReadContents(record, buffer, offset, length);
  });
}

bool RepairChunk(IArchiveFile* file, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  const long long at = static_cast<long long>(offset);
  const int count = static_cast<int>(length);
  RepairPrintf("Detected bad section: file = %s, offset = %lld, length = %d\n", file->Name(), at,
               count);
  Found("Section_corrupted", offset, length);
  const std::string tag = Tag("S-", file->Name(), "");
  std::vector<uint8_t> previous;
  StorageWriter writer(file);
  if (writer.Writable() && FetchAndWrite(writer, file, offset, length, &previous)) {
    RepairPrintf("Repaired bad section: file = %s, offset = %lld, length = %d\n", file->Name(), at,
                 count);
    Repaired(tag, offset, length);
    return true;
  }
  RepairPrintf("Failed to repair bad section: file = %s, offset = %lld, length = %d\n",
               file->Name(), at, count);
  Failed(tag, offset, length, "make_remote_error");
  ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
               "%s - Failed to repair bad section: file = %s, offset = %lld, length = %d",
               "RepairChunk", file->Name(), at, count);
  return false;
}

bool HandleKVXHeaderV3Error(IArchiveFile* file, uint8_t* buffer, int64_t offset, uint32_t length) {
  if (file == nullptr || buffer == nullptr || RepairDisabled()) return false;
  RepairLogScope logScope;
  const long long at = static_cast<long long>(offset);
  const int count = static_cast<int>(length);
  RepairPrintf("Detected Kavex v3 header error: file = %s, offset = %lld, length = %d\n",
               file->Name(), at, count);
  if (length < F::kHeaderSizeV3) return false;
  StorageWriter writer(file);
  if (!writer.Writable()) {
    LogReadOnly(file);
    return false;
  }
  IRepairSource* source = g_source.load();
  for (int attempt = 0; attempt < kReadAttempts && source != nullptr; ++attempt) {
    // The header is checked before anything is written: a wrong answer changes nothing on disk.
    std::vector<uint8_t> good;
    const bool fetched =
        source->FetchRange(file->Name(), file->GetBaseOffset() + offset, length, &good) &&
        good.size() == length;
    if (fetched && ValidHeaderV3(good.data())) {
      if (!writer.Write(offset, good)) break;
      std::copy(good.begin(), good.end(), buffer);
      RepairPrintf(
          "Successfully re-read and verify the bad kvx header: file = %s, offset = %lld, "
          "length = %d\n",
          file->Name(), at, count);
      Repaired(Tag("S-", file->Name(), ""), offset, length);
      return true;
    }
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s - Failed to re-read and verify the bad kvx header: file = %s, offset = %lld, "
                 "length = %d",
                 "HandleKVXHeaderV3Error", file->Name(), at, count);
    RepairPrintf(
        "Failed to re-read and verify the bad kvx header: file = %s, offset = %lld, length = %d\n",
        file->Name(), at, count);
  }
  Failed(Tag("S-", file->Name(), ""), offset, length, "read_error");
  return false;
}

bool RepairHeaderArea(IArchiveFile* file, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (file == nullptr || RepairDisabled()) return false;
  RepairPrintf("Detected Kavex header error: file = %s, offset = %lld, length = %d\n", file->Name(),
               static_cast<long long>(offset), static_cast<int>(length));
  if (length < 32) return false;
  IRepairSource* source = g_source.load();
  std::vector<uint8_t> probe;
  if (source == nullptr ||
      !source->FetchRange(file->Name(), file->GetBaseOffset() + offset, length, &probe) ||
      probe.size() != length || !LooksLikeHeader(probe)) {
    Failed(Tag("S-", file->Name(), ""), offset, length, "make_remote_error");
    return false;
  }
  StorageWriter writer(file);
  if (!writer.Writable()) {
    LogReadOnly(file);
    return false;
  }
  return RepairChunk(file, offset, length);
}

void InstallRepairOnDemandHooks() {
  GetFileHooks().repairFile = &RepairFile;
  GetLibraryHooks().repairHeaderV3 = &HeaderV3Hook;
  GetLibraryHooks().repairHeaderArea = &RepairHeaderArea;
}

}  // namespace Quillmar::Kavex

namespace System_Kavex {

bool KvxRepairOnDemandErrorHandler::HandleInitSectorTableError(Quillmar::Kavex::FileRecord* record,
                                                               void* table, int64_t offset,
                                                               uint32_t length) {
  namespace K = Quillmar::Kavex;
  K::RepairLogScope logScope;
  Quillmar::Log::RepairPrintf(
      "Detected KVX sector table error: file = %s, offset = %lld, length = %d\n",
      K::DisplayName(record).c_str(), static_cast<long long>(offset), static_cast<int>(length));
  if (!K::Usable(record) || record->archive->createParams.rawChunkSize == 0 || !record->handler) {
    return false;
  }
  IOHandler* handler = record->handler.get();
  return K::RepairSection(record, offset, length,
                          [&] { return handler->RawRead(table, offset, length); });
}

}  // namespace System_Kavex
