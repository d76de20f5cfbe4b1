// The plain layer's operations on open files: Open, Close, Read, Write, positions, sizes, file
// information and cache mode.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/PosixLayer.h"
#include "core/System/File/PosixPath.h"
#include "core/System/Memory/Memory.h"
#include "core/System/Using/ProgramVariant.h"

namespace Quillmar::File::Posix {

namespace {

std::atomic<bool> g_lockOnOpen{false};
std::atomic<PreallocateRunner> g_preallocateRunner{nullptr};

// The failure texts: the Vedev's carry the system error number, the Launcher's build says the
// same without it.
void ReportOpenFailed(int32_t code, int error, const char* path) {
  if (Using::IsLauncherVariant()) {
    ReportError(code, error, kDetailTagFileSystem, "Posix Open - %s", path);
  } else {
    ReportError(code, error, kDetailTagFileSystem, "Posix Open (%d) - %s", error, path);
  }
}

void ReportNotFound(int error, const char* path) {
  if (Using::IsLauncherVariant()) {
    ReportError(kErrorNotFound, error, kDetailTagFileSystem, "Posix Read - File not found - %s",
                path);
  } else {
    ReportError(kErrorNotFound, error, kDetailTagFileSystem,
                "Posix Read (%d) - File not found - %s", error, path);
  }
}

// `what` is "Posix Read" or "Posix Write"; `tail` "" or " - End of File".
void ReportTransferFailed(int32_t code, int error, const char* what, const char* tail,
                          const char* name) {
  if (Using::IsLauncherVariant()) {
    ReportError(code, error, kDetailTagFileSystem, "%s%s - %s", what, tail, name);
  } else {
    ReportError(code, error, kDetailTagFileSystem, "%s (%d)%s - %s", what, error, tail, name);
  }
}

// While this is true, the size fields in the handle's info belong to the streaming attachment, and
// FillFromStat leaves them as they are.
bool StreamingHoldsSize(const Handle* handle) {
  return handle->streamingAttachment != nullptr && handle->streamingAttachment->active != 0;
}

// Leaves infoValid to the callers, who set it once the fields are in. The kind is fixed to a plain
// file because OpenFile turns folders away before it gets here.
void FillFromStat(Handle* handle, const struct stat& status) {
  if (!StreamingHoldsSize(handle)) {
    handle->info.size = status.st_size;
    handle->info.size2 = status.st_size;
  }
  // st_mtime counts whole seconds, so fractions of a second are lost. The two time fields are kept
  // equal here and in SetFileInfo.
  handle->info.time = PosixSecondsToCore(status.st_mtime);
  handle->info.modificationTime = handle->info.time;
  handle->info.kind = kKindFile;
}

// One block holds the Handle and, right behind it, the name: a name of 5 characters takes
// sizeof(Handle) + 6 bytes. `length` leaves out the terminator, but the copy includes it, so
// name[length] must be the zero byte. Answers null when the allocation fails.
Handle* MakeHandle(const char* name, size_t length, uint32_t mode) {
  auto* block = static_cast<char*>(
      QM_ALLOC(sizeof(Handle) + length + 1, Quillmar::Memory::kZeroFill, "File::Handle"));
  if (block == nullptr) return nullptr;
  auto* handle = new (block) Handle();
  handle->mode = mode;
  handle->name = block + sizeof(Handle);
  std::memcpy(handle->name, name, length + 1);
  return handle;
}

// The handle was built by placement new, so its destructor is called by hand before the block is
// freed. The name lives in the same block and goes with it. The descriptor is not closed here;
// CloseFile does that first.
void FreeHandle(Handle* handle) {
  handle->~Handle();
  Quillmar::Memory::Free(handle);
}

}  // namespace

bool LockOnOpen() {
  return g_lockOnOpen.load(std::memory_order_relaxed);
}
// Answers the previous setting, so a caller can put it back afterwards.
bool SetLockOnOpen(bool on) {
  return g_lockOnOpen.exchange(on, std::memory_order_relaxed);
}

// Does not lock infoMutex itself: GetFileInfo calls it with the mutex already held, and a
// std::mutex must not be locked twice by one thread.
bool RefreshHandleInfo(Handle* handle) {
  struct stat status;
  if (fstat(handle->descriptor, &status) != 0) {
    handle->info.kind = kKindMissing;
    return false;
  }
  FillFromStat(handle, status);
  handle->infoValid = 1;
  return true;
}

bool OpenFile(const StackRef&, Request* request) {
  const uint32_t mode = request->mode;
  // Preallocation comes before the normal open. The runner gets the mode without the two
  // preallocate bits, so an open made with that mode does not enter this branch again.
  if ((mode & (kModePreallocateFast | kModePreallocateSlow)) != 0 && request->extra != nullptr) {
    PreallocateRunner runner = GetPreallocateRunner();
    if (runner == nullptr)
      SetErrorCode(kErrorNotSupported);
    else
      runner(request->path, mode & ~(kModePreallocateFast | kModePreallocateSlow), request->extra);
    // The outcome is read from the status in `extra`, not from a return value. A status other than
    // these two carries on into the normal open below.
    const int32_t status = request->extra->status;
    if (status == PreallocateInfo::kNotDone || status == PreallocateInfo::kCanceled) return false;
  }
  PosixPath path(request->path);
  if (path.Get() == nullptr) {
    ReportError(kErrorInvalid, -1, kDetailTagFileSystem, "Posix Open - Bad file mode - %s", "");
    return false;
  }
  const bool reads = (mode & (kModeRead | kModeRead2)) != 0;
  const bool writes = (mode & (kModeWrite | kModeWrite2)) != 0;
  if (!reads && !writes) {
    ReportError(kErrorInvalid, -1, kDetailTagFileSystem, "Posix Open - Bad file mode - %s",
                path.Get());
    return false;
  }
  // Reading and writing together need O_RDWR, since O_RDONLY and O_WRONLY cannot be combined as
  // bits. The test above guarantees that at least one of the two is set.
  int flags = reads && writes ? O_RDWR : (reads ? O_RDONLY : O_WRONLY);
  // Keeps the descriptor from leaking into a program started by exec.
  flags |= O_CLOEXEC;
  if (mode & kModeTruncate) flags |= O_TRUNC;
  // Creating is the default, for read access too; kModeExistingOnly turns it off.
  // kModeCreateTruncate below adds O_CREAT again whatever was decided here.
  if (!(mode & kModeExistingOnly)) flags |= O_CREAT;
  if (mode & kModeCreateNew) flags |= O_EXCL;
  if (mode & kModeCreateTruncate) flags |= O_CREAT | O_TRUNC;
  // Every write lands at the end as it is then, also when another process wrote there meanwhile.
  if (mode & kModeAppendOnly) flags |= O_APPEND;

  // The permissions matter just when the call creates the file, and the umask still cuts them:
  // with umask 022 a data file gets 0644, another file 0755.
  const int fd = open(path.Get(), flags, (mode & kModeDataFile) != 0 ? 0666 : 0777);
  if (fd < 0 && errno == EISDIR) {
    // A folder is "not found" as a file, whatever the access asked for.
    ReportNotFound(EISDIR, path.Get());
    return false;
  }
  if (fd < 0) {
    const int error = errno;
    ReportOpenFailed(kErrorOpenFailed, error, path.Get());
    return false;
  }
  // The lock is advisory, so it holds off others that use flock as well. LOCK_NB makes a file
  // locked elsewhere fail at once instead of waiting. The lock lasts until the open file is
  // closed, so nothing has to unlock it by hand.
  if (LockOnOpen() && (mode & kModeWrite) && !(mode & kModeRead2)) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ReportError(kErrorOpenFailed, errno, kDetailTagFileSystem, "Posix Open");
      close(fd);
      return false;
    }
  }
  // With kModeAppend this is a starting position that later seeks can change. With kModeAppendOnly
  // the system picks the end for each write anyway, and the seek makes the reported position agree
  // from the start.
  if (mode & (kModeAppend | kModeAppendOnly)) lseek(fd, 0, SEEK_END);
  struct stat status;
  const bool statted = fstat(fd, &status) == 0;
  // Linux lets a folder be opened for reading, so a successful open does not prove that this is a
  // file. Asking the descriptor rather than the path describes what was really opened, even if the
  // name has been changed since.
  if (!statted || S_ISDIR(status.st_mode)) {
    // Settled before reporting and closing, which may overwrite errno.
    const int error = statted ? EISDIR : errno;
    ReportNotFound(error, path.Get());
    close(fd);
    return false;
  }
  // Offset 0 with length 0 covers the whole file. It is a hint, so the result does not decide the
  // open.
  if (mode & kModeNoCache) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  // Removes the name while the descriptor stays usable; the data lives until the last descriptor
  // and link are gone.
  if (mode & kModeDeleteOnOpen) unlink(path.Get());

  Handle* handle = request->handle;
  // A handle that comes in with the request is reused with its own name and mode. Otherwise a new
  // one is made, and CloseFile frees it.
  if (handle == nullptr) {
    handle = MakeHandle(path.Get(), path.Length(), mode);
    if (handle == nullptr) {
      ReportOpenFailed(kErrorOpenFailed, ENOMEM, path.Get());
      close(fd);
      return false;
    }
  }
  handle->descriptor = fd;
  handle->infoValid = 0;
  handle->info.name = handle->name;
  // Reuses the status taken above, so a first GetFileInfo on a handle without kModeWrite2 needs no
  // second fstat.
  FillFromStat(handle, status);
  handle->infoValid = 1;
  request->handle = handle;
  return true;
}

