// File handles of the Kavex archive library: opening a file inside an archive (or a disk file, or a
// memory buffer, through the same handle type), reading it, and the small per-file queries.
//
// A file handle is a small heap cell holding one counted reference to the file's record
// (FileRecord.h). Opening makes the cell; KFileCloseFile drops the reference and frees the cell;
// the record is closed and freed with its last reference. A record keeps a reference to the
// archive it was read from, so a file may be read after its archive was closed.
//
// Threads: a handle is used by one thread at a time (its position is not locked) unless it was
// opened with open flag 0x20, which serialises every request on the record. Failures answer false
// (or -1 / 0 as stated), set the library's last error where the operation says so, and leave a
// detail in the calling thread's error chain; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quillmar::File {
struct Handle;
}  // namespace Quillmar::File

namespace Quillmar::Kavex {

struct FileRecord;
struct ArchiveRecord;
struct BlockRecord;

// Holds one reference to a file record. Not copyable; movable.
class FileRecordPtr {
 public:
  FileRecordPtr() = default;
  // Takes one new reference to `record` (may be null).
  explicit FileRecordPtr(FileRecord* record);
  FileRecordPtr(FileRecordPtr&& other) noexcept : m_record(other.m_record) {
    other.m_record = nullptr;
  }
  FileRecordPtr& operator=(FileRecordPtr&& other) noexcept;
  FileRecordPtr(const FileRecordPtr&) = delete;
  FileRecordPtr& operator=(const FileRecordPtr&) = delete;
  ~FileRecordPtr() { Release(); }

  // Drops the reference and clears the holder; answers the count left (0 when none was held).
  int32_t Release();
  FileRecord* Get() const { return m_record; }
  FileRecord* operator->() const { return m_record; }
  explicit operator bool() const { return m_record != nullptr; }

 private:
  FileRecord* m_record = nullptr;
};

// The handle cell. "No file" is a cell holding null.
struct FileHandle {
  FileRecordPtr record;
  // Block flag 0x200.
  bool IsCompressed() const;
};

// Open flags of KFileOpenFileEx (the lookup flags 0x1, 0x2, 0x8, 0x10 and 0x1000 share the word).
enum FileOpenFlag : uint32_t {
  kFileOpenLookupDisk = 0x1,
  kFileOpenLookupDiskOnly = 0x2,
  kFileOpenForWriting = 0x4,
  kFileOpenLookupStopAtDisk = 0x8,
  kFileOpenClosedArchivesToo = 0x10,
  kFileOpenLocked = 0x20,
  kFileOpenRewriteInPlace = 0x200,
  kFileOpenRawData = 0x400,
  kFileOpenRepairStandalone = 0x800,
  kFileOpenSearchAfter = 0x1000,
  kFileOpenCheckPatchMetadata = 0x2000,
  kFileOpenRecordFilled = 0x10000,
  kFileOpenNoSectorRoom = 0x20000,
};

// The block index of a file without a block entry (the user data).
inline constexpr uint32_t kNoBlockIndex = 0xFFFFFFFE;

// Creates the record of a file in an archive, builds its I/O stack and opens it (Part of
// KFileOpenFileEx). The record takes over one archive reference from the caller on success.
bool CreateFileRecord(const char* name, uint64_t archiveHandle, ArchiveRecord* archive,
                      const BlockRecord& block, uint32_t blockIndex, uint32_t openFlags,
                      uint32_t stackFlags, FileHandle** out);
// Fills a record from an open request's block record and name (the archive-file layer's open).
void SetFileInfo(FileRecord* record, const BlockRecord& block, uint32_t blockIndex,
                 const char* name);
// The two digests kept in the record's delta state; false without a record or that state.
bool GetFileDigests(FileHandle* file, uint8_t first[16], uint8_t second[16]);
// "%s # %s" (archive path, file name) for a file with an archive handle, else the file name.
void FileDisplayName(FileHandle* file, char* buffer, size_t size);

// The per-thread force-repair flag, set around the last read of KFileReadFile; the repair code
// reads it.
bool ForceRepairRequested();
void SetForceRepair(bool on);

// The reads of the archive-file layer (`kavex_read`): `*count` bytes at `offset` of the file's
// contents; on return `*count` is what was read.
bool KavexRead(FileRecord* record, void* buffer, int64_t offset, uint32_t* count);

// Installs the archive-file and memory-file layers into the stack builder (once; done by every
// open of this file before it asks for a stack).
void InstallFileLayers();

}  // namespace Quillmar::Kavex

using KFileHandle = Quillmar::Kavex::FileHandle*;

