// Creating archives: the creation settings, a new record with empty tables armed for writing,
// the user-data block and the archive header writer.
#include <cstring>
#include <memory>
#include <string>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveHeader.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/IOStackFile.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/LibraryState.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/File/File.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace F = Format;
namespace S = System_Kavex;

namespace {

constexpr uint32_t kFreshHashCount = 65536;
constexpr uint32_t kCreateMode = 0x407;  // read, write, create and truncate
// The thread's error detail tag of the file layers.
constexpr int32_t kFileDetailTag = 1;

uint16_t SectorShiftOf(uint32_t sectorSize) {
  uint32_t units = sectorSize / 512;
  uint16_t shift = 0;
  while (units >= 2) {
    units /= 2;
    ++shift;
  }
  return shift;
}

void EncodeHeader(const ArchiveHeader& h, uint8_t b[208]) {
  std::memset(b, 0, 208);
  PutLe32(b + 0, h.magic);
  PutLe32(b + 4, h.headerSize);
  PutLe32(b + 8, h.archiveSize32);
  PutLe16(b + 12, h.formatVersion);
  PutLe16(b + 14, h.sectorShift);
  PutLe32(b + 16, h.hashTableOffsetLow);
  PutLe32(b + 20, h.blockTableOffsetLow);
  PutLe32(b + 24, h.hashCount);
  PutLe32(b + 28, h.blockCount);
  PutLe64(b + 32, h.hiBlockTableOffset);
  PutLe16(b + 40, h.hashTableOffsetHigh);
  PutLe16(b + 42, h.blockTableOffsetHigh);
  PutLe64(b + 44, h.archiveSize64);
  PutLe64(b + 52, h.betTableOffset);
  PutLe64(b + 60, h.hetTableOffset);
  PutLe64(b + 68, h.hashTableSize);
  PutLe64(b + 76, h.blockTableSize);
  PutLe64(b + 84, h.hiBlockTableSize);
  PutLe64(b + 92, h.hetTableSize);
  PutLe64(b + 100, h.betTableSize);
  PutLe32(b + 108, h.rawChunkSize);
  std::memcpy(b + 112, h.blockTableMd5, 16);
  std::memcpy(b + 128, h.hashTableMd5, 16);
  std::memcpy(b + 144, h.hiBlockTableMd5, 16);
  std::memcpy(b + 160, h.betTableMd5, 16);
  std::memcpy(b + 176, h.hetTableMd5, 16);
  std::memcpy(b + 192, h.headerMd5, 16);
}

// The settings of an archive created without any.
KFileCreateParams DefaultSettings() {
  KFileCreateParams p;
  p.sectorSize = 4096;
  p.compressTables = 0;
  p.forceVersion3 = 0;
  p.rawChunkSize = 0;
  p.setFileSize = 1;
  p.minimumArchiveSize = 0;
  return p;
}

}  // namespace

bool WriteArchiveHeader(ArchiveRecord* archive) {
  if (!archive->file) return false;
  ArchiveHeader& h = archive->header;
  h.magic = F::kArchiveMagic;
  h.headerSize = HeaderSizeOf(h.formatVersion);
  h.archiveSize32 = static_cast<uint32_t>(h.archiveSize64);
  h.sectorShift = SectorShiftOf(archive->createParams.sectorSize);
  uint8_t bytes[208];
  EncodeHeader(h, bytes);
  if (h.formatVersion >= 2) {
    Quillmar::Util::MD5(h.headerMd5, bytes, F::kHeaderHashedBytes);
    std::memcpy(bytes + 192, h.headerMd5, 16);
  }
  uint32_t done = 0;
  return archive->file->WriteAt(bytes, 0, h.headerSize, &done) && done == h.headerSize;
}

