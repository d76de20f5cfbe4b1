/*
 * Fills a streamed archive in place: its tables already give each file's position and stored size,
 * and the jobs put stored blocks at those positions. The archive is opened by the first call that
 * needs it, and later calls share its handle and I/O unit. A block comes from EncodeStoredBlock or
 * CopyStoredBlock and goes to Write, which works with archive offsets instead of a file handle.
 * ReleaseTarget waits for the jobs, closes the archive, stores the version and last removes the
 * manifest entry that AddStreamingFile made.
 */
#include "agent/installer/jobs/StreamingKVXTarget.h"

#include <cerrno>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/jobs/Jobs.h"
#include "agent/installer/jobs/KVXTarget.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamedFile.h"
#include "archive/Packages/Streaming/StreamedStorageFile.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/String.h"

namespace Installer {

namespace K = Quillmar::Kavex;
namespace S = Quillmar::Streaming;

namespace {

constexpr uint32_t kOpenForFilling = K::kOpenWritable | 0x4;
constexpr uint32_t kChecksumsCrcAndMd5 = 5;
constexpr uint8_t kZlibStreamRange[2] = {2, 0};
constexpr uint32_t kModeExistingReadWrite = 0x1003;
constexpr int32_t kDiskFull = ENOSPC;
constexpr int32_t kMarkPiece = 1 << 30;

// The Ogg Vorbis sounds the game reads whole, which are stored compressed like other data.
constexpr const char* kSoundsReadWhole[] = {
    "AmbientEmitter1.ogg", "AmbientEmitter2.ogg", "AmbientEmitter3.ogg", "AmbientEmitter4.ogg",
    "AmbientEmitter5.ogg", "AmbientEmitter6.ogg", "AmbientEmitter7.ogg", "AmbientEmitter8.ogg",
    "AmbientEmitter10.ogg", "CreatureDeath1.ogg"};

InstallerStatus FileError(const std::string& message, int32_t detail = kDetailFileProblem) {
  return InstallerStatus::ErrorWithDetail(message, StatusDetail{detail, {}});
}

bool EndsWithNoCase(const std::string& text, const char* end) {
  const size_t length = std::char_traits<char>::length(end);
  return text.size() >= length &&
         Quillmar::String::EqualsNoCase(text.c_str() + text.size() - length, end);
}

}  // namespace

const char* const kStreamedCompressedTypes[] = {"kvx", "wav", "smk", "bik", "avi", "gif",
                                                "jpg", "mp3", "ogg", "ogv", "dcc", "v5m",
                                                "png", "wav_", "swf", "bls", nullptr};

StreamingKVXTarget::StreamingKVXTarget(std::string archivePath, ConflictResolution resolution,
                                       const UninstallInfo* uninstall)
    : RepackTarget(std::move(resolution), uninstall), m_archivePath(std::move(archivePath)) {}

StreamingKVXTarget::~StreamingKVXTarget() {
  // A target dropped without its release (a failed phase) still closes what it opened.
  if (m_archive != 0) KFileFlushAndCloseArchive(m_archive);
  RemoveStreamingFile();
}

// Plans the archive file itself, not the files in it. Without UpgradeInstall, a path that already
// has a nonzero file type is left out of the plan and the check succeeds.
InstallerStatus StreamingKVXTarget::ConflictCheck() {
  if (!ConditionSet::IsSet("UpgradeInstall") &&
      Quillmar::File::GetFileType(ToSlashPath(m_archivePath).c_str()) != 0) {
    return {};
  }
  return ConflictManager::Instance().AddFile(
      GetInstallerState().pass, m_archivePath,
      Uninstall() != nullptr ? *Uninstall() : NormalUninstall(), Resolution(), false);
}

// Either adds the compressed flag or returns the flags as they came; a flag the caller set is not
// removed.
uint32_t StreamingKVXTarget::GetFileFlags(const std::string& destination, uint32_t flags) {
  if (!IsStoredUncompressed(destination, kStreamedCompressedTypes)) return flags | kFlagCompressed;
  if (EndsWithNoCase(destination, ".ogg")) {
    for (const char* sound : kSoundsReadWhole) {
      // The name may stand anywhere in the path, in any case. AmbientEmitter10.ogg needs its own
      // entry because AmbientEmitter1.ogg does not occur in it.
      if (Quillmar::String::FindNoCase(destination.c_str(), sound, destination.size()) != nullptr) {
        return flags | kFlagCompressed;
      }
    }
  }
  return flags;
}

// The lock lets two jobs that arrive together open the archive once; it does not cover their later
// use of the handle. *archive is set on failure too, so callers must go by the status.
InstallerStatus StreamingKVXTarget::GetKVXArchive(uint64_t* archive) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  InstallerStatus status = m_archive == 0 ? OpenArchive() : InstallerStatus();
  *archive = m_archive;
  return status;
}