bool CloseFile(const StackRef&, Request* request) {
  Handle* handle = request->handle;
  // Nothing to close counts as success. Since the handle is cleared below, a second close through
  // the same request ends here.
  if (handle == nullptr) return true;
  if (handle->descriptor >= 0) close(handle->descriptor);
  FreeHandle(handle);
  request->handle = nullptr;
  return true;
}

// Moves bytes between the request's buffer and the file until the count is done, the file ends
// (reads) or a call fails. Offset -1 works at the current position. Answers the count done and
// reports a failure or the end of the file as the plain layer does.
uint32_t TransferBytes(Request* request, bool writing, bool* failed) {
  Handle* handle = request->handle;
  auto* data = static_cast<char*>(request->buffer);
  // Read and Write go through the descriptor's own position and move it. ReadAt and WriteAt take
  // the offset from the request and leave that position alone.
  int64_t offset = (request->op == kOpRead || request->op == kOpWrite) ? -1 : request->value;
  const uint32_t wanted = request->count;
  const char* what = writing ? "Posix Write" : "Posix Read";
  uint32_t done = 0;
  *failed = false;
  if (writing && offset >= 0 && (handle->mode & kModeAppendOnly) != 0) {
    // The system would append such a write wherever it was meant to go.
    ReportError(kErrorInvalid, -1, kDetailTagFileSystem, "Posix Write - Append only - %s",
                handle->name);
    *failed = true;
    return 0;
  }
  // The system may move fewer bytes than asked. With 10 wanted at offset 100 and 6 moved, the next
  // round asks for 4 at data + 6 and offset 106.
  while (done < wanted) {
    const int fd = handle->descriptor;
    const size_t left = wanted - done;
    const ssize_t moved =
        writing
            ? (offset < 0 ? write(fd, data + done, left) : pwrite(fd, data + done, left, offset))
            : (offset < 0 ? read(fd, data + done, left) : pread(fd, data + done, left, offset));
    if (moved < 0) {
      // A signal interrupted the call before anything moved, so the same piece is tried again.
      if (errno == EINTR) continue;
      const int error = errno;
      // The code keeps the system error number readable: EIO, which is 5 on Linux, becomes
      // kErrorSystemBase + 5.
      ReportTransferFailed(kErrorSystemBase + error, error, what, "", handle->name);
      *failed = true;
      break;
    }
    if (moved == 0) {
      // Zero bytes means the end of the file for a read, which is reported but leaves `failed`
      // false. A write that takes nothing is a failure, and stopping here also prevents an endless
      // loop.
      if (writing) {
        ReportTransferFailed(kErrorWroteNothing, 0, "Posix Write", "", handle->name);
        *failed = true;
      } else {
        ReportTransferFailed(kErrorEndOfFile, 0, "Posix Read", " - End of File", handle->name);
      }
      break;
    }
    done += static_cast<uint32_t>(moved);
    if (offset >= 0) offset += moved;
  }
  return done;
}