bool WriteUserDataHeader(ArchiveRecord* archive, uint32_t userDataSize) {
  const uint32_t chunk = archive->createParams.rawChunkSize;
  if (userDataSize > 0 && chunk >= 1 && chunk <= 511) return false;
  const UserDataLayout layout = UserDataLayoutFor(userDataSize, chunk);
  const uint64_t size = layout.storedSize;
  const uint64_t position = layout.headerPosition;
  if (size > 0xFFFFFFFFull || position > 0xFFFFFFFFull) return false;
  // The MD5 table behind the user data must end in front of the archive header (with no room
  // counted for it, the slack up to the header may be too small).
  const uint64_t table = chunk > 0 ? 16 * ((uint64_t{userDataSize} + chunk - 1) / chunk) : 0;
  if (F::kUserDataHeaderSize + userDataSize + table > position) return false;
  uint8_t bytes[F::kUserDataHeaderSize];
  PutLe32(bytes, F::kUserDataMagic);
  PutLe32(bytes + 4, static_cast<uint32_t>(size));
  PutLe32(bytes + 8, static_cast<uint32_t>(position));
  const int64_t base = archive->file->GetBaseOffset();
  archive->file->SetBaseOffset(0);
  uint32_t done = 0;
  const bool ok = archive->file->WriteAt(bytes, 0, sizeof bytes, &done) && done == sizeof bytes;
  archive->file->SetBaseOffset(base);
  if (!ok) return false;
  archive->userDataSize = static_cast<uint32_t>(size);
  archive->userDataPosition = F::kUserDataHeaderSize;
  archive->archiveOffset = position;
  // Positions count from the archive base; the first data position follows the header as it
  // stands in the file.
  ArchiveWriteState& state = WriteStateOf(archive);
  state.endOfData = position + HeaderSizeOf(archive->header.formatVersion);
  return true;
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;
namespace S = System_Kavex;

void KFileInitCreateParams(K::KFileCreateParams* params) {
  *params = K::KFileCreateParams{};
  params->sectorSize = 16384;
  params->secondWord = 0;
  params->compressTables = 0;
  params->forceVersion3 = 0;
  params->rawChunkSize = 0;
  params->setFileSize = 1;
  params->minimumArchiveSize = 0;
}

void KFileInitCreateArchiveParams(KFileCreateArchiveParams* params) {
  const uint32_t mode = params->openMode;
  *params = KFileCreateArchiveParams{};
  params->openMode = mode;
  KFileInitCreateParams(&params->settings);
}

bool KFileCreateArchiveInternal(K::IArchiveFile* file, const char* path, uint32_t priority,
                                uint32_t userDataSize, uint64_t* handle,
                                const K::KFileCreateParams* settings) {
  if (handle == nullptr || file == nullptr) return false;
  *handle = 0;
  K::EnsureLibraryState();
  std::unique_ptr<K::ArchiveRecord> owned = K::CreateArchiveRecord(priority);
  if (!K::KFileAllocArchiveHandle(owned.get(), nullptr)) {
    K::SetThreadError(K::KFILE_ERROR_OUT_OF_HANDLES);
    K::ReportError(K::KFILE_ERROR_OUT_OF_HANDLES,
                   "KFileCreateArchive - Out of Archive Handles - %s", path != nullptr ? path : "");
    return false;
  }
  K::ArchiveRecord* archive = owned.release();  // the handle table owns it now
  K::ArchivePtrLock lock = K::ArchivePtrLock::Acquire(archive->handle);
  archive->openFlags = K::kOpenWritable;
  archive->path = std::string(path != nullptr ? path : "").substr(0, K::kArchivePathMax);
  archive->file = K::ArchiveFileRef(file);
  archive->file->SetBaseOffset(0);
  archive->createParams = settings != nullptr ? *settings : K::DefaultSettings();
  if (archive->createParams.sectorSize < 512) archive->createParams.sectorSize = 512;
  K::ArchiveHeader& h = archive->header;
  const bool version3 = archive->createParams.forceVersion3 != 0 ||
                        static_cast<int32_t>(archive->createParams.rawChunkSize) >= 1;
  h.formatVersion = version3 ? 3 : 1;
  h.headerSize = K::HeaderSizeOf(h.formatVersion);
  if (static_cast<int32_t>(archive->createParams.rawChunkSize) >= 1) {
    h.rawChunkSize = archive->createParams.rawChunkSize;
  } else {
    archive->createParams.rawChunkSize = 0;
  }
  archive->checksumFlags = 5;
  archive->compressionList = {2, 0};
  K::ArchiveWriteState& state = K::WriteStateOf(archive);
  bool ok = true;
  if (userDataSize > 0) {
    ok = K::WriteUserDataHeader(archive, userDataSize);
    if (ok) archive->file->SetBaseOffset(static_cast<int64_t>(archive->archiveOffset));
  } else {
    state.endOfData = h.headerSize;
  }
  const uint64_t first = state.endOfData;
  h.hashTableOffsetLow = h.blockTableOffsetLow = static_cast<uint32_t>(first);
  h.hashTableOffsetHigh = h.blockTableOffsetHigh = static_cast<uint16_t>(first >> 32);
  h.archiveSize64 = first;
  h.hiBlockTableOffset = 0;
  archive->endOfArchive = archive->archiveOffset + first;
  const uint32_t asked = archive->createParams.hashCount;
  const bool usable = asked >= 4 && asked <= K::kFreshHashCount && (asked & (asked - 1)) == 0;
  const uint32_t hashCount = usable ? asked : K::kFreshHashCount;
  K::ResetTables(archive, hashCount);
  archive->header.hashCount = hashCount;
  // The file was just created: a backup left by an earlier archive at this path is not ours.
  char backup[1100];
  Quillmar::File::MakeWriteCacheBackupPath(backup, sizeof backup, file->Name());
  if (ok && Quillmar::File::IsFile(backup)) Quillmar::File::Delete(backup);
  ok = ok && K::WriteArchiveHeader(archive);
  if (ok) K::WriteCacheBackup(archive);
  if (!ok) {
    lock.Release();
    K::ReleaseArchive(archive);
    return false;
  }
  archive->pendingWriter = K::WriteArchiveChanges;
  state.nameList = std::make_unique<K::NameList>();
  state.nameList->complete = true;
  state.nameListAcquisitions = 1;
  K::ComputeDataEnd(archive, h.headerSize);
  K::AddArchiveOpener(archive, false);
  *handle = archive->handle;
  return true;
}

bool KFileCreateArchive(const char* path, uint64_t* handle, KFileCreateArchiveParams* params) {
  if (handle == nullptr) return false;
  *handle = 0;
  if (path == nullptr || path[0] == 0) return false;
  KFileCreateArchiveParams defaults;
  if (params == nullptr) {
    KFileInitCreateArchiveParams(&defaults);
    params = &defaults;
  }
  const uint32_t mode = params->openMode | K::kCreateMode;
  K::ArchiveFileRef file;
  const bool created = K::OpenIOStackFile(path, S::kLayerCoreFile, mode, nullptr, 0, &file);
  params->status.words[2] = created ? 2 : 1;
  if (created && KFileCreateArchiveInternal(file.Get(), path, params->priority,
                                            params->userDataSize, handle, &params->settings)) {
    return true;
  }
  K::SetThreadError(3);
  K::ReportDetail(3, K::kFileDetailTag, "KFileCreateArchive - %s", path);
  return false;
}

bool KFileCreateArchiveEx(const char* path, uint32_t priority, uint32_t userDataSize,
                          uint64_t* handle, const K::KFileCreateParams* settings) {
  if (handle == nullptr) return false;
  *handle = 0;
  K::ArchiveFileRef file;
  const bool opened =
      path != nullptr && K::OpenIOStackFile(path, S::kLayerCoreFile, 0xC07, nullptr, 0, &file);
  if (opened &&
      KFileCreateArchiveInternal(file.Get(), path, priority, userDataSize, handle, settings)) {
    return true;
  }
  K::ReportError(K::KFILE_ERROR_INVALID_PARAMETERS,
                 "KFileCreateArchive - KFILE_ERROR_INVALID_PARAMETERS - %s",
                 path != nullptr ? path : "");
  if (opened) {
    file.Reset();
    Quillmar::File::Delete(path);
  }
  return false;
}

bool KFileCreateArchiveUserData(uint64_t handle, uint32_t size, KFileHandle* out) {
  *out = nullptr;
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  if (!archive) return false;
  if (archive->file && !archive->IsView()) {
    // The reserved size is the data the stored size covers, without the room of its MD5 table.
    uint64_t reserved = 0;
    if (K::UserDataCoveredSize(archive->userDataSize, archive->header.rawChunkSize, &reserved) &&
        reserved >= size) {
      return KFileOpenArchiveUserData(handle, out) && *out != nullptr;
    }
    K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER,
                   "KFileCreateArchiveUserData - KFILE_ERROR_INVALID_PARAMETER");
    return false;
  }
  const uint32_t flags = (archive->openFlags & K::kOpenWritable) != 0 ? 4u : 0u;
  return KFileCreateFile(handle, F::kUserDataName, size, flags, out);
}

