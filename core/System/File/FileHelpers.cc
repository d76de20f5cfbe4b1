/*
 * Builds shared operations on top of the handle calls: whole-count transfers, whole-file loads,
 * lock and temporary files, and folder walks. The lock function hands its open handle to the
 * caller, while the loading and preallocation helpers close theirs before they return. The folder
 * functions pass their state through the entry's context pointer to a small callback, whose false
 * answer ends the listing. Results are mostly plain success flags, so the thread's error code is
 * set here only on a few paths.
 */
#include "core/System/File/FileHelpers.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/System/File/FileError.h"
#include "core/System/File/Paths.h"
#include "core/System/File/PosixPath.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "platform/KnownFolders.h"

namespace {

// Whether the locked handle is still the file at the path. A holder deletes its lock file when
// it lets go; an opener that got the old file just before that, and its lock just after, would
// hold a lock that a later opener of the new file at the path holds as well.
bool IsFileAtPath(const Quillmar::File::Handle* handle, const char* path) {
  if (handle->descriptor < 0) return true;  // not a plain file: nothing to compare
  struct stat opened {};
  struct stat named {};
  Quillmar::File::Posix::PosixPath posix(path);
  if (posix.Get() == nullptr || fstat(handle->descriptor, &opened) != 0 ||
      stat(posix.Get(), &named) != 0)
    return false;
  // Inode numbers are unique only within one device, so both must match. A file deleted and
  // recreated at the path while the old handle is open has a different inode, which gives false.
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

constexpr int kLockAttempts = 4;

}  // namespace

Quillmar::File::Handle* CreateLockFile(const char* path) {
  using namespace Quillmar::File;
  StackRef local;
  GetStackBelowStreaming(local);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // The previous value is put back straight after the open, before the result is looked at, so a
    // failed attempt also leaves the flag as it was found.
    const bool previous = Posix::SetLockOnOpen(true);
    Handle* handle = nullptr;
    const bool opened =
        OpenOnStack(local, path, kModeCreateTruncate | kModeWrite | kModeRead, nullptr, &handle);
    Posix::SetLockOnOpen(previous);
    // A failed open ends the loop at once, because a lock held elsewhere is not waited for. Only a
    // lock won on a replaced file is tried again, four attempts at most.
    if (!opened) break;
    if (IsFileAtPath(handle, path)) return handle;
    Close(handle);  // the file was deleted under us: lock the one at the path now
  }
  // The -1 keeps the system error number already in the thread's record, so the cause left by the
  // last failure is not overwritten.
  ReportError(kErrorLockCreate, -1, kDetailTagLockFile, "%s - Fail to create lock: %s",
              "CreateLockFile", path != nullptr ? path : "");
  return nullptr;
}

