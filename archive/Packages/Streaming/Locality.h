// Locality of archive file ranges: which stored bytes of an archived file (with the raw-data MD5
// entries that cover them) are present in the archive's partial data file, and make-local
// requests that hand the missing ones to the streaming request queue.
//
// "Logical" ranges are offsets into a file's contents as a reader sees them; "stored" ranges are
// positions in the archive's underlying file. Presence, present amounts and marking missing are
// asked of the archive file itself (IArchiveFile, which a streamed archive file answers through
// the archive library's streamed storage, StreamedStorage.h, from its partial file's bitfield);
// the streamed file behind an archive file, which fetch requests are made for, is the one of
// the archive file's core handle (a test may set a resolver of its own, SetStreamedFileResolver).
//
// Threads: every entry point may be called from any thread; a waiting make-local blocks the
// caller (at most four rounds of the wait step) while the queue's worker fetches.
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/BlockRecord.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Streaming/internal/RequestQueue.h"

namespace Quillmar::Kavex {

struct FileRecord;

// The status record of a make-local; only the third word is written.
struct LocalityStatus {
  int32_t reserved[2] = {0, 0};
  int32_t outcome = 0;  // kLocalityDone, kLocalityPending or kLocalityOther
};
enum LocalityOutcome : int32_t {
  kLocalityDone = 0,     // done, or the file is not streamed
  kLocalityPending = 1,  // still pending or abandoned after the last wait
  kLocalityOther = 2,    // failed, cancelled, refused
};

// The streamed file behind an archive's underlying file (none when it is not streamed); null
// puts back the default, the streamed file of the archive file's core handle.
using StreamedFileResolver = Streaming::StreamedFileRef (*)(IArchiveFile* file);
void SetStreamedFileResolver(StreamedFileResolver resolver);

// The length of one wait round of a waiting make-local (3,600,000 ms); tests shorten it.
inline constexpr uint32_t kMakeLocalWaitMilliseconds = 3600000;
inline constexpr int kMakeLocalWaitRounds = 4;
void SetMakeLocalWaitForTesting(uint32_t milliseconds);  // 0 restores the default

// Present bytes of [offset, offset + length) of an archive file: -1 when it is not streamed, 0
// when its streamed file has no partial file.
int64_t GetHandleLocalAmount(IArchiveFile* file, int64_t offset, int64_t length);

// Make-local requests over absolute positions of an archive's underlying file. A range with a
// negative offset or length, or whose end does not fit 63 bits, is refused (false).
// MakeLocal waits (at most four rounds of the wait step; a queue cleared at shutdown wakes it at
// once); its answer is true only when the range is done (or not streamed): abandoned, failed and
// cancelled waits answer false, the status word telling which. MakeLocalAsync queues the fetch and reports through
// the callback (null allowed), whose success is cleared when the answer is false.
bool MakeLocal(IArchiveFile* file, int64_t offset, int64_t length, LocalityStatus* status,
               int32_t priority);
bool MakeLocalAsync(IArchiveFile* file, int64_t offset, int64_t length,
                    Streaming::CompletionCallback* callback, int32_t priority);

// The raw chunk size of an archive (of its parent for a view); 0 without raw-data MD5s.
uint32_t RawChunkSizeOf(uint64_t archive);

// The raw-data MD5 table of a file: 16 bytes per started chunk of its stored bytes.
uint64_t Md5TableBytes(uint64_t storedSize, uint32_t rawChunkSize);

// The one contiguous stored span (relative to the data position) of the logical range
// [offset, offset + length) of a file of `storedSize` stored bytes, MD5 entries included.
// False when the offset is at or past the stored size (nothing to do) or the range is negative.
bool StoredSpanOfRange(uint64_t storedSize, uint32_t rawChunkSize, int64_t offset, int64_t length,
                       uint64_t* start, uint64_t* count);

// Stored range [data position + offset, + length) of a file record's archive made local: false
// without a record or with no stored bytes; the length is cut to what is stored.
bool MakeArchiveRangeLocal(FileRecord* record, int64_t offset, int64_t length, bool wait,
                           LocalityStatus* status, Streaming::CompletionCallback* callback,
                           int32_t priority);

// 1 local, 0 not local, -1 no such file or a level of its patch chain cannot be resolved.
int32_t IsRangeLocal(uint64_t archive, const char* name);

// Where a file's stored bytes lie: its archive, the archive's underlying file (null for a folder
// archive) and a copy of its block record, whose patch bit tells whether the chain goes on.
struct FileLocator {
  uint64_t archive = 0;
  ArchiveFileRef file;
  BlockRecord block;
};

// The locator of an open file's record.
FileLocator LocatorOf(const FileRecord& record);

// Whether a block holds a patch file: its patch attribute bit, or the block flag a patch file is
// written with.
bool IsPatchBlock(const BlockRecord& block);

// Moves the locator of a patch file to the source its patch applies to: 0 not a patch file, 1
// moved, 2 no source found (or no delta layer installed to name it).
int32_t MoveToNextLevel(FileLocator* locator, const char* name);

// Fetches the stored bytes and MD5 table of every level of the file's patch chain, from the
// located file down to the plain file at its end. Waiting: true when the chain ended at a plain
// file, false when a fetch failed or was abandoned (status word 1) or a level's source was not
// found. Not waiting: each completed level queues the next; the caller's callback
// completes when the chain is done, with success cleared when a level failed.
bool MakeRangeLocal(bool wait, const FileLocator& locator, const char* name, LocalityStatus* status,
                    Streaming::CompletionCallback* callback, int32_t priority);

// Marks the stored bytes and MD5 table of a named file missing in its streamed file, so that
// they are fetched again; nothing happens when the file is not found or not streamed.
void MarkArchiveFileMissing(uint64_t archive, const char* name);
// Adds the present and asked bytes of a block's stored bytes and MD5 table; an archive that is
// not streamed counts every asked byte as present.
void GetArchiveBlockAmounts(uint64_t archive, const BlockRecord& block, int64_t* present,
                            int64_t* asked);

// Installs the make-local hooks of the archive library (FileHooks::makeLocal, makeLocalAsync).
// Call once at start-up, before files are opened.
void InstallLocalityHooks();

}  // namespace Quillmar::Kavex

