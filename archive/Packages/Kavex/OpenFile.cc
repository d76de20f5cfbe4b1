// Opening and closing file handles: files inside archives (with their I/O stack and, in archives
// with raw-data MD5s, the verified stored-byte path), the user data, disk files and memory
// buffers.
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/IOStackFile.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/RawMD5.h"
#include "archive/Packages/Kavex/internal/SectorTable.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"

namespace Quillmar::Kavex {

namespace S = System_Kavex;
namespace F = Format;

// ---- Records and holders ----
int32_t FileRecord::Release(FileRecord* record) {
  if (record == nullptr) return 0;
  // fetch_sub returns the count from before the drop, hence the extra minus one: a count of 2
  // leaves 1 and the record lives on, a count of 1 leaves 0 and it is torn down. The
  // acquire-release order lets the thread that reaches zero see what other holders wrote before
  // they let go.
  const int32_t left = record->referenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    S::IORequest close;
    close.code = S::kIOClose;
    // The close request runs through the layers while the record still exists. Its result is not
    // looked at, so the record is freed even when a layer fails to close.
    S::DispatchRecord(record, &close);
    // Read out before the delete, because the archive is released after the record whose layers
    // use it. With holdsArchive unset the reference still belongs to whoever tried to open the
    // file.
    ArchiveRecord* archive = record->holdsArchive ? record->archive : nullptr;
    delete record;
    if (archive != nullptr) ReleaseArchive(archive);
  }
  return left;
}

FileRecordPtr::FileRecordPtr(FileRecord* record) : m_record(record) {
  if (m_record != nullptr) m_record->AddReference();
}

FileRecordPtr& FileRecordPtr::operator=(FileRecordPtr&& other) noexcept {
  // Without this test a self-move would release the record and then store the null that Release
  // left behind.
  if (this != &other) {
    Release();
    m_record = other.m_record;
    other.m_record = nullptr;
  }
  return *this;
}

int32_t FileRecordPtr::Release() {
  FileRecord* record = m_record;
  // Cleared before the reference is dropped, so a second Release on this holder returns 0 and does
  // not drop someone else's reference.
  m_record = nullptr;
  return record != nullptr ? FileRecord::Release(record) : 0;
}

bool FileHandle::IsCompressed() const {
  return record && (record->blockFlags & F::kBlockCompressed) != 0;
}

void SetFileInfo(FileRecord* record, const BlockRecord& block, uint32_t blockIndex,
                 const char* name) {
  record->block = block;
  // The position is kept signed because user data in front of the archive has a negative one.
  record->dataPosition = static_cast<int64_t>(block.dataPosition);
  record->storedSize = block.storedSize;
  record->fileSize = block.fileSize;
  record->blockFlags = block.flags;
  record->blockIndex = blockIndex;
  record->position = 0;
  // The request's name may be the record's own text.
  if (name == nullptr) {
    record->name.clear();
  } else if (name != record->name.c_str()) {
    record->name = name;
  }
}

namespace {

// A new handle cell on a record; the cell holds the record's first reference.
FileHandle* MakeHandle(FileRecord* record) {
  auto* handle = new FileHandle;
  // The temporary adds the reference and the move assignment passes it on without adding another,
  // so closing this one handle brings the count back to zero.
  handle->record = FileRecordPtr(record);
  return handle;
}

// Sends the open request; frees the record when it fails.
bool OpenRecord(FileRecord* record, S::IORequest* open) {
  open->code = S::kIOOpen;
  if (S::DispatchRecord(record, open)) return true;
  // Deleted directly, not through Release: no reference has been counted yet, and no close request
  // goes to a stack that refused the open.
  delete record;
  return false;
}

}  // namespace

