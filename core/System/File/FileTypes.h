// The records every layer of the file-system stack and every caller of the file interface share:
// the request of one call, the file information record, the open-mode bits, the operation codes
// and the file error codes.
//
// These are in-memory records only; nothing here is ever written to disk as it is laid out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Quillmar::File {

// Operation codes: the byte offset of the operation's slot in a layer's table (slot x 4).
enum OperationCode : uint32_t {
  kOpVolumeQuery = 0,
  kOpSetWorkingDirectory = 4,
  kOpClose = 8,
  kOpReserved12 = 12,
  kOpGetWorkingDirectory = 16,
  kOpProcessDirFast = 20,
  kOpGetFileType = 24,
  kOpFlush = 28,
  kOpGetFileInfo = 32,
  kOpGetFreeSpace = 36,
  kOpGetPosition = 40,
  kOpGetRootChars = 44,
  kOpIsAbsolutePath = 48,
  kOpIsFileInUse = 52,
  kOpMakeAbsolutePath = 56,
  kOpCreateDirectory = 60,
  kOpMove = 64,
  kOpCopy = 68,
  kOpOpen = 72,
  kOpRead = 76,
  kOpReadAt = 80,
  kOpRemoveDirectory = 84,
  kOpSetCacheMode = 88,
  kOpSetEndOfFile = 92,
  kOpSetFileInfo = 96,
  kOpSetPosition = 100,
  kOpHandleFlag = 104,
  kOpHandleRange = 108,
  kOpDelete = 112,
  kOpWrite = 116,
  kOpWriteAt = 120,
  kOpShutdown = 124,
};

inline constexpr int kSlotCount = 32;
inline constexpr size_t SlotOf(uint32_t op) {
  return op / 4;
}

// Open-mode bits. Every layer reads the same bits.
enum OpenMode : uint32_t {
  kModeRead = 0x1,
  kModeWrite = 0x2,
  kModeRead2 = 0x4,   // a second read bit: 1 or 4 asks for reading
  kModeWrite2 = 0x8,  // a second write bit: 2 or 8 asks for writing
  kModeNoCache = 0x40,
  kModeDeleteOnOpen = 0x80,  // unlink right after opening; the data live until Close
  kModeTruncate = 0x100,
  kModeAppend = 0x200,  // start at the end of the file
  kModeCreateTruncate = 0x400,
  kModeCreateNew = 0x800,         // fail when the file exists
  kModeExistingOnly = 0x1000,     // without it a missing file is created, whatever the access bits
  kModePreallocateFast = 0x2000,  // reserve the space the fast way (with a PreallocateInfo)
  kModePreallocateSlow = 0x4000,  // fill the file with zeros (with a PreallocateInfo)
  // Every write goes to the end of the file as it is then (O_APPEND), also when another process
  // wrote there meanwhile; writes at an offset are refused. Above the 16 bits that callers pass
  // as numbers, so no existing mode value takes it on.
  kModeAppendOnly = 0x10000,
  // A file this open creates is data, never a program: it gets 0666 less the process's creation
  // mask instead of 0777 less the mask (logs, whole-file replacements, settings).
  kModeDataFile = 0x20000,
};

// SetCacheMode's mode word: this bit set = no caching.
inline constexpr uint32_t kCacheModeNoCache = 0x40;

// The file error codes that the layers leave in the thread's error record (first word).
enum Error : int32_t {
  kErrorNone = 0,
  kErrorNotFound = 2,      // open of a missing path or a folder; copy source unreadable
  kErrorLockCreate = 3,    // lock file cannot be created
  kErrorOpenFailed = 4,    // open failed, copy destination, lock held by another process
  kErrorWroteNothing = 6,  // a write call wrote zero bytes
  kErrorEndOfFile = 7,     // a read reached the end of the file
  kErrorInvalid = 8,       // invalid argument or failed operation
  kErrorNotSupported = 9,
  kErrorRange = 10,
  kErrorDiskFull = 11,
  kErrorSystemBase = 100,  // 100 + errno: a read, write or listing failed in the system call
};

// The area tag of error details that file operations record.
inline constexpr int32_t kDetailTagFileSystem = 1;
inline constexpr int32_t kDetailTagLockFile = 2;

// Kinds of a file-system object (GetFileType, FileInfo::kind).
enum FileKind : uint32_t {
  kKindMissing = 0,
  kKindFile = 1,
  kKindFolder = 2,
};

// FileInfo::attributes bits.
enum Attribute : uint32_t {
  kAttributeReadOnly = 1,
  kAttributePlainFile = 32,
  kAttributeFolder = 64,
};

// SetFileInfo's field mask.
enum FieldMask : uint32_t {
  kFieldAttributes = 4,
  kFieldModificationTime = 16,
};

// Information about one file or folder. Times are core timestamps (signed nanoseconds since
// 2000-01-01 00:00:00 UTC). A record that a handle keeps points `name` at the handle's name
// text; a record filled from a path has a null name.
struct FileInfo {
  const char* name = nullptr;
  int64_t size = 0;
  int64_t size2 = 0;  // equals size on this platform
  uint32_t attributes = 0;
  int64_t time = 0;
  int64_t modificationTime = 0;
  int64_t reserved = 0;  // left untouched by the plain layer
  uint32_t kind = kKindMissing;
  uint8_t regularFlag = 0;  // from a path query: set for a regular file

