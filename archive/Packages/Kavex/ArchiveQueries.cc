// Finding open archives and the queries on one. Each query holds a reference while it reads and
// answers 0, false or empty for an unknown handle.
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "core/System/String/String.h"

namespace K = Quillmar::Kavex;
using K::ArchivePtrLock;

// Passing 0 returns the first listed handle, and passing a result back returns the first one below
// it. With a list of 9, 7, 4 the calls yield 9, 7, 4 and then 0. The handle passed in need not be
// open any more, as only its value is compared.
uint64_t KFileGetArchiveList(uint64_t handle) {
  uint64_t handles[K::kHandleSlotCount];
  const uint32_t n = K::ListOpenArchives(handles, K::kHandleSlotCount);
  for (uint32_t i = 0; i < n && i < K::kHandleSlotCount; ++i) {
    if (handle == 0 || handles[i] < handle) return handles[i];
  }
  return 0;
}

// Compares path and base folder without regard to case, and the lowest matching slot wins. A null
// subFolder matches only archives whose base folder is empty. The hold ends on return, so the
// caller gets a plain handle, not a reference.
uint64_t KFileFindOpenArchive(const char* path, const char* subFolder) {
  if (subFolder == nullptr) subFolder = "";
  for (uint32_t index = 0; index < K::kHandleSlotCount; ++index) {
    const uint64_t handle = K::HandleInSlot(index);
    if (handle == 0) continue;
    ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
    // The archive may have been closed between reading the slot and taking the hold, hence the
    // test before its fields are read.
    if (archive && Quillmar::String::CompareNoCase(archive->path.c_str(), path) == 0 &&
        Quillmar::String::CompareNoCase(archive->baseFolder.c_str(), subFolder) == 0) {
      return handle;
    }
  }
  return 0;
}

uint64_t KFileFindOpenArchiveByPath(const char* path) {
  return KFileFindOpenArchive(path, nullptr);
}

// Returns true even for an unknown handle; the answer is in hasFile, which is false in that case.
bool KFileArchiveHasIOFile(uint64_t handle, bool* hasFile) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (hasFile != nullptr) *hasFile = archive && static_cast<bool>(archive->file);
  return true;
}

// Stored bytes can be taken over unchanged only if they are unencrypted, start at offset 0 and
// come from an archive with the same sector size as the target. Both archives need a file of their
// own, so folder archives fail.
bool KFileCanCopyStoredDataOf(uint64_t owner, uint32_t blockFlags, uint64_t target,
                              uint32_t copyFlags, int64_t offset) {
  if ((copyFlags & 0x100000) != 0 || offset != 0) return false;
  if ((blockFlags & K::Format::kBlockEncryptionMask) != 0) return false;
  ArchivePtrLock from = ArchivePtrLock::Hold(owner);
  ArchivePtrLock to = ArchivePtrLock::Hold(target);
  return from && to && from->file && to->file &&
         from->createParams.sectorSize == to->createParams.sectorSize;
}

bool KFileCompareArchiveRank(const char* nameA, const char* nameB) {
  const auto find = K::GetLibraryHooks().findInOpenArchives;
  const uint64_t a = find != nullptr ? find(nameA) : 0;
  if (a == 0) return false;
  // A null hook leaves a at 0 and has returned already, so find can be called here without another
  // test.
  const uint64_t b = find(nameB);
  if (b == 0) return true;
  ArchivePtrLock archiveA = ArchivePtrLock::Hold(a);
  ArchivePtrLock archiveB = ArchivePtrLock::Hold(b);
  // Either archive may have gone since the lookup. A missing A loses even when B is missing too.
  if (!archiveA) return false;
  if (!archiveB) return true;
  // Priority fills the upper 32 bits and the serial the lower, so the serial only breaks ties:
  // priority 1 with serial 5 outranks priority 0 with serial 900. At equal priority the higher
  // serial wins, and an archive does not outrank itself.
  const uint64_t rankA = (uint64_t{archiveA->priority} << 32) | archiveA->serial;
  const uint64_t rankB = (uint64_t{archiveB->priority} << 32) | archiveB->serial;
  return rankA > rankB;
}

// For an unknown handle the buffer receives an empty string and the result is false.
bool KFileGetArchiveName(uint64_t handle, char* buffer, size_t size) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  Quillmar::String::Copy(buffer, archive ? archive->path.c_str() : "", size);
  return static_cast<bool>(archive);
}

bool KFileGetArchiveNameSpec(uint64_t handle, char* buffer, size_t size) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (buffer == nullptr || size == 0) return static_cast<bool>(archive);
  buffer[0] = 0;
  if (!archive) return false;
  std::string inner = archive->IsView() || archive->IsFolder() ? archive->baseFolder : "";
  if (!inner.empty() && inner.back() == '\\') inner.pop_back();
  const std::string& name = archive->path;
  if (!name.empty() && !inner.empty()) {
    Quillmar::String::Format(buffer, size, "%s#%s", name.c_str(), inner.c_str());
  } else {
    Quillmar::String::Copy(buffer, !name.empty() ? name.c_str() : inner.c_str(), size);
  }
  return true;
}

