// Undoing an interrupted write from the write-cache backup side file (layout in KavexFormat.md).
#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace {

namespace F = Format;
constexpr uint32_t kCopyChunk = 65536;

struct BackupRecord {
  uint64_t headerPosition = 0;
  uint32_t headerSize = 0;
  uint64_t tailPosition = 0;
  uint32_t tailLength = 0;
};

// Closes the backup handle on every path.
struct HandleCloser {
  void operator()(Quillmar::File::Handle* h) const { Quillmar::File::Close(h); }
};
using BackupHandle = std::unique_ptr<Quillmar::File::Handle, HandleCloser>;

// True when the backup is whole: its size matches its record and its MD5 matches its bytes.
bool IsWholeBackup(Quillmar::File::Handle* backup, const BackupRecord& record, uint8_t* buffer) {
  const Quillmar::File::FileInfo* info = Quillmar::File::GetFileSize(backup);
  const uint64_t covered = uint64_t{F::kBackupRecordSize} + record.headerSize + record.tailLength;
  if (info == nullptr || info->size < 0 || static_cast<uint64_t>(info->size) != covered + 16 ||
      ((covered + 16) >> 32) != 0) {
    return false;
  }
  uint8_t stored[16];
  if (!Quillmar::File::ReadAtExact(backup, stored, static_cast<int64_t>(covered), 16, 0)) {
    return false;
  }
  Quillmar::Util::MD5Context context;
  Quillmar::Util::MD5Init(&context);
  for (uint64_t done = 0; done < covered;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyChunk, covered - done));
    if (!Quillmar::File::ReadAtExact(backup, buffer, static_cast<int64_t>(done), n, 0)) {
      return false;
    }
    Quillmar::Util::MD5Update(&context, buffer, n);
    done += n;
  }
  uint8_t digest[16];
  Quillmar::Util::MD5Final(digest, &context);
  return std::memcmp(digest, stored, 16) == 0;
}

bool CopyToArchive(Quillmar::File::Handle* backup, uint64_t from, IArchiveFile* archive,
                   uint64_t to, uint32_t length, uint8_t* buffer) {
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = std::min<uint32_t>(kCopyChunk, length - done);
    uint32_t written = 0;
    if (!Quillmar::File::ReadAtExact(backup, buffer, static_cast<int64_t>(from + done), n, 0) ||
        !archive->WriteAt(buffer, static_cast<int64_t>(to + done), n, &written) || written != n) {
      return false;
    }
    done += n;
  }
  return true;
}

// Opens the backup and reads its record; false when it cannot be read now.
bool OpenBackup(const char* backupPath, BackupHandle* backup, BackupRecord* record) {
  Quillmar::File::Handle* raw = nullptr;
  if (!Quillmar::File::Open(backupPath,
                            Quillmar::File::kModeRead | Quillmar::File::kModeExistingOnly, &raw)) {
    return false;
  }
  backup->reset(raw);
  uint8_t bytes[F::kBackupRecordSize];
  if (!Quillmar::File::ReadAtExact(backup->get(), bytes, 0, sizeof bytes, 0)) return false;
  record->headerPosition = Le64(bytes + 0);
  record->headerSize = Le32(bytes + 8);
  record->tailPosition = Le64(bytes + 12);
  record->tailLength = Le32(bytes + 20);
  return true;
}

}  // namespace

BackupState InspectWriteCacheBackup(const char* archivePath) {
  char backupPath[1100];
  Quillmar::File::MakeWriteCacheBackupPath(backupPath, sizeof backupPath, archivePath);
  if (!Quillmar::File::IsFile(backupPath)) return BackupState::kNone;
  BackupHandle backup;
  BackupRecord record;
  if (!OpenBackup(backupPath, &backup, &record)) {
    // A record that is not all there is a backup whose writing stopped; one that cannot be
    // opened at all is asked again later.
    return backup ? BackupState::kPartial : BackupState::kUnreadable;
  }
  auto buffer = std::make_unique<uint8_t[]>(kCopyChunk);
  return IsWholeBackup(backup.get(), record, buffer.get()) ? BackupState::kWhole
                                                           : BackupState::kPartial;
}

bool RestoreWriteCacheBackup(IArchiveFile* file) {
  if (file == nullptr) return false;
  char backupPath[1100];
  Quillmar::File::MakeWriteCacheBackupPath(backupPath, sizeof backupPath, file->Name());
  if (!Quillmar::File::IsFile(backupPath)) return false;

  bool whole = false;
  bool applied = false;
  {
    BackupHandle backup;
    BackupRecord record;
    const bool opened = OpenBackup(backupPath, &backup, &record);
    // A backup that cannot be opened now stays for a later open.
    if (!opened && !backup) return false;
    if (opened) {
      auto buffer = std::make_unique<uint8_t[]>(kCopyChunk);
      whole = IsWholeBackup(backup.get(), record, buffer.get());
      if (whole) {
        // Positions in the backup are file positions: restore with the archive base at 0.
        const int64_t base = file->GetBaseOffset();
        file->SetBaseOffset(0);
        const uint64_t tailFrom = uint64_t{F::kBackupRecordSize} + record.headerSize;
        applied = CopyToArchive(backup.get(), tailFrom, file, record.tailPosition,
                                record.tailLength, buffer.get()) &&
                  CopyToArchive(backup.get(), F::kBackupRecordSize, file, record.headerPosition,
                                record.headerSize, buffer.get()) &&
                  file->SetSize(static_cast<int64_t>(record.tailPosition + record.tailLength)) &&
                  file->Flush();
        file->SetBaseOffset(base);
      }
    }
  }
  // Delete only what can no longer help: a backup that was applied, or one that is not whole
  // (the archive was not yet touched when its writing stopped). A whole backup that could not
  // be applied is the only copy of the archive's old header and tail: it stays.
  if (applied || !whole) Quillmar::File::Delete(backupPath);
  return applied;
}

bool RestoreBeforeOpen(const char* path, uint32_t fileFlags) {
  const BackupState state = InspectWriteCacheBackup(path);
  if (state == BackupState::kNone) return true;
  if (state == BackupState::kUnreadable) {
    ReportError(KFILE_ERROR_OPEN_FAILED,
                "KFileOpenArchive - the write-cache backup of %s cannot be read", path);
    return false;
  }
  // The archive is restored through a handle of its own, also for an open that only reads: the
  // interrupted changes are undone before anyone sees them.
  ArchiveFileRef file;
  if (OpenArchiveFile(path, fileFlags | kArchiveFileWritable, &file)) {
    RestoreWriteCacheBackup(file.Get());
    file.Reset();
    if (InspectWriteCacheBackup(path) != BackupState::kWhole) return true;
  } else if (state == BackupState::kPartial) {
    // Written only in part: the archive was not touched yet.
    char backupPath[1100];
    Quillmar::File::MakeWriteCacheBackupPath(backupPath, sizeof backupPath, path);
    Quillmar::File::Delete(backupPath);
    return true;
  }
  ReportError(KFILE_ERROR_OPEN_FAILED,
              "KFileOpenArchive - interrupted changes of %s cannot be undone: the archive cannot "
              "be written",
              path);
  return false;
}

}  // namespace Quillmar::Kavex