// Logical ranges of open files. A null handle is local; an offset at or past the file's size is
// local; a negative offset or length is not.
bool IsLogicalLocal(KFileHandle file, int64_t offset, int64_t length);
bool IsLogicalLocalByPath(uint64_t archive, const char* name, int64_t offset, int64_t length);
// Adds the present and asked bytes of the range's stored bytes to the two totals.
void GetIsLogicalLocalAmount(KFileHandle file, int64_t offset, int64_t length, int64_t* present,
                             int64_t* asked);
// The same over a named file of an archive; a name not found adds nothing.
void GetIsLogicalLocalAmountByPath(uint64_t archive, const char* name, int64_t offset,
                                   int64_t length, int64_t* present, int64_t* asked);
bool MakeLogicalLocal(KFileHandle file, int64_t offset, int64_t length, bool wait,
                      Quillmar::Kavex::LocalityStatus* status,
                      Quillmar::Streaming::CompletionCallback* callback, int32_t priority);
// The same over a named file of an archive; false when the name is not found.
bool MakeLogicalLocalByPath(uint64_t archive, const char* name, int64_t offset, int64_t length,
                            bool wait, Quillmar::Kavex::LocalityStatus* status,
                            Quillmar::Streaming::CompletionCallback* callback, int32_t priority);

// The file's stored bytes and MD5 table made local, patch chain and all: false for a null handle;
// true at once for a file with no archive file or no stored bytes.
bool KFileMakeRangeLocal(KFileHandle file, bool wait, Quillmar::Kavex::LocalityStatus* status,
                         Quillmar::Streaming::CompletionCallback* callback, int32_t priority);

// Whether the sector checksum table of an open file, with the MD5 entries that cover it, is
// local: true without a file, and when the file has no checksum table or an empty one (its
// offset table must be loaded for the table to be known). Asked before the checksum table is
// loaded.
bool IsSectorChecksumRangeLocal(KFileHandle file);

// The stored span of a byte range of a named file made local; false when the archive or the
// name is not found.
bool KFileMakeFileRangeLocal(uint64_t archive, const char* name, int64_t offset, int64_t length,
                             bool wait, Quillmar::Kavex::LocalityStatus* status,
                             Quillmar::Streaming::CompletionCallback* callback, int32_t priority);
// Adds the present and asked bytes of that span; a name not found or an offset at or past the
// stored size adds nothing; a file that is not streamed counts every asked byte as present.
void GetArchiveFileRangeAmounts(uint64_t archive, const char* name, int64_t offset, int64_t length,
                                int64_t* present, int64_t* asked);
// Low word 1 when present >= asked; high word the low 32 bits of the present count.
uint64_t IsArchiveFileRangeComplete(uint64_t archive, const char* name, int64_t offset,
                                    int64_t length);