namespace Quillmar::File {

bool ReadExact(Handle* handle, void* buffer, uint32_t count) {
  // The count goes in as the request and comes back as the amount moved: asking for 100 bytes with
  // 60 left gives 60, hence false.
  uint32_t done = count;
  return Read(handle, buffer, &done) && done == count;
}

bool ReadAtExact(Handle* handle, void* buffer, int64_t offset, uint32_t count, uintptr_t progress) {
  uint32_t done = count;
  return ReadAt(handle, buffer, offset, &done, progress) && done == count;
}

bool WriteCount(Handle* handle, const void* buffer, uint32_t count) {
  return Write(handle, buffer, &count);
}

bool WriteAtCount(Handle* handle, const void* buffer, int64_t offset, uint32_t count,
                  uintptr_t progress) {
  return WriteAt(handle, buffer, offset, &count, progress);
}

bool SetFileSize(Handle* handle, int64_t size) {
  return SetEndOfFile(handle, size, 0);
}

bool WriteFormatted(Handle* handle, TextSource* source) {
  if (source == nullptr) return false;
  char text[1025];
  text[0] = '\0';
  const size_t formatted = source->Format(text, sizeof text);
  text[sizeof text - 1] = '\0';
  // The smaller of the two lengths is written, so a source that answers more than it stored cannot
  // send bytes past the terminator. An answer of 3000 with 1024 characters in the buffer writes
  // 1024.
  const size_t length = std::min(formatted, std::strlen(text));
  return WriteCount(handle, text, static_cast<uint32_t>(length));
}

bool LoadWholeFile(const char* path, char** out, uint64_t* outSize, uint32_t extraMode) {
  // Cleared before anything can fail, so the caller sees null after every false answer.
  if (out != nullptr) *out = nullptr;
  Handle* handle = nullptr;
  if (!Open(path, extraMode | kModeExistingOnly | kModeRead, &handle)) return false;
  const int64_t size = GetFileSize(handle)->size;
  char* block = nullptr;
  // The upper bound keeps the size within the 32-bit count that the read takes. A 10-byte file
  // gets an 11-byte block, with the terminator at index 10.
  bool ok = size > 0 && static_cast<uint64_t>(size) < UINT32_MAX;
  if (ok) {
    block = static_cast<char*>(QM_ALLOC(static_cast<size_t>(size) + 1, 0, "File::LoadWholeFile"));
    ok = block != nullptr && ReadAtExact(handle, block, 0, static_cast<uint32_t>(size), 0);
  }
  Close(handle);
  // The block is still null here when the size was refused or the allocation failed, and holds
  // partial data after a short read.
  if (!ok) {
    Quillmar::Memory::Free(block);
    return false;
  }
  block[size] = '\0';
  if (outSize != nullptr) *outSize = static_cast<uint64_t>(size);
  if (out != nullptr)
    *out = block;
  else
    Quillmar::Memory::Free(block);
  return true;
}

bool OpenWithPreallocation(const char* path, uint32_t mode, PreallocateInfo* record) {
  // Either bit selects the installed runner, which then needs a record. On the plain path the
  // record is optional.
  if ((mode & (kModePreallocateFast | kModePreallocateSlow)) != 0) {
    PreallocateRunner runner = GetPreallocateRunner();
    if (runner == nullptr || record == nullptr) {
      SetErrorCode(kErrorNotSupported);
      return false;
    }
    return runner(path, mode, record);
  }
  Handle* handle = nullptr;
  const bool ok = Open(path, mode, &handle);
  if (ok) Close(handle);
  if (record != nullptr)
    record->status = ok ? PreallocateInfo::kOpenedWithout : PreallocateInfo::kNotDone;
  return ok;
}

namespace {

// Ends the listing at the first entry, so a true result from the walk means that no entry was met.
bool StopAtOnce(const DirEntry*) {
  return false;
}

struct Collected {
  void* context;
  DirCallback callback;
  std::vector<std::string> folders;
  std::string folderPath;
};

bool CollectEntry(const DirEntry* entry) {
  auto* collected = static_cast<Collected*>(entry->context);
  // Copied because the folders are handed over after the listing has ended, when the entry's own
  // strings can no longer be relied on.
  if (collected->folderPath.empty()) collected->folderPath = entry->folder;
  if (entry->isFolder) {
    collected->folders.emplace_back(entry->name);
    return true;
  }
  // The entry is rebuilt with the caller's context, since the one received points to the
  // collecting record.
  const DirEntry file{entry->folder, entry->name, collected->context, 0};
  return collected->callback(&file);
}

bool RunCollected(const StackRef* stack, const char* path, void* context, DirCallback callback,
                  bool noFollow) {
  if (callback == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  Collected collected{context, callback, {}, {}};
  const bool listed = stack
                          ? ProcessDirFastOnStack(*stack, path, &collected, &CollectEntry, noFollow)
                          : ProcessDirFast(path, &collected, &CollectEntry, noFollow);
  // A false answer for a file also arrives here as a failed listing, so none of the collected
  // folders is handed over.
  if (!listed) return false;
  for (const std::string& name : collected.folders) {
    const DirEntry folder{collected.folderPath.c_str(), name.c_str(), context, 1};
    if (!callback(&folder)) return false;
  }
  return true;
}

bool ListEntry(const DirEntry* entry) {
  auto* walker = static_cast<DirectoryWalker*>(entry->context);
  char joined[1025];
  PathJoin(joined, sizeof joined, entry->folder, entry->name);
  (entry->isFolder ? walker->folders : walker->files).emplace_back(joined);
  return true;
}

}  // namespace

bool IsDirectoryEmpty(const char* path) {
  return ProcessDirFast(path, nullptr, &StopAtOnce, true);
}

bool ProcessDirCollected(const char* path, void* context, DirCallback callback, bool noFollow) {
  return RunCollected(nullptr, path, context, callback, noFollow);
}

bool ProcessDirCollectedOnStack(const StackRef& stack, const char* path, void* context,
                                DirCallback callback, bool noFollow) {
  return RunCollected(&stack, path, context, callback, noFollow);
}

bool ListDirectoryInto(DirectoryWalker* walker, const char* folder, bool* grew) {
  if (walker == nullptr) return false;
  const size_t before = walker->folders.size();
  const bool ok = ProcessDirFast(folder, walker, &ListEntry, true);
  // Going from 2 queued folders to 5 sets the flag, while going from 0 to 3 does not.
  if (grew != nullptr) *grew = before != 0 && walker->folders.size() > before;
  return ok;
}

std::string GetAbsolutePathText(const char* path) {
  char buffer[1024];
  if (!MakeAbsolutePath(path, buffer, sizeof buffer, false)) return std::string();
  MakePosixPath(buffer, buffer, sizeof buffer);
  return buffer;
}

bool GetTemporaryItemsFolder(char* buffer, size_t size) {
  std::string folder;
  if (buffer == nullptr || size < 1024 ||
      !Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                          &folder)) {
    return false;
  }
  Quillmar::String::Copy(buffer, folder.c_str(), size);
  return true;
}

void GetSharedDataFolder(char* buffer, size_t size) {
  std::string folder;
  if (buffer == nullptr || size < 1024 ||
      !Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kSharedData, &folder)) {
    return;
  }
  Quillmar::String::Copy(buffer, folder.c_str(), size);
}

bool MakeTempFile(const char* folder, const char* prefix, char* path) {
  if (path == nullptr) return false;
  std::string text = folder != nullptr ? folder : "";
  if (text.empty() || text.back() != '/') text += '/';
  text += prefix != nullptr ? prefix : "";
  text += "XXXXXXXX";
  Quillmar::String::Copy(path, text.c_str(), 1023);
  // The placeholder characters are replaced in the caller's buffer, so folder "/tmp" with prefix
  // "ab" gives "/tmp/ab" followed by eight characters chosen by the call.
  return mkstemp(path) >= 0;
}

}  // namespace Quillmar::File
