// The write side of the public interface: creating archives, adding, replacing and deleting files,
// writing them, the archive's checksum flags and compression list, and committing a file's
// placement. Part of KFile.h.
//
// Failures answer false and leave the library's last error and a detail in the calling thread's
// error chain where the operation says so; the writer's own failures leave their "*** " line as
// a detail (code 0) in the same chain. Nothing is written to the standard streams. Any thread may
// call; a file handle being written is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/FileHandle.h"

namespace Quillmar::Kavex {

// The creation settings of an archive. For an opened archive the sector size becomes
// 512 << sector shift, the table reader sets compressTables when a stored table is compressed,
// and setFileSize is 1 unless open flag 0x4000 clears it.
struct KFileCreateParams {
  uint32_t formatVersion = 0;
  uint32_t sectorSize = 16384;
  // The slots of a new archive's hash table until its first write sizes it to its files: 0
  // (or anything but a power of two from 4 to 65536) gives 65536.
  uint32_t hashCount = 0;
  uint32_t rawChunkSize = 0;
  uint8_t compressTables = 0;
  uint8_t setFileSize = 1;
  // Creation settings of the writer: the second word is kept and not read.
  uint32_t secondWord = 0;
  uint8_t forceVersion3 = 0;
  uint64_t minimumArchiveSize = 0;
};

}  // namespace Quillmar::Kavex

// The status record that KFileCreateArchive fills: word 2 becomes 2 when the archive file could
// be created, 1 when not.
struct KFileCreateStatus {
  uint32_t words[3] = {0, 0, 1};
};

struct KFileCreateArchiveParams {
  uint32_t priority = 0;
  uint32_t userDataSize = 0;
  uint32_t openMode = 0;  // file interface open mode; 0x407 is always added
  Quillmar::Kavex::KFileCreateParams settings;
  KFileCreateStatus status;
  // The archive-open settings of the installer that share this record; not read here.
  uint32_t extra0 = 0;
  uint32_t extra1 = 0;
  uint32_t extra2 = 1000000;
  uint8_t extra3 = 0;
};

// Sector size 16384, tables not compressed, version 1, no raw chunks, file length set at write.
void KFileInitCreateParams(Quillmar::Kavex::KFileCreateParams* params);
// Priority 0, no user data, the open mode unchanged, the settings above, status {0, 0, 1}.
void KFileInitCreateArchiveParams(KFileCreateArchiveParams* params);

// Creates (truncating) the archive file and a new empty archive armed for writing; the caller
// holds one reference through *handle (close it with KFileCloseArchive, which writes it).
bool KFileCreateArchive(const char* path, uint64_t* handle, KFileCreateArchiveParams* params);
// Settings null: sector size 4096, version 1. Deletes the file when the creation fails.
bool KFileCreateArchiveEx(const char* path, uint32_t priority, uint32_t userDataSize,
                          uint64_t* handle, const Quillmar::Kavex::KFileCreateParams* settings);
bool KFileCreateArchiveInternal(Quillmar::Kavex::IArchiveFile* file, const char* path,
                                uint32_t priority, uint32_t userDataSize, uint64_t* handle,
                                const Quillmar::Kavex::KFileCreateParams* settings);
bool KFileCreateArchiveUserData(uint64_t archive, uint32_t size, KFileHandle* out);
// A disk file as an archive-style file handle: flag 1 opens with mode 0x407 (create, truncate),
// else 0xC07 (create new); flag 0x20 adds the lock layer.
bool KFileOpenIOFileEx(const char* path, uint32_t flags, KFileHandle* out);
bool KFileSetChecksumFlags(uint64_t archive, uint32_t value);
bool KFileGetChecksumFlags(uint64_t archive, uint32_t* value);
// count pairs {type byte, parameter byte}; 0 leaves the list empty (the writer then uses zlib).
bool KFileSetArchiveCompression(uint64_t archive, uint32_t count, const uint8_t* pairs);
// The installer's names of two settings of an archive open for writing: its option word is its
// checksum flags (1 a CRC-32 per file, 4 an MD5 per file; the installer sets 1 or 5), its stream
// range its compression list (KFileSetArchiveCompression; the installer gives none, or the one
// pair {2, 0}: zlib).
bool KFileSetArchiveOptionWord(uint64_t archive, uint32_t value);
bool KFileSetArchiveStreamRange(uint64_t archive, uint32_t count, const uint8_t* entries);
// Whether the archive is whole in its file on the disk: its tables are written (no change is
// pending), every block lies inside the archive and reads from the disk, and where the archive
// keeps the MD5s of the raw chunks, they match. True for an archive without a file (a folder).
// Reads every block: its time is that of reading the archive.
bool KFileVerifyArchiveFile(uint64_t archive);
// Saves the write-cache backup of an archive record now.
bool KFileSaveWriteCacheBackup(Quillmar::Kavex::ArchiveRecord* archive);

