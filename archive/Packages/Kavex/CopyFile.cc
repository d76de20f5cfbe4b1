// Copying an open file into another archive: the fast copy moves the stored bytes unchanged and
// gives the new entry the source's sizes, flags and attributes; the slow copy reads the contents
// and writes them again under the destination's compression.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "core/System/File/File.h"

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

namespace {

// 128 KiB, the upper bound for the buffer of a copy, whatever the file's size.
constexpr uint32_t kCopyPiece = 0x20000;

// The step's diagnostic line, then the error with its detail.
bool Fail(uint32_t error, const char* diagnostic, const char* recorded) {
  // Both texts are passed as arguments to "%s", so a percent sign in them is printed and not read
  // as a format.
  K::RecordDiagnostic("%s", diagnostic);
  K::ReportError(error, "%s", recorded);
  return false;
}

// Removes a destination that could not be completed (closed already, or closed here). A
// destination that stays behind is named in the thread's error record.
void Remove(uint64_t archive, const char* name, uint32_t flags, const char* who) {
  // KFileDeleteFile returns 0 only on failure. Neither value passed here has bit 0x2, so the name
  // is looked up and not taken directly as a disk path.
  if (KFileDeleteFile(archive, name, (flags & 0x2) != 0 ? 9 : 0) == 0) {
    K::RecordDiagnostic("%s: the unfinished copy \"%s\" could not be removed (error %u)", who,
                        name, KFileGetLastError());
  }
}
void Discard(KFileHandle file, uint64_t archive, const char* name, uint32_t flags,
             const char* who) {
  // The handle is closed before the name is deleted and must not be used after this. The result of
  // closing is ignored because the copy has already failed.
  KFileCloseFile(file);
  Remove(archive, name, flags, who);
}

// The failure of a copy step: the diagnostic "<who>: <step>", then "<who> - <error name>".
bool FailAs(uint32_t error, const char* who, const char* step, const char* errorName) {
  K::RecordDiagnostic("%s: %s\n", who, step);
  K::ReportError(error, "%s - %s", who, errorName);
  return false;
}

// Copies [start, end) in pieces: read(buffer, offset, count) fills a piece, which is written to
// the destination at offset - start; then closes the destination. A failure removes it.
template <typename ReadPiece>
bool CopyPieces(KFileHandle destination, uint64_t archive, const char* name, uint32_t flags,
                uint64_t start, uint64_t end, const char* who, ReadPiece read) {
  // Needs start <= end, otherwise the unsigned difference wraps. An empty range gives an empty
  // buffer and skips the loop, but the destination is still closed below.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(end - start, kCopyPiece)));
  for (uint64_t at = start; at < end;) {
    // The last piece is the remainder: 300000 bytes go as 131072, 131072 and 37856.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyPiece, end - at));
    if (!read(buffer.data(), at, n)) {
      Discard(destination, archive, name, flags, who);
      // Reported after the clean-up, so that the error of the copy, and not one from the removal,
      // is the last one recorded.
      return FailAs(K::KFILE_ERROR_COPY_READ_FAILED, who, "Read() failed",
                    "KFILE_ERROR_COPY_READ_FAILED");
    }
    if (!KFileWriteFileAt(destination, buffer.data(), static_cast<int64_t>(at - start), n)) {
      Discard(destination, archive, name, flags, who);
      return FailAs(K::KFILE_ERROR_COPY_WRITE_FAILED, who, "Write() failed",
                    "KFILE_ERROR_COPY_WRITE_FAILED");
    }
    at += n;
  }
  // Ownership of the handle passes to OwnedFileHandle here. That is why the failure branch calls
  // Remove and not Discard, which would close the handle a second time.
  if (!K::CloseFileIO(K::OwnedFileHandle(destination))) {
    Remove(archive, name, flags, who);
    return FailAs(K::KFILE_ERROR_COPY_CLOSE_FAILED, who, "Release() failed",
                  "KFILE_ERROR_COPY_CLOSE_FAILED");
  }
  return true;
}

}  // namespace

// Makes the destination's entry describe the source's stored bytes. It has to run after the
// destination is created and before its data is written. If a handle or its record is missing,
// nothing changes.
void KFileCopyFileRecord(KFileHandle destination, KFileHandle source) {
  if (destination == nullptr || source == nullptr || !destination->record || !source->record) {
    return;
  }
  K::FileRecord* to = destination->record.Get();
  const K::FileRecord* from = source->record.Get();
  // The whole block entry is overwritten next, and only the position has to stay the destination's
  // own; with the source's it would point at the wrong bytes.
  const uint64_t position = to->block.dataPosition;
  to->block = from->block;
  to->block.dataPosition = position;
  to->storedSize = from->storedSize;
  to->fileSize = from->fileSize;
  // The source's flags would otherwise mark the new entry as existing before any of its bytes are
  // written.
  to->blockFlags = from->blockFlags & ~uint32_t{F::kBlockExists};
  // The record keeps sizes and flags both in its own fields and in the block entry. They have to
  // agree before StoreBlockEntry passes the entry on to the archive.
  to->block.storedSize = to->storedSize;
  to->block.fileSize = to->fileSize;
  to->block.flags = to->blockFlags;
  if (to->archive != nullptr) K::StoreBlockEntry(to->archive, to->blockIndex, to->block);
  // The stored bytes are copied as they are: the handler ends the file at the stored size.
  if (to->handler) to->handler->SetExpectedSize(to->storedSize);
}

