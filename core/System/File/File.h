// The file interface: every file and folder operation of the system is one of these calls.
//
// Each call builds a Request on the caller's frame, takes a counted copy of the default stack,
// dispatches it and copies the outputs back. A call answers false (or 0, or the empty record) on
// failure and leaves the file error code (`Quillmar::File::Error`) in the calling thread's error
// record, often with the system error number and an error detail; a request that no layer fills
// answers false and leaves the code as it was. Nothing is thrown.
//
// Paths may use '/' or '\'. Counts are 32-bit: the wanted count on entry, the count done on
// return. Offsets are signed 64-bit; -1 reads or writes at the current position.
//
// Threads: any call from any thread; a Handle is used by one thread at a time.
#pragma once

#include <cstdint>

#include "core/System/File/FileStack.h"
#include "core/System/File/FileTypes.h"

namespace Quillmar::File {

// ---- Paths and folders (no handle) ----
bool SetWorkingDirectory(const char* path);
// The buffer's first byte is 0 before the call.
bool GetWorkingDirectory(char* buffer, uint32_t size);
// Calls back once per entry other than "." and ".."; a false answer ends the walk with false.
// With noFollow, symbolic links are reported as files.
bool ProcessDirFast(const char* folder, void* context, DirCallback callback, bool noFollow);
bool ProcessDirFastOnStack(const StackRef& stack, const char* folder, void* context,
                           DirCallback callback, bool noFollow);
// kKindMissing, kKindFile or kKindFolder; 0 for a null path or a failed dispatch.
uint32_t GetFileType(const char* path);
uint32_t GetFileTypeOnStack(const StackRef& stack, const char* path);
bool IsFile(const char* path);
bool IsDirectory(const char* path);
// The same below the streaming layer: local files only.
bool LocalExists(const char* path);
bool IsLocalDirectory(const char* path);
bool IsLocalFile(const char* path);
bool GetFileInfoByName(const char* path, FileInfo* out);
bool GetFileInfoOnStack(const StackRef& stack, const char* path, FileInfo* out);
// Free bytes of the volume holding the path (its nearest existing parent); 0 on failure.
uint64_t GetFreeSpace(const char* path);
// Length of the path's root prefix: 0 relative, 1 "/x", 14 "/Volumes/Data/x"; 0 on failure.
uint32_t GetRootChars(const char* path);
bool IsAbsolutePath(const char* path);
// True when the path is an existing file that cannot be opened for writing.
bool IsFileInUse(const char* path);
bool MakeAbsolutePath(const char* path, char* buffer, uint32_t size, bool resolveLinks);
// Folders are made 0777 less the process's creation mask, which is never lifted (the Vedev holds
// it at 022 or stricter): `openPermissions` is accepted for its callers and changes nothing.
bool CreateDirectory(const char* path, bool makeParents, bool openPermissions);
// The same, but the last folder must be new: an existing one fails with error 8.
bool CreateNewDirectory(const char* path, bool makeParents);
bool RemoveDirectory(const char* path);
// Fails when the destination exists.
bool Move(const char* source, const char* destination);
// One rename over the destination (both on one volume), which may exist only as a plain file;
// the moved file takes the permissions of the one it replaces. See Replace.h for whole-file
// replacement.
bool MoveOver(const char* source, const char* destination);
// The same rename, not yet made durable: a power loss may undo it until the folder is synced
// (see Replacement::CommitUnflushed).
bool MoveOverUnsynced(const char* source, const char* destination);
// With overwrite an existing destination is replaced only once the copy is whole.
bool Copy(const char* source, const char* destination, bool overwrite);
bool Delete(const char* path);
// Attribute word of FileInfo (kAttributeReadOnly set = remove the write permissions).
bool SetAttributes(const char* path, uint32_t attributes);
// Operation 0: a path in, a 32-bit answer out. The plain layer answers false.
bool VolumeQuery(const char* path, uint32_t* answer);

// ---- Handles ----
// The handle starts null and is stored in *out on success.
bool Open(const char* path, uint32_t mode, Handle** out);
bool OpenEx(const char* path, uint32_t mode, PreallocateInfo* extra, Handle** out);
bool OpenOnStack(const StackRef& stack, const char* path, uint32_t mode, PreallocateInfo* extra,
                 Handle** out);
bool OpenOnStackEx(const StackRef& stack, const char* path, uint32_t mode, Handle** out);
// Always frees the handle.
bool Close(Handle* handle);
bool Flush(Handle* handle);
bool FlushOnStack(const StackRef& stack, Handle* handle);
// Starts writing the range's cached bytes of a plain file to the disk and returns at once, so
// that a later Flush finds little left to wait for. False when the handle has no descriptor or
// the system refuses (nothing else changes: it is only a head start).
bool StartWriteback(Handle* handle, int64_t offset, int64_t length);
// Copies `length` bytes at `fromOffset` of one plain file to `toOffset` of another inside the
// system, without passing them through the caller's memory; where the system cannot copy
// between the two (another volume, an old system) it reads and writes them through a buffer of
// its own. Neither handle's position moves. False on a handle without a descriptor, a read or
// write error, or a source shorter than the range (what was copied stays).
bool CopyRange(Handle* from, int64_t fromOffset, Handle* to, int64_t toOffset, uint64_t length);
// Whether the handle's file lies on the volume of `path` (or of its nearest existing parent).
bool IsOnVolumeOf(Handle* handle, const char* path);
// Copies the layer's record out.
bool GetFileInfo(Handle* handle, FileInfo* out);
// The layer's record (the streaming attachment's record when one is active), or the empty
// record (size -1, kind 0) on failure. Valid until the handle changes or closes.
const FileInfo* GetFileInfoOrNull(Handle* handle);
const FileInfo* GetFileSize(Handle* handle);
bool GetPosition(Handle* handle, int64_t* out);
// Short reads at the end of the file succeed with a smaller count (error code 7 left).
bool Read(Handle* handle, void* buffer, uint32_t* count);
bool ReadAt(Handle* handle, void* buffer, int64_t offset, uint32_t* count, uintptr_t progress);
// The count done is stored only on success.
bool Write(Handle* handle, const void* buffer, uint32_t* count);
bool WriteAt(Handle* handle, const void* buffer, int64_t offset, uint32_t* count,
             uintptr_t progress);
bool WriteAtOnStack(const StackRef& stack, Handle* handle, const void* buffer, int64_t offset,
                    uint32_t count, uintptr_t progress);
bool WriteAtOnStackEx(const StackRef& stack, Handle* handle, const void* buffer, int64_t offset,
                      uint32_t* count, uintptr_t progress);
// Mode bit kCacheModeNoCache set = do not cache the file's data.
bool SetCacheMode(Handle* handle, uint32_t mode);
// origin: 0 begin, 1 current, 2 end.
bool SetEndOfFile(Handle* handle, int64_t position, uint32_t origin);
bool SetPosition(Handle* handle, int64_t offset, uint32_t origin);
// Sets the modification time (core timestamp).
bool SetFileInfo(Handle* handle, int64_t modificationTime);
// Operations 104 and 108, for sparse data files; the plain layer answers false.
bool HandleFlag(Handle* handle, uint8_t flag);
bool HandleRange(Handle* handle, int64_t offset, int64_t length);

// The storage layer's preallocation of a path, run by the plain layer's Open for mode bits
// 0x2000 / 0x4000 with a record. Until one is installed the record stays "not done" and such an
// Open fails with error 9. Install at start-up.
using PreallocateRunner = bool (*)(const char* path, uint32_t mode, PreallocateInfo* record);
void SetPreallocateRunner(PreallocateRunner runner);
PreallocateRunner GetPreallocateRunner();

}  // namespace Quillmar::File
