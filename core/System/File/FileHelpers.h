// Helpers built on the file interface that several subsystems share: the exclusive lock file,
// whole-count reads and writes, whole-file loading, collecting folder walks, absolute paths as
// text, the system's special folders, temporary files and the throttling layer.
//
// None keeps state of its own besides the process-wide lock-on-open flag and the throttle's
// settings (both plain process-wide values without a lock). Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "core/System/File/File.h"

// Opens the path (mode 0x403, below the streaming layer) holding an exclusive advisory lock,
// without waiting. Null when the open fails or another holder has the lock: file error code 3
// and the detail "CreateLockFile - Fail to create lock: <path>" (code 3, tag 2). The lock lasts
// until the handle is closed.
Quillmar::File::Handle* CreateLockFile(const char* path);

namespace Quillmar::File {

// Read / ReadAt, true only when the whole count came.
bool ReadExact(Handle* handle, void* buffer, uint32_t count);
bool ReadAtExact(Handle* handle, void* buffer, int64_t offset, uint32_t count, uintptr_t progress);
// Write / WriteAt with the count by value; the answer is the write's (a short write is not
// told apart).
bool WriteCount(Handle* handle, const void* buffer, uint32_t count);
bool WriteAtCount(Handle* handle, const void* buffer, int64_t offset, uint32_t count,
                  uintptr_t progress);
// SetEndOfFile with origin 0.
bool SetFileSize(Handle* handle, int64_t size);

// A source of formatted text for WriteFormatted.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Writes at most size - 1 characters and a terminator into buffer; answers the length.
  virtual size_t Format(char* buffer, size_t size) = 0;
};
// Asks the source for at most 1024 characters and writes them at the current position.
bool WriteFormatted(Handle* handle, TextSource* source);

// Reads a whole file (Open with extraMode | 0x1001) into a new block of the core allocator of
// size + 1 bytes, the last one 0; the caller frees it with Quillmar::Memory::Free. False (and no
// block) for a missing or empty file or a short read; no error code of its own.
bool LoadWholeFile(const char* path, char** out, uint64_t* outSize, uint32_t extraMode);

// With mode bits 0x2000 / 0x4000: the installed preallocation of the path. Otherwise Open and
// Close at once, then the record's status is 2 on success, 1 on failure.
bool OpenWithPreallocation(const char* path, uint32_t mode, PreallocateInfo* record);

// True only when the folder could be listed and holds no entry.
bool IsDirectoryEmpty(const char* path);
// One listing: files go to the callback at once, folders are collected and handed over after
// the listing is closed (in listing order), so the callback may descend without two listings
// being open at once. The first false answer ends the walk with false.
bool ProcessDirCollected(const char* path, void* context, DirCallback callback, bool noFollow);
bool ProcessDirCollectedOnStack(const StackRef& stack, const char* path, void* context,
                                DirCallback callback, bool noFollow);

// The record of an on-disk walk: folders still to list and files found.
struct DirectoryWalker {
  std::deque<std::string> folders;
  std::deque<std::string> files;
};
// Appends the full path of each entry of the folder to the walker's queues (links not
// followed). *grew is set when the folder queue was not empty before and grew.
bool ListDirectoryInto(DirectoryWalker* walker, const char* folder, bool* grew);

// MakeAbsolutePath into 1024 bytes without resolving links, '\' turned to '/'; "" on failure.
std::string GetAbsolutePathText(const char* path);

// The folder for temporary items that is emptied at restart, created when missing. The buffer
// must hold at least 1024 bytes, else the answer is false and nothing is written.
bool GetTemporaryItemsFolder(char* buffer, size_t size);
// The user's shared data folder, created when missing; nothing is written to a buffer below
// 1024 bytes.
void GetSharedDataFolder(char* buffer, size_t size);
// Creates a unique file "<folder>/<prefix>XXXXXXXX" (mkstemp) and leaves its path in the
// 1023-byte buffer; the descriptor stays open. True when the file was created.
bool MakeTempFile(const char* folder, const char* prefix, char* path);

// ---- Throttling layer ----
// Forwards every operation; after each Read and ReadAt it waits so that reads keep to the rate.
// Nothing pushes it by default.
extern const OperationTable FileStack_Throttle;

struct ThrottleSettings {
  uint32_t delayMilliseconds = 0;  // fixed wait per operation
  int64_t bytesPerSecond = 56888;
  int64_t budgetNanoseconds = 0;
};
ThrottleSettings& GetThrottleSettings();

}  // namespace Quillmar::File

namespace Quillmar::Util {
// Waits so that `count` bytes read in `elapsedNanoseconds` keep to the throttle's rate.
void RateLimitWait(uint32_t count, int64_t elapsedNanoseconds);
}  // namespace Quillmar::Util