// Read (76) and ReadAt (80): a short read at the end of the file succeeds.
bool ReadFile(const StackRef&, Request* request) {
  // An empty read succeeds before the handle is looked at, so it does so with a null handle too.
  if (request->count == 0) return true;
  if (request->handle == nullptr) {
    SetErrorCode(kErrorInvalid);
    request->count = 0;
    return false;
  }
  bool failed = false;
  // The count becomes what was really read, also after a failure, so the caller can tell how much
  // of the buffer is filled.
  request->count = TransferBytes(request, false, &failed);
  return !failed;
}

// Write (116) and WriteAt (120): true only when everything was written.
bool WriteFile(const StackRef&, Request* request) {
  if (request->count == 0) return true;
  if (request->handle == nullptr) {
    SetErrorCode(kErrorInvalid);
    request->count = 0;
    return false;
  }
  // Kept aside because the request's count is about to be overwritten with the count done. If 4096
  // bytes are wanted and the disk fills after 1000, the count ends as 1000 and the result is
  // false.
  const uint32_t wanted = request->count;
  bool failed = false;
  request->count = TransferBytes(request, true, &failed);
  // After the bytes are in: a refresh that ran while they were written may have missed them.
  Handle* handle = request->handle;
  {
    std::lock_guard<std::mutex> lock(handle->infoMutex);
    handle->infoValid = 0;
  }
  return !failed && request->count == wanted;
}