InstallerStatus StreamingKVXTarget::OpenArchive() {
  const std::string working = ToSlashPath(
      ConflictManager::Instance().GetWorkingPath(GetInstallerState().pass, m_archivePath));
  uint64_t handle = 0;
  if (!KFileOpenArchive(working.c_str(), 0, kOpenForFilling, &handle) || handle == 0) {
    return FileError(LocalizeFormat(
        "{Error%dOpening%s} {ContactTechSupport} (StreamingKVXTarget::GetKVXArchive)",
        static_cast<int32_t>(KFileGetLastError()), ToSlashPath(m_archivePath)));
  }
  // Kept before the remaining steps, so that if one fails the release or the destructor still
  // closes the handle.
  m_archive = handle;
  KFileSetArchiveOptionWord(handle, kChecksumsCrcAndMd5);
  KFileSetArchiveStreamRange(handle, 1, kZlibStreamRange);
  if (!KFileGetArchiveIOUnit(handle, &m_unit) || !m_unit) {
    return FileError(LocalizeFormat(
        "{Error%dOpening%s} {ContactTechSupport} (StreamingKVXTarget::GetKVXArchive 2)",
        static_cast<int32_t>(KFileGetLastError()), ToSlashPath(m_archivePath)));
  }
  return {};
}

// No file is opened per destination, so the handle stays null. Opening the archive here reports a
// failure before the first write.
InstallerStatus StreamingKVXTarget::Open(const std::string& destination,
                                         const std::string& source, uint32_t size,
                                         const std::string& options, uint32_t flags,
                                         KFileHandle* handle) {
  *handle = nullptr;
  uint64_t archive = 0;
  return GetKVXArchive(&archive);
}

// The handle is ignored and the offset goes to the archive's I/O unit as it is. A zero length
// succeeds even with no archive open; a short write, such as 4000 of 4096 bytes, counts as failed.
InstallerStatus StreamingKVXTarget::Write(KFileHandle handle, const void* data, uint32_t length,
                                          int64_t offset) {
  uint32_t done = 0;
  if (length == 0 || (m_unit && m_unit->WriteAt(data, offset, length, &done) && done == length)) {
    return {};
  }
  const bool full = Quillmar::Error::GetLast() == kDiskFull;
  return FileError(LocalizeFormat("{ErrorWriting%s} {ContactTechSupport} (StreamingKVXTarget::Write)",
                                  ToSlashPath(m_archivePath), VolumeNameOfPath(m_archivePath)),
                   full ? kDetailDiskSpace : kDetailFileProblem);
}

// Marks a range of the archive as present in the partial file beneath it. Returns false, with
// nothing marked, when there is no I/O unit or no partial file behind it.
bool StreamingKVXTarget::MarkLocal(int64_t offset, int64_t length) {
  if (!m_unit) return false;
  S::StreamedFileRef file;
  S::GetHandleStreamedFile(file, m_unit->StorageHandle());
  Quillmar::Storage::PartialFileBase* partial = file ? file->GetPartialFile() : nullptr;
  if (partial == nullptr) return false;
  const int64_t base = m_unit->GetBaseOffset();
  // Each piece's length must fit an int32_t: 3000000000 bytes become two pieces of 1073741824 and
  // one of 852516352.
  for (int64_t at = 0; at < length; at += kMarkPiece) {
    partial->MarkRangePresent(base + offset + at,
                              static_cast<int32_t>(std::min<int64_t>(kMarkPiece, length - at)));
  }
  return true;
}