bool KFileCanCopyStoredData(KFileHandle file, uint64_t target, uint32_t flags, int64_t offset) {
  // Without an owning archive there are no stored bytes to take over, so the answer is no and not
  // an error.
  if (file == nullptr || !file->record || file->record->archive == nullptr) return false;
  return KFileCanCopyStoredDataOf(file->record->archive->handle, file->record->blockFlags, target,
                                  flags, offset);
}

namespace System_Kavex {

// Dereferences the source and its record without a test; TryCopyFileFast gets here only after
// KFileCanCopyStoredData has checked both.
bool CopyFileFast(KFileHandle source, uint64_t archive, const char* name, uint32_t flags) {
  K::FileRecord* record = source->record.Get();
  if (record->archive == nullptr) {
    return Fail(K::KFILE_ERROR_NOT_ARCHIVE,
                "System_Kavex::CopyFileFast: sourceFile->GetOwnerArchive() returned NULL\n",
                "InternalCopyFileFast - KFILE_ERROR_NOT_ARCHIVE");
  }
  // All bits set stands for a size that could not be determined.
  if (record->storedSize == ~uint64_t{0}) {
    return Fail(K::KFILE_ERROR_INVALID_HANDLE,
                "System_Kavex::CopyFileFast: sourceFile->GetFileCompressedSize() failed\n",
                "System_Kavex::CopyFileFast - KFILE_ERROR_INVALID_HANDLE");
  }
  // Lives until the function returns, so the source archive is held while its file is read piece
  // by piece.
  K::ArchivePtrLock owner = K::ArchivePtrLock::Hold(record->archive->handle);
  if (!owner || !owner->file) {
    return Fail(K::KFILE_ERROR_NOT_ARCHIVE,
                "System_Kavex::CopyFileFast: sourceFile->GetOwnerArchive() returned NULL\n",
                "InternalCopyFileFast - KFILE_ERROR_NOT_ARCHIVE");
  }
  const K::ArchiveFileRef from = owner->file;
  const int64_t position = record->dataPosition;
  uint32_t saved = 0;
  if (!KFileGetChecksumFlags(archive, &saved)) {
    return Fail(K::KFILE_ERROR_NOT_ARCHIVE,
                "System_Kavex::CopyFileFast: KFileGetChecksumFlags() failed\n",
                "System_Kavex::CopyFileFast - KFILE_ERROR_NOT_ARCHIVE");
  }
  if (!KFileSetChecksumFlags(archive, 0)) {
    return Fail(K::KFILE_ERROR_NOT_ARCHIVE,
                "System_Kavex::CopyFileFast: KFileSetChecksumFlags() failed\n",
                "System_Kavex::CopyFileFast - KFILE_ERROR_NOT_ARCHIVE");
  }
  // Puts the checksum flags back on every return from here on, failed copies included. It is
  // created only after the flags were set to 0, so the earlier error returns have nothing to undo.
  struct Restore {
    uint64_t archive;
    uint32_t flags;
    ~Restore() { KFileSetChecksumFlags(archive, flags); }
  } restore{archive, saved};
  const uint64_t stored = record->storedSize;
  KFileHandle destination = nullptr;
  // KFileCreateFile takes a 32-bit size, so the range test has to come before the cast. The
  // compression and single-unit flags are masked out because the bytes are already in their stored
  // form and must not be processed again; KFileCopyFileRecord then brings in the source's flags.
  if (stored > 0xFFFFFFFFull ||
      !KFileCreateFile(archive, name, static_cast<uint32_t>(stored),
                       flags & ~(uint32_t{F::kBlockCompressed} | uint32_t{F::kBlockSingleUnit}),
                       &destination)) {
    return Fail(K::KFILE_ERROR_CANNOT_CREATE_COPY_FILE,
                "System_Kavex::CopyFileFast: KFileCreateFile() failed\n",
                "System_Kavex::CopyFileFast - KFILE_ERROR_CANNOT_CREATE_COPY_FILE");
  }
  KFileCopyFileRecord(destination, source);
  return CopyPieces(destination, archive, name, flags, 0, stored, "System_Kavex::CopyFileFast",
                    [&from, position](uint8_t* buffer, uint64_t at, uint32_t n) {
                      uint32_t done = 0;
                      // Reads from the archive's file at the entry's position, not through the
                      // file handle, so the bytes arrive as stored. A short read counts as a
                      // failure.
                      return from->ReadAt(buffer, position + static_cast<int64_t>(at), n, &done) &&
                             done == n;
                    });
}

}  // namespace System_Kavex