// On success the record takes over the caller's reference to the archive. On failure that
// reference stays with the caller, who has to release it; KFileOpenFileEx and OpenUserDataFile
// both do so.
bool CreateFileRecord(const char* name, uint64_t archiveHandle, ArchiveRecord* archive,
                      const BlockRecord& block, uint32_t blockIndex, uint32_t openFlags,
                      uint32_t stackFlags, FileHandle** out) {
  *out = nullptr;
  InstallFileLayers();
  // Zero asks for a stack chosen from the block and the open flags. A caller's own flags are used
  // exactly as given, so none of the optional layers below are added to them.
  if (stackFlags == 0) {
    stackFlags = (openFlags & kFileOpenLocked) != 0 ? (S::kLayerArchiveFile | S::kLayerLock)
                                                    : S::kLayerArchiveFile;
    if (block.signatureMarker != 0 && ContentChecksEnabled() &&
        (openFlags & kFileOpenRawData) == 0) {
      stackFlags |= S::kLayerDigest;
    }
    if ((openFlags & kFileOpenRewriteInPlace) != 0 && (archive->checksumFlags & 5) != 0) {
      stackFlags |= S::kLayerDigest;
    }
    if ((block.flags & F::kBlockPatchMask) != 0) stackFlags |= S::kLayerPatch;
  }
  auto* record = new FileRecord;
  record->stack = S::IOStackManager::Get().GetStack(stackFlags);
  record->archive = archive;
  record->archiveHandle = archiveHandle;
  record->openFlags = openFlags;
  S::IORequest open;
  open.name = name;
  open.openFlags = openFlags;
  // Points at the caller's block, which in KFileOpenFileEx is a local variable, so the pointer
  // holds for the open request and not for later ones.
  open.blockEntry = &block;
  open.blockIndex = blockIndex;
  if (!OpenRecord(record, &open)) return false;
  FileHandle* handle = MakeHandle(record);
  const bool patch = (block.flags & F::kBlockPatchMask) != 0;
  bool ok = true;
  // Has to follow the open request: the verified path copies the position, sizes and flags from
  // the record and redirects its handler. Patch files keep the plain path.
  if (!patch && archive->header.rawChunkSize > 0 && record->handler) {
    ok = OpenMD5VerifiedPath(record, archive->header.rawChunkSize, openFlags, nullptr);
  }
  // Asked for (open flag 0x2000 on the file or its archive), a patch file checks its stored
  // header and switches to its delta layer now rather than on its first read.
  const bool checkPatch = (openFlags & kFileOpenCheckPatchMetadata) != 0 ||
                          (archive->openFlags & kFileOpenCheckPatchMetadata) != 0;
  if (ok && patch && checkPatch) {
    ok = ReadAndInitializeMetadata(record);
  }
  if (!ok) {
    // Closing the handle drops the one reference, which closes the layers and frees the record.
    // holdsArchive is not set yet, so the archive is left for the caller to release.
    KFileCloseFile(handle);
    return false;
  }
  // Set once nothing can fail any more; from here on the last Release of the record also releases
  // the archive.
  record->holdsArchive = true;
  *out = handle;
  return true;
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;
namespace S = System_Kavex;

namespace {

// A file stored in sectors holds its offset table (4 bytes per sector and one more) in its stored
// bytes; an entry whose sizes say otherwise is refused before anything is sized by them.
bool SectorTableFits(const K::ArchiveRecord* owner, const K::BlockRecord& block, uint32_t flags) {
  // The test for a size above zero also keeps the fileSize - 1 below from wrapping around.
  const bool sectored = (block.flags & F::kBlockCompressionMask) != 0 &&
                        (block.flags & F::kBlockSingleUnit) == 0 &&
                        (flags & K::kFileOpenRawData) == 0 && block.fileSize > 0;
  if (!sectored) return true;
  const uint64_t sectorSize = owner->header.SectorSize() != 0 ? owner->header.SectorSize() : 4096;
  // Rounds up without adding to the size first. With 4096-byte sectors a file of 10000 bytes gives
  // 9999 / 4096 + 1 = 3 sectors, so its table takes 4 * 4 = 16 bytes and the stored size must be
  // at least 16.
  const uint64_t sectors = (block.fileSize - 1) / sectorSize + 1;
  return sectors < 0x40000000ull && 4 * (sectors + 1) <= block.storedSize;
}

}  // namespace

// Returns 1 for a file opened inside an archive, 2 for one opened from a folder or the disk, and 0
// on failure, with the error set and the handle null.
uint32_t KFileOpenFileEx(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                         KFileHandle* out, uint32_t* blockIndex, int64_t expectedStoredSize) {
  *out = nullptr;
  if (name == nullptr) name = "";
  uint64_t found = 0;
  K::ArchiveRecord* owner = nullptr;
  char diskPath[1024] = {};
  uint32_t index = blockIndex != nullptr ? *blockIndex : 0xFFFFFFFF;
  const int result = K::GetFileBlockEntry(archive, name, md5, flags, &found, &owner, &index,
                                          diskPath, expectedStoredSize);
  // Handed back before the result is examined, so the caller gets the index the lookup left even
  // when the open fails later.
  if (blockIndex != nullptr) *blockIndex = index;
  uint32_t error = 0;
  uint32_t answer = 0;
  bool ownerTaken = false;
  if (result == K::kNotFound || result == K::kFoundDeleted) {
    error = K::KFILE_ERROR_FILE_NOT_FOUND;
  } else if (result == K::kFoundInFolder || result == K::kFoundOnDisk) {
    if (KFileOpenIOFileWithOffset(name, flags, diskPath, 0, out) && *out != nullptr) {
      answer = 2;
    } else {
      error = K::KFILE_ERROR_FILE_IO_ERROR;
    }
  } else {
    K::BlockRecord block;
    // The entry is checked before a record is built from it: it must exist, a block without
    // transform flags must have equal stored and file sizes, and a sector table must fit into the
    // stored bytes.
    if (owner == nullptr || !K::ReadFileAttributes(&block, owner, index) ||
        (block.flags & F::kBlockExists) == 0 ||
        ((block.flags & F::kBlockTransformMask) == 0 && block.storedSize != block.fileSize) ||
        !SectorTableFits(owner, block, flags)) {
      error = K::KFILE_ERROR_FILE_INVALID;
    } else if (K::CreateFileRecord(name, found != 0 ? found : archive, owner, block, index, flags,
                                   0, out)) {
      // The record now owns the reference the lookup gave out, so it must not be released below.
      ownerTaken = true;
      answer = 1;
    } else {
      error = K::KFILE_ERROR_FILE_IO_ERROR;
    }
  }
  // Every other outcome gives the reference back here. A failing release becomes the error only if
  // nothing went wrong earlier, so the first cause is the one reported.
  if (owner != nullptr && !ownerTaken && !K::ReleaseArchive(owner) && error == 0) {
    error = K::KFILE_ERROR_FILE_IO_ERROR;
  }
  if (error == 0) return answer;
  if (name[0] != 0) {
    K::ReportError(error, "KFileOpenFileEx - %s", name);
  } else {
    K::SetLibraryLastError(error);
  }
  // Matters when a disk file was opened but releasing the owner failed: the finished handle is
  // closed again. In the other failures the handle is null, which closing accepts.
  KFileCloseFile(*out);
  *out = nullptr;
  return 0;
}

bool KFileOpenFile(uint64_t archive, const char* name, uint32_t flags, KFileHandle* out) {
  return KFileOpenFileEx(archive, name, nullptr, flags, out, nullptr, -1) != 0;
}

bool KFileOpenFileByPath(const char* name, KFileHandle* out) {
  return KFileOpenFileEx(0, name, nullptr, KFileGetDefaultLookupFlags(), out, nullptr, -1) != 0;
}

bool KFileOpenFileByPathWithMD5(const char* name, const uint8_t* md5, KFileHandle* out) {
  return KFileOpenFileEx(0, name, md5, KFileGetDefaultLookupFlags(), out, nullptr, -1) != 0;
}

bool KFileReopenFile(KFileHandle file, KFileHandle* out) {
  *out = nullptr;
  if (file == nullptr || !file->record) return false;
  K::FileRecord* record = file->record.Get();
  // A copy, so the name does not depend on the old record during the new open. The file is looked
  // up again by name and gets a record of its own instead of sharing this one.
  const std::string name = record->name;
  uint64_t through = record->archiveHandle;
  // The handle the file was opened through comes first, then the one of the archive that holds it.
  // With neither, the lookup runs without an archive.
  if (through == 0 && record->archive != nullptr) through = record->archive->handle;
  if (through == 0) return KFileOpenFileEx(0, name.c_str(), nullptr, 9, out, nullptr, -1) != 0;
  return KFileOpenFileEx(through, name.c_str(), nullptr, K::kFileOpenClosedArchivesToo, out,
                         nullptr, -1) != 0;
}

uint32_t KFileFileExistsEx(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                           uint64_t* outArchive, uint32_t* blockIndex, int64_t expectedStoredSize) {
  const int result = K::GetFileBlockEntry(archive, name, md5, flags, outArchive, nullptr,
                                          blockIndex, nullptr, expectedStoredSize);
  // A deleted entry counts as absent; the other lookup results are passed on as their numeric
  // codes.
  return result == K::kFoundDeleted ? 0 : static_cast<uint32_t>(result);
}

bool KFileCloseFile(KFileHandle file) {
  if (file == nullptr) return true;
  // Frees the record too if this was its last reference. The function returns true regardless, so
  // a failure while closing the layers does not reach the caller.
  file->record.Release();
  delete file;
  return true;
}

// ---- User data ----
namespace {

bool OpenUserDataFile(K::ArchiveRecord* archive, KFileHandle* out) {
  *out = nullptr;
  // With raw chunks the stored size also counts the room of the MD5 table behind the data; the
  // file is the data alone, so its table is found right behind it.
  uint64_t dataSize = 0;
  if (archive->userDataPosition == 0 || archive->userDataSize == 0 ||
      !K::UserDataCoveredSize(archive->userDataSize, archive->header.rawChunkSize, &dataSize) ||
      dataSize == 0) {
    K::ReportError(K::KFILE_ERROR_FILE_IO_ERROR, "OpenUserDataFile - KFILE_ERROR_FILE_IO_ERROR");
    return false;
  }
  K::BlockRecord block;
  // Negative: the user data lies in front of the archive.
  block.dataPosition = archive->userDataPosition - archive->archiveOffset;
  block.storedSize = dataSize;
  block.fileSize = dataSize;
  // The file can be written exactly when its archive was opened writable.
  const uint32_t flags =
      (archive->openFlags & K::kOpenWritable) != 0 ? uint32_t{K::kFileOpenForWriting} : 0u;
  // The record keeps its own reference to the archive.
  if (K::GetArchivePtr(archive->handle, true) == nullptr) return false;
  // The block is made up here and has no table entry, hence kNoBlockIndex. The raw MD5 layer uses
  // that mark to decide where the table goes on close.
  if (!K::CreateFileRecord(F::kUserDataName, archive->handle, archive, block, K::kNoBlockIndex,
                           flags, S::kLayerArchiveFile | S::kLayerNoBaseOffset, out)) {
    K::ReleaseArchive(archive);
    K::ReportError(K::KFILE_ERROR_FILE_IO_ERROR, "OpenUserDataFile - KFILE_ERROR_FILE_IO_ERROR");
    return false;
  }
  return true;
}

}  // namespace

bool KFileOpenArchiveUserData(uint64_t archive, KFileHandle* out) {
  *out = nullptr;
  // Keeps the archive alive until this function returns; the opened file then relies on its own
  // reference.
  K::ArchivePtrLock held = K::ArchivePtrLock::Hold(archive);
  if (!held) return false;
  // Views and folders go through the lookup under the user data name, since the position and size
  // used further down are those of a single archive.
  if (held->IsView() || held->IsFolder()) {
    const uint32_t flags =
        (held->openFlags & K::kOpenWritable) != 0 ? uint32_t{K::kFileOpenForWriting} : 0u;
    return KFileOpenFileEx(archive, F::kUserDataName, nullptr, flags, out, nullptr, -1) != 0;
  }
  if (held->userDataSize == 0) {
    K::ReportError(K::KFILE_ERROR_FILE_NOT_FOUND,
                   "KFileOpenArchiveUserData - KFILE_ERROR_FILE_NOT_FOUND");
    return false;
  }
  return OpenUserDataFile(held.Get(), out);
}

// ---- Disk files and memory buffers ----
namespace {

bool OpenStandalone(uint32_t stackFlags, S::IORequest* open, KFileHandle* out) {
  *out = nullptr;
  K::InstallFileLayers();
  auto* record = new K::FileRecord;
  record->stack = S::IOStackManager::Get().GetStack(stackFlags);
  // A failed open has already deleted the record, so there is nothing to clean up here.
  if (!K::OpenRecord(record, open)) return false;
  *out = new K::FileHandle;
  (*out)->record = K::FileRecordPtr(record);
  return true;
}

}  // namespace

bool KFileOpenIOFile(const char* path, uint32_t mode, const char* key, uint32_t keyLength,
                     KFileHandle* out) {
  S::IORequest open;
  open.name = path;
  open.openFlags = mode;
  open.key = reinterpret_cast<const uint8_t*>(key);
  // A null key forces the length to zero, so no layer is told to read bytes that are not there.
  open.keyLength = key != nullptr ? keyLength : 0;
  return OpenStandalone((mode & 64) != 0 ? 0x71 : 0x31, &open, out);
}

bool KFileOpenIOFileWithOffset(const char* name, uint32_t flags, const char* diskPath, uint32_t,
                               KFileHandle* out) {
  S::IORequest open;
  open.name = name;
  // An empty path is passed as null. KFileOpenFileEx hands over its zero-filled buffer, which
  // stays empty if the lookup wrote no path.
  open.secondName = diskPath != nullptr && diskPath[0] != 0 ? diskPath : nullptr;
  open.openFlags = K::ArchiveFileOpenMode(flags);
  return OpenStandalone(K::IOFileStackFlags(flags), &open, out);
}

bool KFileOpenDirectFile(KFileHandle* out, KFileMemoryBuffer* buffer) {
  S::IORequest open;
  open.buffer = buffer;
  return OpenStandalone(S::kLayerMemoryFile, &open, out);
}