// Writes no bytes, just marks the range. The archive is opened first because MarkLocal needs
// m_unit.
InstallerStatus StreamingKVXTarget::WriteEmptyRange(KFileHandle handle, uint32_t length,
                                                    int64_t offset) {
  uint64_t archive = 0;
  InstallerStatus status = GetKVXArchive(&archive);
  if (status.IsFailure()) return status;
  if (length == 0 || MarkLocal(offset, length)) return status;
  return FileError(LocalizeFormat("{ErrorWriting%s} {ContactTechSupport} (StreamingKVXTarget::Write)",
                                  ToSlashPath(m_archivePath), VolumeNameOfPath(m_archivePath)));
}

InstallerStatus StreamingKVXTarget::EncodeStoredBlock(const std::string& destination,
                                                      int64_t position,
                                                      const uint8_t* contents, uint32_t size,
                                                      std::vector<uint8_t>* block) {
  uint64_t archive = 0;
  InstallerStatus status = GetKVXArchive(&archive);
  if (status.IsFailure()) return status;
  const auto misplaced = [&] {
    return FileError(LocalizeFormat(
        "{ErrorWriting%s} {ContactTechSupport} (StreamingKVXTarget::EncodeStoredBlock)",
        ToSlashPath(m_archivePath + " : " + destination)));
  };
  KFileHandle file = nullptr;
  if (!KFileOpenFile(archive, destination.c_str(), 0, &file)) return misplaced();
  const int64_t place = KFileGetFileDataPosition(file);
  const int64_t stored = KFileGetFileCompressedSize(file);
  // The block is encoded with the flags the archive's tables hold for the file, since readers will
  // decode it by them.
  const uint32_t flags = KFileGetFileFlags(file);
  Quillmar::Util::MD5Digest wanted{};
  // An entry with no digest, or with one of all zeros, skips the content check below.
  const bool named = KFileGetFileMD5(file, wanted.data()) && wanted != Quillmar::Util::MD5Digest{};
  KFileCloseFile(file);
  // Whatever built the contents (a patch, a decoded source), they go into the archive only as
  // the file its tables name: other bytes would be served as local.
  Quillmar::Util::MD5Digest built{};
  if (named) Quillmar::Util::MD5(built.data(), contents, size);
  if (named && built != wanted) {
    return FileError(LocalizeFormat(
        "{File%sIsCorrupt} {ContactTechSupport} (StreamingKVXTarget::EncodeStoredBlock)",
        ToSlashPath(m_archivePath + " : " + destination)));
  }
  // When the run already has digests for this position the block is made without them; otherwise
  // they follow its data.
  const bool digestsListed = !GetRunHooks().DigestsAt(static_cast<uint32_t>(position)).empty();
  if (place != position ||
      !KFileEncodeStoredBlock(archive, destination.c_str(), static_cast<uint64_t>(position),
                              flags, contents, size,
                              !digestsListed, block)) {
    return misplaced();
  }
  // The block has to fill its place exactly. With 1000 stored bytes and the digests listed, 1000
  // bytes are expected; otherwise the size of the digest table is added.
  const uint64_t expected = static_cast<uint64_t>(stored) +
                            (digestsListed ? 0 : KFileGetMD5TableSize(archive, stored));
  if (block->size() != expected) return misplaced();
  return status;
}

// An archive that cannot be opened gives false, not an error. The sign is tested first because the
// cast would turn -1 into 18446744073709551615.
bool StreamingKVXTarget::StoredBlockFits(const std::string& destination, int64_t position,
                                         KFileHandle source) {
  uint64_t archive = 0;
  return position >= 0 && GetKVXArchive(&archive).Code() <= kStatusInformation &&
         KFileStoredBlockFits(source, archive, destination.c_str(),
                              static_cast<uint64_t>(position));
}

