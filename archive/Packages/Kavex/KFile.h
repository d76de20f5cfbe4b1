// The public interface of the Kavex archive library: settings and the last error, opening and
// closing archives, and the queries on an open archive.
//
// Every operation answers false, 0 or a null handle on failure and leaves the library-wide last
// error (KFileGetLastError) and a detail in the calling thread's error chain; nothing is thrown.
// Archive handles are 64-bit values (ArchiveHandles.h); 0 means no archive. Any thread may call
// any operation; the library's state is set up on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFileWrite.h"

// ---- Library settings and the last error ----
// Empty: the folder holding the application bundle. At most 258 characters, stored with a
// trailing separator; a longer text sets error 161 and leaves the base path as it was.
void KFileSetBasePath(const char* path);
void KFileGetBasePath(char* buffer, size_t size);
// Null stops the archive log; a text of at most 259 characters is stored with '\' turned to '/'.
bool KFileSetArchiveLogFile(const char* path);
bool KFileSetDefaultLookupFlags(uint32_t flags);
// Bits 0 and 1 of the default lookup flags.
uint32_t KFileGetDefaultLookupFlags();
bool KFileEnableReadRetry(bool on);
bool KFileEnableAttributes(bool on);
uint32_t KFileGetLastError();
// Joins a relative name to the base path and makes it absolute (links not resolved) into 1024
// bytes.
bool KFileMakeFullPath(const char* name, char* buffer);

namespace Quillmar::Kavex {
// The switches of the library state, read without the library mutex.
bool ContentChecksEnabled();
void SetContentChecksEnabled(bool on);
bool AttributesDisabled();
bool ReadRetryDisabled();
bool RepairDisabled();
void SetRepairDisabled(bool on);
// Puts the library state back as it is at setup (settings, switches, last error, the hooks that
// load tables and find names in open archives) and empties the handle table. For tests only.
void ResetArchiveLibraryForTesting();
}  // namespace Quillmar::Kavex

namespace Quillmar::File {
// out = archivePath + ".writeCacheBackup", bounded by size.
void MakeWriteCacheBackupPath(char* out, size_t size, const char* archivePath);
}  // namespace Quillmar::File

// ---- Opening and closing ----
namespace Quillmar::Kavex {
// Open flags of KFileOpenArchive (kept in the archive's record).
enum ArchiveOpenFlag : uint32_t {
  kOpenNoSearch = 0x8,
  kOpenWritable = 0x10,
  kOpenLastArchive = 0x20,
  kOpenKeepMd5Column = 0x40,
  kOpenKeepCrcColumn = 0x80,
  kOpenKeepTimeColumn = 0x100,
  kOpenKeepSignatureColumn = 0x200,
  kOpenExtendedTables = 0x400,
  kOpenReadTables = 0x800,
  kOpenKeepPatchColumn = 0x1000,
  kOpenNoSetFileSize = 0x4000,
  kOpenFileModeBit = 0x8000,
  kOpenLocalOnly = 0x20000,
};

}  // namespace Quillmar::Kavex

bool KFileOpenArchive(const char* path, uint32_t priority, uint32_t flags, uint64_t* handle);
bool KFileOpenArchiveInternal(Quillmar::Kavex::IArchiveFile* file, const char* path,
                              uint32_t priority, uint32_t flags, uint64_t* handle);
bool KFileOpenArchiveView(uint64_t archive, const char* subFolder, uint32_t priority,
                          uint64_t* handle);
void KFileRestoreWriteCacheBackup(Quillmar::Kavex::IArchiveFile* file);
bool KFileCloseArchive(uint64_t handle);
bool KFileFlushAndCloseArchive(uint64_t handle);

namespace Quillmar::Kavex {
struct ArchiveRecord;
// Undoes an interrupted write from "<path>.writeCacheBackup". The backup is deleted when it was
// applied and flushed, or when it is not a whole backup; a backup that could not be applied stays
// for the next open. Answers whether a backup was applied.
bool RestoreWriteCacheBackup(IArchiveFile* file);
// What "<archivePath>.writeCacheBackup" is: none; whole (its size and MD5 match: a write was
// interrupted after it was saved); partial (its own writing stopped: the archive is untouched);
// unreadable for now.
enum class BackupState { kNone, kWhole, kPartial, kUnreadable };
BackupState InspectWriteCacheBackup(const char* archivePath);
// Run before every open of an archive file, reading or writing: undoes an interrupted write
// through a writable handle of its own (file flags as for the open) and drops a partial backup.
// False, with last error 2012 and a detail, when a whole backup cannot be applied (the archive
// cannot be written): the half-written archive is then not opened.
bool RestoreBeforeOpen(const char* path, uint32_t fileFlags);
bool OpenArchive(ArchiveRecord* archive, uint32_t flags, uint64_t* handle);
bool OpenFolderArchive(const char* folder, uint32_t priority, uint32_t flags, uint64_t* handle);
}  // namespace Quillmar::Kavex

// ---- Finding open archives ----
// The handle after `handle` in search order (0 = the first); 0 after the last.
uint64_t KFileGetArchiveList(uint64_t handle);
uint64_t KFileFindOpenArchive(const char* path, const char* subFolder);
uint64_t KFileFindOpenArchiveByPath(const char* path);
bool KFileArchiveHasIOFile(uint64_t handle, bool* hasFile);
// Whether stored data of a file (owner archive, its block flags) can be copied unchanged to the
// target archive.
bool KFileCanCopyStoredDataOf(uint64_t owner, uint32_t blockFlags, uint64_t target,
                              uint32_t copyFlags, int64_t offset);
bool KFileCompareArchiveRank(const char* nameA, const char* nameB);

// ---- Queries ----
bool KFileGetArchiveName(uint64_t handle, char* buffer, size_t size);
// The archive's name and inner name as "<name>#<inner>" (a view: the archive and its sub-folder),
// or the one of them it has (a folder archive: its folder). False (buffer empty) without an
// archive.
bool KFileGetArchiveNameSpec(uint64_t handle, char* buffer, size_t size);
bool KFileGetArchivePriority(uint64_t handle, uint32_t* priority);
bool KFileIsArchiveView(uint64_t handle, bool* isView);
bool KFileGetArchiveIOUnit(uint64_t handle, Quillmar::Kavex::ArchiveFileRef* out);
bool KFileFlushArchiveFile(uint64_t handle);
void KFileFlushArchive(uint64_t handle);
uint32_t KFileGetArchiveFormatVersionWord(uint64_t handle);
uint64_t KFileGetArchiveSize(uint64_t handle);
uint32_t KFileGetBlockCount(uint64_t handle);
bool KFileArchiveHasContent(uint64_t handle);
bool KFileArchiveHasPatchBits(uint64_t handle);
uint64_t KFileGetArchiveUserWord(uint64_t handle);
void KFileSetArchiveUserWord(uint64_t handle, uint64_t word);
uint32_t KFileGetArchiveRawChunkSetting(uint64_t handle);
bool KFileIsArchiveFileComplete(uint64_t handle);
bool KFileSetArchiveExtraData(uint64_t handle, const void* block1, uint32_t length1,
                              const void* block2, uint32_t length2, const void* block3,
                              uint32_t length3, const char* text);