// ---- Opening and closing ----
// 0 failure, 1 opened from an archive, 2 opened from disk (a folder archive or a direct file).
// md5 may be null (= any); blockIndex may be null; expectedStoredSize -1 = any.
uint32_t KFileOpenFileEx(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                         KFileHandle* out, uint32_t* blockIndex, int64_t expectedStoredSize);
bool KFileOpenFile(uint64_t archive, const char* name, uint32_t flags, KFileHandle* out);
bool KFileOpenFileByPath(const char* name, KFileHandle* out);
bool KFileOpenFileByPathWithMD5(const char* name, const uint8_t* md5, KFileHandle* out);
bool KFileReopenFile(KFileHandle file, KFileHandle* out);
// The name lookup's result with 4 (deleted) answered as 0.
uint32_t KFileFileExistsEx(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                           uint64_t* outArchive, uint32_t* blockIndex, int64_t expectedStoredSize);
// Always true; a null handle is accepted.
bool KFileCloseFile(KFileHandle file);
bool KFileOpenArchiveUserData(uint64_t archive, KFileHandle* out);
// A disk file through a stack with the stream cipher (key length >= 1 enciphers its contents).
bool KFileOpenIOFile(const char* path, uint32_t mode, const char* key, uint32_t keyLength,
                     KFileHandle* out);
bool KFileOpenIOFileWithOffset(const char* name, uint32_t flags, const char* diskPath,
                               uint32_t unused, KFileHandle* out);
// A memory buffer as a file; null: the handle owns a new buffer of 32768 bytes.
struct KFileMemoryBuffer {
  uint32_t size = 0;
  uint8_t* data = nullptr;
};
bool KFileOpenDirectFile(KFileHandle* out, KFileMemoryBuffer* buffer);

// ---- Reading and positioning ----
bool KFileReadFile(KFileHandle file, void* buffer, uint32_t count, uint32_t* read);
bool KFileReadFileAt(KFileHandle file, void* buffer, int64_t offset, uint32_t count,
                     uint32_t* read);
// -1 without a file or when the size cannot be had.
int64_t KFileGetFileSize(KFileHandle file);
uint32_t KFileGetFileSizeLow(KFileHandle file);
int64_t KFileGetFileSizeAlias(KFileHandle file);
// Origin 1 = current position, 2 = end, else 0; a result below 0 becomes 0.
void KFileSetFilePointer(KFileHandle file, int64_t distance, uint32_t origin);
void KFileSetFilePointerAlias(KFileHandle file, int64_t distance, uint32_t origin);
bool KFileSetFileSize(KFileHandle file, int64_t size);
bool KFileFlushFile(KFileHandle file);
bool KFileFlushFileIfAny(KFileHandle file);
const char* KFileGetFileName(KFileHandle file);
const char* KFileGetFileNameBuffer(KFileHandle file);
const char* KFileGetFileNameCopy(KFileHandle file);
void KFileGetFileNameCopyTo(KFileHandle file, char* buffer, size_t size);
uint32_t KFileGetFileFlags(KFileHandle file);
uint64_t KFileGetOwnerArchive(KFileHandle file);
bool KFileGetOwnerArchiveOut(KFileHandle file, uint64_t* out);
bool KFileGetFileArchiveHandle(KFileHandle file, uint64_t* out);
int64_t KFileGetFileCompressedSize(KFileHandle file);
int64_t KFileGetFileCompressedSize2(KFileHandle file);
int64_t KFileGetFileDataPosition(KFileHandle file);
int64_t KFileGetFileDataPositionCopy(KFileHandle file);
bool KFileGetFileTime(KFileHandle file, uint64_t* out);
uint32_t KFileGetFileCRC32(KFileHandle file);
// The MD5 of the file's contents that its archive stores (the attributes' MD5 column), all zeros
// without a file or a stored digest; true when it is not all zeros.
bool KFileGetFileMD5(KFileHandle file, uint8_t out[16]);
uint32_t KFileGetFilePatchBit(KFileHandle file);
// The read position of the handle; -1 without a file.
int64_t KFileGetFilePosition(KFileHandle file);
// What a file's copy of its block entry says about its stored bytes, read without touching the
// bytes (those of a patch may not be downloaded yet).
struct KFileStoredBlock {
  uint32_t blockIndex = 0xFFFFFFFE;  // 0xFFFFFFFE: no block entry
  bool patch = false;                // the patch bit or the patch-file flag
  bool deleteMarker = false;
  uint64_t fileSize = 0;      // the block's file size; for a patch, its target's
  uint64_t storedSize = 0;    // the stored bytes of the file
  uint64_t position = 0;      // of the stored bytes, relative to the archive
  uint64_t diskPosition = 0;  // of the stored bytes in the archive's disk file (base included)
};
// False (`out` as constructed) without a file or its record.
bool KFileGetStoredBlock(KFileHandle file, KFileStoredBlock* out);
// Where a file's contents lie unchanged in a disk file: the core file handle of its archive's
// file and the absolute position of the first byte. Only for a file stored plain (no
// compression, encryption, sector checksums, patch, delete marker or signature; stored size
// equal to its size) in an archive on disk that is neither being written, streamed nor covered
// by raw-data digests, so that the bytes read straight from the handle are those a read of the
// file gives. The handle lives while the file is open. False (`out` as constructed) otherwise.
struct KFilePlainExtent {
  Quillmar::File::Handle* storage = nullptr;
  uint64_t position = 0;
  uint64_t size = 0;
};
bool KFileGetPlainExtent(KFileHandle file, KFilePlainExtent* out);
// Reading a compressed file in two steps, so that the decoding may run on another thread than
// the I/O: KFileReadStoredBytes reads the file's stored bytes as they lie in the archive (all the
// I/O of a read of the whole file, and none of its decoding); KFileDecodeStoredBytes then reads
// the contents as KFileReadFile does (sector tables, sector checksums, deciphering,
// decompression, the content checks of the handle's stack), taking the stored bytes from memory.
// The handle is used by one thread at a time throughout, as always.
//
// Only for a compressed file opened for reading, of an archive on disk that is neither being
// written nor streamed, nor covered by raw-data digests, nor a cache (the reads of those repair
// damaged bytes by fetching them again, which needs the archive's file), no patch or delete
// marker, with at most 4 GiB - 1 stored bytes. KFileGetDecodableStoredSize answers the stored
// size of such a file and 0 for any other, which is read with KFileReadFile.
uint32_t KFileGetDecodableStoredSize(KFileHandle file);
// Reads the `size` stored bytes (KFileGetDecodableStoredSize) into `buffer`. A failed or short
// read of the archive's file fails with last error 104 (I/O error), as the read of a file's
// contents does; a file that is not decodable apart, or another size, with 87.
bool KFileReadStoredBytes(KFileHandle file, void* buffer, uint32_t size);
// KFileReadFile of `count` bytes at the handle's position, decoded from the `storedSize` bytes at
// `stored` (as KFileReadStoredBytes gave them) instead of read from the archive; no I/O. A
// damaged sector fails as it fails KFileReadFile. The handle reads from its archive again
// afterwards. False with last error 87 for a file that is not decodable apart.
bool KFileDecodeStoredBytes(KFileHandle file, const void* stored, uint32_t storedSize, void* buffer,
                            uint32_t count, uint32_t* read);