  // The record answered for a failed query: name null, size -1, every other field 0.
  static FileInfo Empty() {
    FileInfo info;
    info.size = -1;
    return info;
  }
};

// What the streaming layer attaches to a handle it shares: while `active` is non-zero the plain
// layer leaves the size fields alone and GetFileInfoOrNull answers `info`.
struct StreamingAttachment {
  int32_t active = 0;
  FileInfo info;
};

// Move's `overwrite` value for a rename over whose durability the caller sees to later.
inline constexpr uint8_t kOverwriteUnsynced = 2;

// One open file of the plain layer (and of any layer that shares its handles). It is one
// zero-filled block of the core allocator holding this record and, right after it, the name
// text. It is made by Open and freed by Close. Reads and writes at offsets may run on several
// threads at once (the readers of one streamed file store their blocks through one handle);
// the cached `info` is asked for by one thread at a time, which may be another than those
// writing. Neither copied nor moved.
struct Handle {
  int32_t descriptor = -1;
  uint32_t mode = 0;
  // Guards infoValid, and info while it is filled from the disk. A write clears infoValid once
  // its bytes are in the file, so a refresh of the info either saw them or is marked stale.
  std::mutex infoMutex;
  uint8_t infoValid = 0;  // info matches the disk; writes and size changes clear it
  FileInfo info;
  // Set by the streaming layer on handles it shares: while it points to a non-zero word the
  // plain layer does not refresh the size fields from the disk.
  StreamingAttachment* streamingAttachment = nullptr;
  char* name = nullptr;  // the path as opened, separators already turned to '/'
};

// The preallocation record given to Open with mode bits 0x2000 or 0x4000. The preallocators
// themselves belong to the storage layer, which installs them (SetPreallocateRunner).
struct PreallocateInfo {
  enum Status : int32_t {
    kNotDone = 1,
    kOpenedWithout = 2,
    kFilledWithZeros = 3,
    kReservedFast = 4,
    kCanceled = 5,
  };
  // Answers whether to go on; gets the bytes written so far.
  using Progress = bool (*)(uint64_t bytesDone, void* context);

  uint64_t targetSize = 0;
  int32_t status = kNotDone;
  Progress callback = nullptr;
  void* context = nullptr;
  uint32_t chunkSize = 1000000;
  uint8_t skip = 0;  // do not preallocate: the file is left sparse

  // Target size 0, status 1, no callback, context 0, chunk size 1,000,000, skip flag 0.
  static void Init(PreallocateInfo* record);
};

// The record ProcessDirFast hands to its callback for each entry.
struct DirEntry {
  const char* folder = nullptr;  // the walked folder, separators turned to '/'
  const char* name = nullptr;    // the entry's name
  void* context = nullptr;
  uint8_t isFolder = 0;
};
// Answers whether the walk goes on.
using DirCallback = bool (*)(const DirEntry* entry);

// One call of the file interface, built on the caller's stack frame and handed down the stack.
// Which fields an operation reads and writes is given with each call in File.h.
struct Request {
  uint32_t op = 0;
  const char* path = nullptr;
  const char* path2 = nullptr;  // destination of Move and Copy
  Handle* handle = nullptr;     // input of handle operations, output of Open
  FileInfo* info = nullptr;     // GetFileInfo: where the answer is
  FileInfo inlineInfo;
  uint32_t fieldMask = 0;  // SetFileInfo: fields to apply, cleared as they are applied
  int32_t infoWord = 0;    // set to -1 by the GetFileInfo calls
  uint32_t mode = 0;       // open mode; SetCacheMode bit 64; ProcessDirFast: no-follow flag
  void* buffer = nullptr;  // data of Read, ReadAt, Write, WriteAt
  uint32_t count = 0;      // wanted on entry, done on return
  int64_t value = 0;       // offset (-1 = current position), position, 64-bit answers
  int64_t value2 = 0;      // length of HandleRange
  uint32_t origin = 0;     // 0 begin, 1 current, 2 end
  char* text = nullptr;    // output text of GetWorkingDirectory and MakeAbsolutePath
  uint32_t textSize = 0;
  uint8_t makeParents = 0;   // CreateDirectory
  uint8_t resolveLinks = 0;  // MakeAbsolutePath
  uint8_t exclusive = 0;     // CreateDirectory: fail when the last folder already exists
  uint8_t flag3 = 0;
  void* context = nullptr;  // handed back to the ProcessDirFast callback
  DirCallback callback = nullptr;
  PreallocateInfo* extra = nullptr;  // preallocation record of Open, or null
  uint8_t dirFlag = 0;               // set to 0 by ProcessDirFast; no layer reads it
  // Copy; Move: rename over an existing plain file (Move with kOverwriteUnsynced: the same
  // without making the rename durable at once).
  uint8_t overwrite = 0;
  uint8_t openPermissions = 0;       // CreateDirectory: create with the process umask cleared
  uint8_t handleFlag = 0;            // HandleFlag's byte
  uint32_t result = 0;               // answer of VolumeQuery
  uintptr_t progress = 0;            // given to ReadAt and WriteAt, handed on unchanged
};

}  // namespace Quillmar::File