namespace Quillmar::Kavex {

bool TryCopyFileFast(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                     int64_t offset) {
  // False covers both a copy that is not possible this way and one that was tried and failed.
  if ((flags & 0x2) != 0 || !KFileCanCopyStoredData(source, archive, flags, offset)) return false;
  return System_Kavex::CopyFileFast(source, archive, name, flags);
}

}  // namespace Quillmar::Kavex

bool InternalCopyFileSlow(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                          bool copyTime, int64_t offset) {
  const int64_t size = KFileGetFileSize(source);
  if (size < 0) return false;
  // The size is passed to KFileCreateFile as 32 bits and would be cut off above that.
  if ((static_cast<uint64_t>(size) >> 32) != 0) {
    return Fail(K::KFILE_ERROR_FILE_INVALID, "InternalCopyFileSlow: source file is too large\n",
                "InternalCopyFileSlow - KFILE_ERROR_FILE_INVALID");
  }
  KFileHandle destination = nullptr;
  if (!KFileCreateFile(archive, name, static_cast<uint32_t>(size), flags, &destination)) {
    return Fail(K::KFILE_ERROR_CANNOT_CREATE_COPY_FILE,
                "InternalCopyFileSlow: KFileCreateFile() failed\n",
                "InternalCopyFileSlow - KFILE_ERROR_CANNOT_CREATE_COPY_FILE");
  }
  uint64_t time = 0;
  // A time that cannot be copied is only noted in the diagnostics; the contents are still copied.
  if (copyTime && (!KFileGetFileTime(source, &time) || !KFileSetFileTime(destination, time))) {
    K::RecordDiagnostic("InternalCopyFileSlow: KFileSetFileTime() failed\n");
  }
  const uint64_t start = static_cast<uint32_t>(offset);
  // Limiting the start to the size keeps start <= end for CopyPieces. With a size of 1000 and an
  // offset of 1500 the range is empty and no piece is copied.
  return CopyPieces(destination, archive, name, flags, std::min<uint64_t>(start, size), size,
                    "InternalCopyFileSlow", [source](uint8_t* buffer, uint64_t at, uint32_t n) {
                      uint32_t read = 0;
                      return KFileReadFileAt(source, buffer, static_cast<int64_t>(at), n, &read) &&
                             read == n;
                    });
}

bool KFileCopyFileSlow(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                       int64_t offset) {
  return InternalCopyFileSlow(source, archive, name, flags, false, offset);
}

bool KFileCopyFile(KFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                   int64_t offset) {
  if (source == nullptr || !source->record || name == nullptr) return false;
  // A failed fast copy has already removed its destination where it could, so the slow copy can
  // create the same name again.
  if (K::TryCopyFileFast(source, archive, name, flags, offset)) return true;
  return InternalCopyFileSlow(source, archive, name, flags, false, offset);
}

// Returns 1 for a deleted archive entry, 2 for a deleted disk file and 0 on failure.
int KFileDeleteFile(uint64_t archive, const char* name, uint32_t flags) {
  // With neither an archive nor a name, the call is accepted only if bit 8 is set.
  if (archive == 0 && name == nullptr && (flags & 8) == 0) {
    K::SetLibraryLastError(K::KFILE_ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (name == nullptr) name = "";
  char diskPath[1024] = {};
  if ((flags & 0x2) != 0) {
    if (Quillmar::File::Delete(name)) return 2;
    K::SetLibraryLastError(K::KFILE_ERROR_FILE_IO_ERROR);
    return 0;
  }
  uint64_t owner = 0;
  K::ArchiveRecord* record = nullptr;
  uint32_t index = 0xFFFFFFFF;
  const int result =
      K::GetFileBlockEntry(archive, name, nullptr, flags, &owner, &record, &index, diskPath, -1);
  int answer = 0;
  if (result == K::kNotFound || result == K::kFoundDeleted) {
    K::SetLibraryLastError(K::KFILE_ERROR_FILE_NOT_FOUND);
  } else if (result == K::kFoundInFolder || result == K::kFoundOnDisk) {
    // An empty path means the lookup named no disk file, which counts as a failed deletion.
    if (diskPath[0] != 0 && Quillmar::File::Delete(diskPath)) {
      answer = 2;
    } else {
      K::SetLibraryLastError(K::KFILE_ERROR_FILE_IO_ERROR);
    }
  } else if (record != nullptr) {
    K::ArchivePtrLock held = K::ArchivePtrLock::Acquire(record->handle);
    // The order matters: DeleteEntry runs only with the lock held and after BeginArchiveChanges
    // has returned a positive value.
    if (held && K::BeginArchiveChanges(record) > 0 &&
        K::DeleteEntry(record, name, static_cast<int64_t>(index))) {
      answer = 1;
    } else {
      K::SetLibraryLastError(K::KFILE_ERROR_FILE_IO_ERROR);
    }
  }
  // The lookup may hand back a record with any result, so it is released on all paths below the
  // lookup. The lock above has ended with its block by then.
  if (record != nullptr) K::ReleaseArchive(record);
  return answer;
}
