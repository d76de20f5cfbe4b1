/*
 * Brings a file to its target size ahead of its data, by one reservation call or by writing zeros.
 * RunPreallocation works from a path and, through OpenAndRun, opens the file anew for each way it
 * tries; Preallocate works on a handle that is already open and takes the ways from its mode. Both
 * try the fast way first and fall back to the slow one if the bits allow it. The outcome travels
 * in the record's status and in the thread's error code, which FailedForLackOfRoom reads.
 */
#include "archive/Packages/Storage/Preallocate.h"

#include <cerrno>

#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/Memory/Memory.h"
#include "platform/ProcessIdentity.h"
#include "platform/SpaceReservation.h"

namespace Quillmar::File {

namespace {

constexpr uint32_t kMinChunk = 1000000;
constexpr uint32_t kMaxChunk = 100000000;
constexpr uint32_t kPreallocateBits = kModePreallocateFast | kModePreallocateSlow;

const char* NameOf(const Handle* handle) {
  return handle != nullptr && handle->name != nullptr ? handle->name : "";
}

int64_t CurrentSize(Handle* handle) {
  FileInfo info;
  return GetFileInfo(handle, &info) ? info.size : -1;
}

using Way = bool (*)(Handle*, PreallocateInfo*);

bool OpenAndRun(const char* path, uint32_t mode, PreallocateInfo* record, Way way,
                bool reportOpen) {
  if (record == nullptr || !CreateParentDirectories(path)) return false;
  Handle* handle = nullptr;
  // The preallocation bits come off first: Open acts on them by calling the installed runner,
  // which would lead back here.
  if (!Open(path, mode & ~kPreallocateBits, &handle)) {
    if (reportOpen)
      ReportError(kErrorOpenFailed, -1, kDetailTagFileSystem, "PreallocateFast/Posix - open - %s",
                  path);
    return false;
  }
  const bool ok = way(handle, record);
  Close(handle);
  return ok;
}

}  // namespace

namespace Posix {

bool PreallocateFast(Handle* handle, PreallocateInfo* record) {
  if (handle == nullptr || record == nullptr) return false;
  // Unlike the failures below, this refusal reports no error; it simply lets the caller go on to
  // the slow way.
  if (Platform::GetProcessIdentity().EffectiveUserId() != 0) return false;
  const int error = Platform::ReserveFileSpace(handle->descriptor, record->targetSize);
  if (error != 0) {
    ReportError(kErrorSystemBase + error, error, kDetailTagFileSystem,
                "PreallocateFast/Posix - preallocate - %s", NameOf(handle));
    return false;
  }
  if (!SetFileSize(handle, static_cast<int64_t>(record->targetSize))) {
    ReportError(kErrorSystemBase, -1, kDetailTagFileSystem, "PreallocateFast/Posix - truncate - %s",
                NameOf(handle));
    return false;
  }
  record->status = PreallocateInfo::kReservedFast;
  return true;
}

}  // namespace Posix

bool PreallocateSlow(Handle* handle, PreallocateInfo* record) {
  if (handle == nullptr || record == nullptr) return false;
  uint32_t chunk = record->chunkSize;
  // The clamp also covers a chunk size of 0, which becomes 1,000,000 and so cannot stall the loop
  // below.
  if (chunk > kMaxChunk) chunk = kMaxChunk;
  if (chunk < kMinChunk) chunk = kMinChunk;
  void* zeros = QM_ALLOC(chunk, Quillmar::Memory::kZeroFill, "PreallocateSlow");
  if (zeros == nullptr) {
    ReportError(kErrorNotSupported, -1, kDetailTagFileSystem, "PreallocateSlow - memory - %s",
                NameOf(handle));
    return false;
  }
  bool ok = true;
  int64_t size = CurrentSize(handle);
  // The -1 of a failed query must be caught before the casts to unsigned, where it would look like
  // a huge file to be cut.
  if (size < 0) ok = false;
  if (ok && static_cast<uint64_t>(size) > record->targetSize) {
    ok = SetFileSize(handle, static_cast<int64_t>(record->targetSize));
    size = static_cast<int64_t>(record->targetSize);
  }
  // The target is read anew on each pass, since the callback may move it. From an empty file, a
  // target of 2,500,000 with chunks of 1,000,000 takes writes of 1,000,000, 1,000,000 and 500,000
  // bytes.
  while (ok && static_cast<uint64_t>(size) < record->targetSize) {
    const uint64_t remaining = record->targetSize - static_cast<uint64_t>(size);
    uint32_t count = remaining < chunk ? static_cast<uint32_t>(remaining) : chunk;
    // WriteAt gets count by pointer, and size then advances by what it holds, so a short write is
    // continued from where it ended. A count of 0 has to stop the loop, which would otherwise
    // repeat the same write.
    if (!WriteAt(handle, zeros, size, &count, 0) || count == 0) {
      ReportError(FailedForLackOfRoom() ? kErrorDiskFull : kErrorNotSupported, -1,
                  kDetailTagFileSystem, "PreallocateSlow - filewrite - %s", NameOf(handle));
      ok = false;
      break;
    }
    size += count;
    if (record->callback != nullptr &&
        !record->callback(static_cast<uint64_t>(size), record->context)) {
      // The cancelled status stays in place because the success status is set only while ok holds;
      // the zeros already written are left in the file.
      record->status = PreallocateInfo::kCanceled;
      ReportError(kErrorNotSupported, -1, kDetailTagFileSystem, "PreallocateSlow - canceled - %s",
                  NameOf(handle));
      ok = false;
    }
  }
  // A callback may have moved the target below what is written.
  if (ok && static_cast<uint64_t>(size) > record->targetSize)
    ok = SetFileSize(handle, static_cast<int64_t>(record->targetSize));
  if (ok) record->status = PreallocateInfo::kFilledWithZeros;
  Quillmar::Memory::Free(zeros);
  return ok;
}

bool FailedForLackOfRoom() {
  const int32_t code = LastErrorCode();
  return code == kErrorDiskFull || code == kErrorSystemBase + ENOSPC ||
         code == kErrorSystemBase + EFBIG || code == kErrorSystemBase + EDQUOT;
}

bool Preallocate(Handle* handle, PreallocateInfo* record) {
  if (handle == nullptr || record == nullptr) return false;
  if ((handle->mode & kModePreallocateFast) != 0 && Posix::PreallocateFast(handle, record))
    return true;
  if ((handle->mode & kModePreallocateSlow) != 0) return PreallocateSlow(handle, record);
  return false;
}

bool PreallocateSlowOpen(const char* path, uint32_t mode, PreallocateInfo* record) {
  return OpenAndRun(path, mode, record, &PreallocateSlow, false);
}

bool PreallocateFastOpen(const char* path, uint32_t mode, PreallocateInfo* record) {
  return OpenAndRun(path, mode, record, &Posix::PreallocateFast, true);
}

}  // namespace Quillmar::File

namespace Quillmar::Storage {

bool RunPreallocation(const char* path, uint32_t mode, File::PreallocateInfo* record) {
  if (record == nullptr) return false;
  uint32_t ways = mode & (File::kModePreallocateFast | File::kModePreallocateSlow);
  if (ways == 0) ways = File::kModePreallocateFast | File::kModePreallocateSlow;
  if ((ways & File::kModePreallocateFast) != 0 && File::PreallocateFastOpen(path, mode, record))
    return true;
  if ((ways & File::kModePreallocateSlow) != 0)
    return File::PreallocateSlowOpen(path, mode, record);
  return false;
}

void InstallPreallocator() {
  File::SetPreallocateRunner(&RunPreallocation);
}

}  // namespace Quillmar::Storage