bool KFileOpenIOFileEx(const char* path, uint32_t flags, KFileHandle* out) {
  *out = nullptr;
  if (path == nullptr) return false;
  K::InstallFileLayers();
  auto record = std::make_unique<K::FileRecord>();
  record->stack = S::IOStackManager::Get().GetStack(
      (flags & 0x20) != 0 ? (S::kLayerCoreFile | S::kLayerLock) : S::kLayerCoreFile);
  S::IORequest open;
  open.code = S::kIOOpen;
  open.name = path;
  open.openFlags = (flags & 1) != 0 ? 0x407 : 0xC07;
  if (!S::DispatchRecord(record.get(), &open)) return false;
  *out = new K::FileHandle;
  (*out)->record = K::FileRecordPtr(record.release());
  return true;
}

bool KFileSetChecksumFlags(uint64_t handle, uint32_t value) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  if (!archive) return false;
  archive->checksumFlags = value;
  return true;
}

bool KFileGetChecksumFlags(uint64_t handle, uint32_t* value) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  if (!archive) return false;
  *value = archive->checksumFlags;
  return true;
}

bool KFileSetArchiveCompression(uint64_t handle, uint32_t count, const uint8_t* pairs) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  if (!archive) return false;
  archive->compressionList.assign(pairs, pairs + (pairs != nullptr ? size_t{count} * 2 : 0));
  return true;
}