bool KFileGetArchivePriority(uint64_t handle, uint32_t* priority) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (!archive) return false;
  if (priority != nullptr) *priority = archive->priority;
  return true;
}

bool KFileIsArchiveView(uint64_t handle, bool* isView) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (!archive) return false;
  if (isView != nullptr) *isView = archive->IsView();
  return true;
}

// Leaves out untouched on failure, which includes an archive without a file. On success out is
// written without a test, so it must not be null.
bool KFileGetArchiveIOUnit(uint64_t handle, K::ArchiveFileRef* out) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (!archive || !archive->file) return false;
  *out = archive->file;
  return true;
}

bool KFileFlushArchiveFile(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (!archive) return false;
  // Without a file there is nothing to flush, which counts as success.
  return archive->file ? archive->file->Flush() : true;
}

void KFileFlushArchive(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Acquire(handle);
  // Unknown handles and folder archives have no file to reopen.
  if (archive && archive->file) archive->file->Reopen();
}

// A result of 0 can mean either an unknown handle or a real version 0 archive.
uint32_t KFileGetArchiveFormatVersionWord(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  return archive ? archive->header.formatVersion : 0;
}

uint64_t KFileGetArchiveSize(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (!archive) return 0;
  // Below version 3 this is the 32-bit field of the header, which can differ from the
  // archiveSize64 that DeriveClassicFields computes from the table offsets.
  return archive->header.formatVersion < 3 ? archive->header.archiveSize32
                                           : archive->header.archiveSize64;
}

uint32_t KFileGetBlockCount(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  return archive ? archive->header.blockCount : 0;
}

bool KFileArchiveHasContent(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (!archive) return false;
  // A view counts as having content without a look at its header counts.
  if (archive->IsView()) return true;
  return archive->header.hashCount != 0 && archive->header.blockCount != 0;
}

bool KFileArchiveHasPatchBits(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  return archive && (archive->attributeFlags & K::Format::kAttributePatchBits) != 0;
}

uint64_t KFileGetArchiveUserWord(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  return archive ? archive->userWord : 0;
}

void KFileSetArchiveUserWord(uint64_t handle, uint64_t word) {
  ArchivePtrLock archive = ArchivePtrLock::Acquire(handle);
  if (archive) archive->userWord = word;
}

// Reads createParams, not header.rawChunkSize, which DeriveClassicFields sets to 0 for versions
// below 3.
uint32_t KFileGetArchiveRawChunkSetting(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  return archive ? archive->createParams.rawChunkSize : 0;
}

bool KFileIsArchiveFileComplete(uint64_t handle) {
  ArchivePtrLock archive = ArchivePtrLock::Hold(handle);
  if (!archive || !archive->file) return false;
  // The archive file's size seen from the archive base, as the archive size is.
  const int64_t size = archive->file->GetSize();
  // Must come before the casts below, which would turn a negative size into a huge one.
  if (size < 0) return false;
  const uint64_t archiveSize = archive->header.archiveSize64;
  if (static_cast<uint64_t>(size) == archiveSize) return true;
  if (static_cast<uint64_t>(size) < archiveSize) return false;
  // Here the file is longer than the archive. That is accepted for a writable archive; otherwise
  // the tail hook decides, and without a hook the file counts as incomplete.
  if ((archive->openFlags & K::kOpenWritable) != 0) return true;
  const auto tailComplete = K::GetLibraryHooks().isPartialTailComplete;
  return tailComplete != nullptr &&
         tailComplete(archive->file.Get(), static_cast<int64_t>(archiveSize));
}

// Each call replaces all three blocks and the text, so a null argument clears what an earlier call
// stored there.
bool KFileSetArchiveExtraData(uint64_t handle, const void* block1, uint32_t length1,
                              const void* block2, uint32_t length2, const void* block3,
                              uint32_t length3, const char* text) {
  ArchivePtrLock archive = ArchivePtrLock::Acquire(handle);
  if (!archive) return false;
  if (!archive->extraData) archive->extraData = std::make_unique<K::ArchiveExtraData>();
  const void* blocks[3] = {block1, block2, block3};
  const uint32_t lengths[3] = {length1, length2, length3};
  for (int i = 0; i < 3; ++i) {
    const auto* bytes = static_cast<const uint8_t*>(blocks[i]);
    // A null block becomes an empty range whatever its length says, which avoids pointer
    // arithmetic on null.
    archive->extraData->blocks[i].assign(bytes, bytes == nullptr ? bytes : bytes + lengths[i]);
  }
  archive->extraData->text = text != nullptr ? text : "";
  return true;
}