bool FlushFile(const StackRef&, Request* request) {
  if (request->handle == nullptr) return false;
  // fsync is the full flush to the device here.
  return fsync(request->handle->descriptor) == 0;
}

bool GetPosition(const StackRef&, Request* request) {
  // Seeking by 0 from the current position answers the position without moving it.
  const off_t at = request->handle ? lseek(request->handle->descriptor, 0, SEEK_CUR) : -1;
  if (at < 0) {
    SetErrorCodeAndSystem(kErrorInvalid, errno);
    return false;
  }
  request->value = at;
  return true;
}

bool SetPosition(const StackRef&, Request* request) {
  const int whence = request->origin == 0 ? SEEK_SET : (request->origin == 1 ? SEEK_CUR : SEEK_END);
  const off_t at =
      request->handle ? lseek(request->handle->descriptor, request->value, whence) : -1;
  if (at < 0) {
    // Without a handle no system call ran, so errno would say nothing about this request.
    const int error = request->handle ? errno : EBADF;
    SetErrorCodeAndSystem(error == ENOSPC ? kErrorDiskFull : kErrorInvalid, error);
    return false;
  }
  return true;
}

// Moves the position first, then makes the file end there. On a file of 100 bytes, value -20 with
// origin 2 gives 80: the file is cut to 80 bytes, and request->value comes back as 80. A position
// past the old end grows the file with zeros.
bool SetEndOfFile(const StackRef&, Request* request) {
  Handle* handle = request->handle;
  if (handle == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  // The qualified names pick the functions that take a handle; unqualified ones would find this
  // layer's slots of the same name.
  if (!Quillmar::File::SetPosition(handle, request->value, request->origin)) return false;
  int64_t at = 0;
  if (!Quillmar::File::GetPosition(handle, &at)) return false;
  request->value = at;
  const bool cut = ftruncate(handle->descriptor, at) == 0;
  // Read at once, before the locking below can disturb errno. The cached info is dropped whether
  // or not the cut worked.
  const int error = errno;
  {
    std::lock_guard<std::mutex> lock(handle->infoMutex);
    handle->infoValid = 0;
  }
  if (!cut) {
    SetErrorCodeAndSystem(error == ENOSPC ? kErrorDiskFull : kErrorInvalid, error);
    return false;
  }
  return true;
}

bool SetCacheMode(const StackRef&, Request* request) {
  Handle* handle = request->handle;
  if (handle == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  // The advice does not drop pages still waiting to be written, so they are flushed first.
  Quillmar::File::Flush(handle);
  // Linux has no per-descriptor cache switch: dropping the cached pages is the nearest we get.
  const int advice = (request->mode & kCacheModeNoCache) ? POSIX_FADV_DONTNEED : POSIX_FADV_NORMAL;
  // posix_fadvise answers the error number itself and does not set errno.
  return posix_fadvise(handle->descriptor, 0, 0, advice) == 0;
}

bool GetFileInfo(const StackRef&, Request* request) {
  // A path takes precedence over a handle. The answer goes into the caller's info, or into the
  // request's inline one if there is none, and a folder is a valid result here.
  if (request->path != nullptr) {
    PosixPath path(request->path);
    FileInfo* info = request->info != nullptr ? request->info : &request->inlineInfo;
    struct stat status;
    if (stat(path.Get(), &status) != 0) {
      info->kind = kKindMissing;
      SetErrorCodeAndSystem(kErrorInvalid, errno);
      return false;
    }
    const bool folder = S_ISDIR(status.st_mode);
    info->name = nullptr;
    info->size = status.st_size;
    info->size2 = status.st_size;
    info->time = PosixSecondsToCore(status.st_mtime);
    info->modificationTime = info->time;
    info->regularFlag = S_ISREG(status.st_mode) ? 1 : 0;
    info->attributes = folder ? kAttributeFolder : kAttributePlainFile;
    info->kind = folder ? kKindFolder : kKindFile;
    return true;
  }
  Handle* handle = request->handle;
  if (handle == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  // Held over both the check and the refresh, so that a write or cut on another thread cannot
  // clear infoValid between them.
  std::lock_guard<std::mutex> lock(handle->infoMutex);
  // Handles with kModeWrite2 are asked anew on each call. Others rely on the cached info until
  // WriteFile or SetEndOfFile marks it stale.
  if (!handle->infoValid || (handle->mode & kModeWrite2)) RefreshHandleInfo(handle);
  // This points into the handle and is no copy, so it must not be used after CloseFile.
  request->info = &handle->info;
  if (handle->info.name == nullptr) handle->info.name = handle->name;
  return handle->infoValid != 0;
}

// Each field that has been set takes its bit out of fieldMask. The result is true once no bit is
// left, so a bit not handled here makes the call answer false.
bool SetFileInfo(const StackRef&, Request* request) {
  FileInfo* info = request->info != nullptr ? request->info : &request->inlineInfo;
  if (request->fieldMask & kFieldModificationTime) {
    Handle* handle = request->handle;
    // Turns nanoseconds into whole Unix seconds: 0 becomes 946684800 and 1500000000 becomes
    // 946684801, the half second being dropped. The result is then clamped to the signed 32-bit
    // range.
    int64_t seconds = (info->modificationTime + 946684800000000000LL) / 1000000000LL;
    if (seconds < INT32_MIN) seconds = INT32_MIN;
    if (seconds > INT32_MAX) seconds = INT32_MAX;
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    struct timeval times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    if (handle == nullptr || futimes(handle->descriptor, times) != 0) {
      SetErrorCodeAndSystem(kErrorInvalid, handle ? errno : EBADF);
      return false;
    }
    std::lock_guard<std::mutex> lock(handle->infoMutex);
    // Built from the clamped whole seconds, not from the caller's value, so the cache matches what
    // a later fstat would give.
    handle->info.modificationTime = PosixSecondsToCore(seconds);
    handle->info.time = handle->info.modificationTime;
    request->fieldMask &= ~kFieldModificationTime;
  }
  if (request->fieldMask & kFieldAttributes) {
    // Attributes are set through the request's path, not through the handle. If the path cannot be
    // examined, the bit stays set and the call answers false.
    PosixPath path(request->path);
    struct stat status;
    if (path.Get() != nullptr && stat(path.Get(), &status) == 0) {
      // The mask drops the file type bits. Read-only takes the write bit from everyone, 0664
      // becoming 0444; lifting it gives write back to the owner alone, 0444 becoming 0644.
      mode_t permissions = status.st_mode & 07777;
      permissions =
          (info->attributes & kAttributeReadOnly) ? (permissions & ~0222) : (permissions | 0200);
      if (chmod(path.Get(), permissions) != 0) {
        SetErrorCodeAndSystem(kErrorInvalid, errno);
        return false;
      }
      request->fieldMask &= ~kFieldAttributes;
    }
  }
  return request->fieldMask == 0;
}

}  // namespace Quillmar::File::Posix

namespace Quillmar::File {

void SetPreallocateRunner(PreallocateRunner runner) {
  // Release here pairs with acquire in GetPreallocateRunner: a thread that sees the runner also
  // sees what was written before it was set.
  Posix::g_preallocateRunner.store(runner, std::memory_order_release);
}

PreallocateRunner GetPreallocateRunner() {
  return Posix::g_preallocateRunner.load(std::memory_order_acquire);
}

namespace {

// The copy through a buffer, for where the system cannot copy between the two files.
bool CopyThroughBuffer(int from, int64_t fromOffset, int to, int64_t toOffset, uint64_t length) {
  constexpr size_t kSlice = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kSlice]);
  while (length > 0) {
    // pread and pwrite take explicit offsets, so neither descriptor's position moves.
    const ssize_t got = pread(from, buffer.get(), std::min<uint64_t>(kSlice, length), fromOffset);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that the source ended before `length` bytes were copied, which counts as a
    // failure.
    if (got <= 0) return false;
    // A write may take just part of the slice, so this repeats from the first unwritten byte until
    // the whole slice is out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = pwrite(to, buffer.get() + done, static_cast<size_t>(got - done),
                                 toOffset + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    fromOffset += got;
    toOffset += got;
    length -= static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

// Lets the kernel copy between the files and leaves both positions alone. A length of 0 succeeds.
// After a false answer, part of the range may already have been copied.
bool CopyRange(Handle* from, int64_t fromOffset, Handle* to, int64_t toOffset, uint64_t length) {
  if (from == nullptr || to == nullptr || from->descriptor < 0 || to->descriptor < 0 ||
      fromOffset < 0 || toOffset < 0) {
    return false;
  }
  while (length > 0) {
    // The call advances the offsets it is given, so it gets copies, and the real ones move on
    // below by the count copied.
    loff_t in = fromOffset;
    loff_t out = toOffset;
    // At most 1 GiB is asked for per call; a copy of 2.5 GiB takes at least three rounds.
    const ssize_t copied = copy_file_range(from->descriptor, &in, to->descriptor, &out,
                                           std::min<uint64_t>(length, 1u << 30), 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EINVAL || errno == EPERM)) {
      // The offsets and length have already moved past what was copied, so the buffer copy takes
      // just the rest.
      return CopyThroughBuffer(from->descriptor, fromOffset, to->descriptor, toOffset, length);
    }
    if (copied <= 0) return false;
    fromOffset += copied;
    toOffset += copied;
    length -= static_cast<uint64_t>(copied);
  }
  return true;
}

bool IsOnVolumeOf(Handle* handle, const char* path) {
  struct stat file;
  if (handle == nullptr || handle->descriptor < 0 || path == nullptr ||
      fstat(handle->descriptor, &file) != 0) {
    return false;
  }
  std::string at = Posix::PosixPath(path).Get();
  struct stat volume;
  // The path need not exist yet, so this climbs to the nearest parent that does: /data/new/a.bin,
  // then /data/new, then /data. It gives up at the root, or when a relative path has no slash
  // left.
  while (stat(at.c_str(), &volume) != 0) {
    const size_t slash = at.find_last_of('/');
    if (slash == std::string::npos || at == "/") return false;
    // A slash at index 0 means that the parent is the root; substr would give an empty string
    // there.
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return volume.st_dev == file.st_dev;
}

// Starts writing the range's dirty pages without waiting for them to finish, so success does not
// make the data durable as FlushFile does. A length of 0 is refused because sync_file_range would
// take it as "to the end of the file".
bool StartWriteback(Handle* handle, int64_t offset, int64_t length) {
  if (handle == nullptr || handle->descriptor < 0 || offset < 0 || length <= 0) return false;
  return sync_file_range(handle->descriptor, offset, length, SYNC_FILE_RANGE_WRITE) == 0;
}

}  // namespace Quillmar::File