// ---- Adding files ----
// Create flags.
enum KFileCreateFlag : uint32_t {
  kCreateReplace = 0x1,
  kCreateOnDisk = 0x2,
  kCreateWriterFlag = 0x4,
  kCreateLocked = 0x20,
  kCreateNoChecksums = 0x400,
  kCreateCompressed = 0x200,
  kCreateEncrypted = 0x10000,
  kCreateKeyAdjusted = 0x20000,
  kCreatePatch = 0x100000,
  kCreateSingleUnit = 0x1000000,
};
// A new file of `size` bytes named `name` ('/' stored as '\'), to be written front to back.
bool KFileCreateFile(uint64_t archive, const char* name, uint32_t size, uint32_t flags,
                     KFileHandle* out);
// Writes a delete marker for the name.
bool KFileCreateFileReplacing(uint64_t archive, const char* name);
bool KFileWriteFile(KFileHandle file, const void* buffer, uint32_t count);
bool KFileWriteFileAt(KFileHandle file, const void* buffer, int64_t offset, uint32_t count);
// A compressing writer for data that belongs to no name (placed at the end of the data).
bool KFileOpenKavexCompressor(uint64_t archive, uint32_t size, uint32_t flags, KFileHandle* out);
bool KFileSetFileTime(KFileHandle file, uint64_t time);
// The MD5 of the contents of a file written into an archive, kept in its block entry (the
// attributes' MD5 column); false without a file in an archive.
bool KFileSetFileMD5(KFileHandle file, const uint8_t md5[16]);
// The name lookup's result with a delete marker answered as 0.
int KFileFileExists(uint64_t archive, const char* name, uint32_t lookupFlags, uint16_t locale);
void KFileReleaseFileArchives(Quillmar::Kavex::FileRecord* record);
bool KFileCheckArchiveLayout(uint64_t archive);
// 1 after committing the placement of the file in its archive, 0 without handle or archive.
int KFileFlushFileRange(KFileHandle* file);
// Records the MD5 that a file's contents must have and marks the file for the content check.
bool SetFileSignature(const char* path, const uint8_t md5[16]);
// Whether the file a name finds over all open archives is marked for the content check (its
// check clears the mark, whatever it finds); and the marks of every open archive cleared.
bool KFileHasSignatureMarker(const char* name);
void KFileClearSignatureMarkers();

// ---- Stored blocks ----
// The stored bytes a file of `contents` has at `position` (relative to the archive) with the block
// flags, as the writer writes them into that archive (its sector size and compression list), and
// with `withMd5Table` the MD5s of their raw chunks behind them when the archive keeps those. So a
// file of an archive whose tables are known can be written into its place byte for byte. False
// (`out` empty) for a patch file, an uncompressed enciphered one, or a failed compression.
bool KFileEncodeStoredBlock(uint64_t archive, const char* name, uint64_t position, uint32_t flags,
                            const void* contents, uint32_t size, bool withMd5Table,
                            std::vector<uint8_t>* out);
// Whether the stored bytes of `source` (a file in an archive) can stand unchanged as the block
// that `target`'s tables give `name` at `position`: the same stored and file sizes, the same
// layout bits (compression, single unit, sector checksums, encryption; no patch), the same sector
// size where the block has sectors, the same file key where it is enciphered; and bytes that can
// be checked without decoding (the source keeps MD5s of its raw chunks, or the block has sector
// checksums).
bool KFileStoredBlockFits(KFileHandle source, uint64_t target, const char* name,
                          uint64_t position);
// The block of `name` at `position` of `target` copied from the stored bytes of `source` without
// decoding them, checked first against the source's raw-chunk MD5s or sector checksums; with
// `withMd5Table` followed by the MD5s of the target's raw chunks when the target keeps those. A
// block that does not fit (KFileStoredBlockFits) is refused with KFILE_ERROR_INVALID_PARAMETER, a
// damaged one with KFILE_ERROR_FILE_INVALID; `out` stays empty on any failure.
bool KFileCopyStoredBlock(KFileHandle source, uint64_t target, const char* name, uint64_t position,
                          bool withMd5Table, std::vector<uint8_t>* out);

// ---- Copying between archives ----
// The fast copy (stored bytes as they are) when it can be valid, else the slow copy (contents
// read and written again). A failed copy leaves no destination file.
bool KFileCopyFile(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                   int64_t offset);
bool KFileCopyFileSlow(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                       int64_t offset);
bool InternalCopyFileSlow(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                          bool copyTime, int64_t offset);
bool KFileCanCopyStoredData(KFileHandle file, uint64_t target, uint32_t flags, int64_t offset);
// Gives the destination's record and entry the source's sizes, flags and attributes.
void KFileCopyFileRecord(KFileHandle destination, KFileHandle source);
// 1 deleted in an archive, 2 deleted on disk, 0 failure (last error 2, 87 or 104).
int KFileDeleteFile(uint64_t archive, const char* name, uint32_t flags);

namespace System_Kavex {
bool CopyFileFast(KFileHandle source, uint64_t archive, const char* name, uint32_t flags);
}  // namespace System_Kavex

namespace Quillmar::Kavex {
bool TryCopyFileFast(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                     int64_t offset);
// Finds the value stored for a name in the archive's signature index.
bool FindFileSignature(ArchiveRecord* archive, const char* name, uint8_t out[16]);
}  // namespace Quillmar::Kavex
