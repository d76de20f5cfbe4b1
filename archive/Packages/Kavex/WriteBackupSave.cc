// Saving the write-cache backup of an archive about to change: the header and the tail of the
// archive (the bytes that writing overwrites), with an MD5 over the whole record, in
// "<archive path>.writeCacheBackup" (layout in KavexFormat.md; RestoreWriteCacheBackup undoes an
// interrupted write from it).
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/internal/ArchiveHeader.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace F = Format;

namespace {

constexpr uint32_t kBackupMode = 0xC03;  // read, write, create new
constexpr uint32_t kCopyBuffer = 65536;

// Copies ranges from the archive's file into the backup, and digests ranges of the backup,
// through one buffer. Every read and write must move the whole count.
class RangeCopier {
 public:
  RangeCopier(IArchiveFile* archive, Quillmar::File::Handle* backup)
      : m_archive(archive), m_backup(backup), m_buffer(kCopyBuffer) {}

  // Archive bytes [from, from + length) (file positions) to backup offset `to`.
  bool Copy(uint64_t from, uint64_t to, uint64_t length) {
    for (uint64_t done = 0; done < length;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyBuffer, length - done));
      uint32_t read = 0;
      if (!m_archive->ReadAt(m_buffer.data(), static_cast<int64_t>(from + done), n, &read) ||
          read != n ||
          !Quillmar::File::WriteAtCount(m_backup, m_buffer.data(), static_cast<int64_t>(to + done),
                                        n, 0)) {
        return false;
      }
      done += n;
    }
    return true;
  }

  bool Digest(uint64_t length, uint8_t out[16]) {
    Quillmar::Util::MD5Context context;
    Quillmar::Util::MD5Init(&context);
    for (uint64_t done = 0; done < length;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyBuffer, length - done));
      if (!Quillmar::File::ReadAtExact(m_backup, m_buffer.data(), static_cast<int64_t>(done), n,
                                       0)) {
        return false;
      }
      Quillmar::Util::MD5Update(&context, m_buffer.data(), n);
      done += n;
    }
    Quillmar::Util::MD5Final(out, &context);
    return true;
  }

 private:
  IArchiveFile* m_archive;
  Quillmar::File::Handle* m_backup;
  std::vector<uint8_t> m_buffer;
};

// The lowest position (relative to the base) that writing may overwrite: the first of the
// special files and of the tables, and the end of the last file's data. Everything from there
// to the end of the archive goes into the backup.
uint64_t TailStart(ArchiveRecord* archive) {
  const ArchiveHeader& h = archive->header;
  uint64_t tail = h.archiveSize64;
  const int64_t special = GetSpecialFilesStart(archive);
  if (special >= 0 && special != INT64_MAX) tail = std::min<uint64_t>(tail, special);
  if (archive->tables && !archive->tables->blocks.empty()) {
    uint64_t dataEnd = 0;
    for (const BlockRecord& b : archive->tables->blocks) {
      if ((b.flags & F::kBlockExists) == 0 || b.dataPosition == kUnplaced) continue;
      dataEnd = std::max(dataEnd, b.dataPosition + b.storedSize + Md5Room(archive, b.storedSize));
    }
    tail = std::min(tail, std::max<uint64_t>(dataEnd, h.headerSize));
  }
  for (uint64_t table : {h.HashTableOffset(), h.BlockTableOffset(), h.hiBlockTableOffset,
                         h.hetTableOffset, h.betTableOffset}) {
    if (table != 0) tail = std::min(tail, table);
  }
  return tail;
}

}  // namespace

bool WriteCacheBackup(ArchiveRecord* archive) {
  if ((archive->openFlags & kOpenWritable) == 0 || !archive->file ||
      archive->file->Name() == nullptr || archive->file->Name()[0] == 0 ||
      archive->pendingWriter != nullptr) {
    return false;
  }
  char path[1100];
  Quillmar::File::MakeWriteCacheBackupPath(path, sizeof path, archive->file->Name());
  Quillmar::File::Handle* backup = nullptr;
  if (!Quillmar::File::Open(path, kBackupMode, &backup)) return false;
  const uint64_t base = archive->archiveOffset;
  const uint32_t headerSize = HeaderSizeOf(archive->header.formatVersion);
  const uint64_t end = archive->header.archiveSize64;
  const uint64_t tail = std::min(TailStart(archive), end);
  const uint64_t tailLength = end - tail;
  bool ok = tailLength <= 0xFFFFFFFFull;
  IArchiveFile* file = archive->file.Get();
  const int64_t savedBase = file->GetBaseOffset();
  file->SetBaseOffset(0);
  {
    RangeCopier copier(file, backup);
    const uint64_t covered = F::kBackupRecordSize + headerSize + tailLength;
    uint8_t record[F::kBackupRecordSize];
    PutLe64(record, base);
    PutLe32(record + 8, headerSize);
    PutLe64(record + 12, base + tail);
    PutLe32(record + 20, static_cast<uint32_t>(tailLength));
    uint8_t digest[16];
    ok = ok && copier.Copy(base, F::kBackupRecordSize, headerSize) &&
         copier.Copy(base + tail, F::kBackupRecordSize + headerSize, tailLength) &&
         Quillmar::File::WriteAtCount(backup, record, 0, sizeof record, 0) &&
         copier.Digest(covered, digest) &&
         Quillmar::File::WriteAtCount(backup, digest, static_cast<int64_t>(covered), 16, 0) &&
         Quillmar::File::Flush(backup);
  }
  file->SetBaseOffset(savedBase);
  Quillmar::File::Close(backup);
  if (!ok) {
    Quillmar::File::Delete(path);
    return false;
  }
  ArchiveWriteState& state = WriteStateOf(archive);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(state.counterMutex);
  state.reuseFloor = tail;
  return true;
}

void DeleteCacheBackup(ArchiveRecord* archive) {
  if (!archive->file || archive->file->Name() == nullptr) return;
  char path[1100];
  Quillmar::File::MakeWriteCacheBackupPath(path, sizeof path, archive->file->Name());
  if (Quillmar::File::IsFile(path)) Quillmar::File::Delete(path);
}

}  // namespace Quillmar::Kavex

bool KFileSaveWriteCacheBackup(Quillmar::Kavex::ArchiveRecord* archive) {
  return archive != nullptr && Quillmar::Kavex::WriteCacheBackup(archive);
}