InstallerStatus StreamingKVXTarget::CopyStoredBlock(const std::string& destination,
                                                    int64_t position, KFileHandle source,
                                                    std::vector<uint8_t>* block) {
  uint64_t archive = 0;
  InstallerStatus status = GetKVXArchive(&archive);
  if (status.IsFailure()) return status;
  // The same condition as in EncodeStoredBlock, so that both ways leave the digests out or add
  // them alike.
  const bool digestsListed = !GetRunHooks().DigestsAt(static_cast<uint32_t>(position)).empty();
  if (position < 0 || !KFileCopyStoredBlock(source, archive, destination.c_str(),
                                            static_cast<uint64_t>(position), !digestsListed,
                                            block)) {
    const char* name = KFileGetFileName(source);
    return FileError(LocalizeFormat(
        "{Error%dReading%s} {ContactTechSupport} (StreamingKVXTarget::CopyStoredBlock)",
        static_cast<int32_t>(KFileGetLastError()),
        ToSlashPath(std::string(name != nullptr ? name : "") + " -> " + m_archivePath + " : " +
                    destination)));
  }
  return status;
}

// Just remembered here; ReleaseTarget writes it once the archive is closed, and a version of 0 or
// less is not written.
InstallerStatus StreamingKVXTarget::SetKVXVersion(int32_t version) {
  m_version = version;
  return {};
}

void StreamingKVXTarget::AddStreamingFile(const std::string& path,
                                          const S::Manifests::FileItem& item) {
  m_registeredPath = ToSlashPath(path);
  // The entry keeps its name on the servers; locally it is the file at the path.
  S::Manifests::FileItem copy = item;
  copy.resolvedPath = m_registeredPath;
  S::GetManifestInfo()->AddFileItems(m_registeredPath.c_str(), copy);
}

// Clearing the path makes a second call do nothing, as when the destructor follows ReleaseTarget.
void StreamingKVXTarget::RemoveStreamingFile() {
  if (m_registeredPath.empty()) return;
  S::GetManifestInfo()->RemoveFileItem(m_registeredPath.c_str());
  m_registeredPath.clear();
}

// Writes the version to the manifest and to the trailer of the partial file on disk. Does nothing
// when the path has no manifest item.
void StreamingKVXTarget::StoreVersion() {
  Quillmar::Jobs::RefPtr<S::ManifestInfo> manifest = S::GetManifestInfo();
  const std::string path = ToSlashPath(m_archivePath);
  const int32_t id = manifest->PathTable().GetId(path.c_str());
  if (!manifest->FindFileItem(path.c_str())) return;
  manifest->SetFileVersion(id, m_version);
  // While the item is disabled the file is the partial file itself, below the streaming layer.
  manifest->SetFileEnabled(id, false);
  Quillmar::File::Handle* handle = nullptr;
  if (Quillmar::File::Open(path.c_str(), kModeExistingReadWrite, &handle)) {
    // Declared inside the if, so the storage object is destroyed before its handle is closed.
    if (std::unique_ptr<Quillmar::Storage::PartialFile> storage =
            S::OpenStreamedStorageFile(handle, false, true)) {
      storage->SetVersion(m_version);
      storage->WriteTrailer(true);
    }
    Quillmar::File::Close(handle);
  }
  manifest->SetFileEnabled(id, true);
}

InstallerStatus StreamingKVXTarget::ReleaseTarget() {
  InstallerStatus status;
  const bool cancelled = GetRunHooks().IsCancelRequested();
  if (m_archive != 0) {
    // Jobs may still be writing through the archive, so they have to finish before it closes.
    status.Merge(GetInstallerEngine().WaitForJobs(false));
    const uint64_t archive = m_archive;
    // Zeroed before the close, so that neither a second release nor the destructor closes it
    // again.
    m_archive = 0;
    if (cancelled) {
      KFileFlushAndCloseArchive(archive);
    } else if (!KFileCloseArchive(archive) && status.Code() < kStatusError) {
      status = FileError(LocalizeFormat("{Error%dClosing%s} {ContactTechSupport}",
                                        static_cast<int32_t>(KFileGetLastError()),
                                        ToSlashPath(m_archivePath)));
    }
    FreeSharedZeroBuffer();
    m_unit.Reset();
  }
  // Runs after the close, since it opens the same file itself, and before the removal, since it
  // looks up the manifest item. A cancelled run does not store the version.
  if (m_version > 0 && !cancelled) StoreVersion();
  RemoveStreamingFile();
  return status;
}

}  // namespace Installer