void KFileSetFilePosition(KFileHandle file, int64_t position);
void KFileReleaseIOHandler(KFileHandle file);
bool KFileReleaseFileBuffers(KFileHandle file);
bool KFileReleaseAndCloseFile(KFileHandle file);

namespace Quillmar::Kavex {
// Owns a handle cell inside the library: dropping it closes the handle (KFileCloseFile).
struct FileHandleCloser {
  void operator()(FileHandle* file) const { KFileCloseFile(file); }
};
using OwnedFileHandle = std::unique_ptr<FileHandle, FileHandleCloser>;
}  // namespace Quillmar::Kavex

// ---- Whole files ----
// Buffer of size + extra bytes from the core allocator (the extra bytes zero); free it with
// KFileUnloadFile.
bool KFileLoadFile(uint64_t archive, const char* name, void** buffer, uint32_t* size,
                   uint32_t extra, uint32_t flags);
bool KFileUnloadFile(void* buffer);
bool KFileReadFileIntoBuffer(uint64_t archive, const char* name, void* buffer, uint32_t* size,
                             uint32_t extra, uint32_t flags);

// ---- Locality and metadata ----
// 1 local, 0 not local, -1 (patch files) a level of the patch chain cannot be resolved.
int32_t KFileIsFileLocal(KFileHandle file, bool ownBytesOnly);
bool KFileGetPatchMetadata(uint64_t archive, std::vector<uint8_t>* out);
bool KFileIsBlockLocal(uint64_t archive, uint32_t blockIndex);
uint64_t KFileGetMD5TableSize(uint64_t archive, uint64_t storedSize);
uint64_t KFileGetBlockExtent(uint64_t archive, uint32_t blockIndex);
bool KFileRequestBlockRange(uint64_t archive, uint32_t blockIndex, int64_t offset, int64_t maxCount,
                            bool wait);
// The block's position (relative to the archive), stored size, flags and (when `md5` is given)
// the MD5 of its file's contents that the archive keeps (zeros when it keeps none); false for a
// block the table does not have.
bool KFileGetBlockPlace(uint64_t archive, uint32_t blockIndex, uint64_t* position,
                        uint64_t* storedSize, uint32_t* flags, uint8_t md5[16] = nullptr);
// Where the archive's tables begin, relative to the archive: the lowest position of those it
// has (its size when it has none); 0 without an archive.
uint64_t KFileGetArchiveTablePosition(uint64_t archive);
