/*
 * Keeps one KVX archive as the destination that files are created in, written to and copied into.
 * The archive is opened on first need: Open, OpenCompressor and DoKVXCopy all get its handle from
 * GetKVXArchive, which prepares the working file under m_lock. Files then go in through Open,
 * Write and Close, or in one call through DoKVXCopy. ReleaseTarget ends the sequence: it waits for
 * the jobs, closes the archive, checks it on disk and adds its growth to the installed bytes. A
 * zero m_archive means that no archive is open, and failures come back as statuses, not
 * exceptions.
 */
#include "agent/installer/jobs/KVXTarget.h"

#include <filesystem>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/String/String.h"

namespace Installer {

namespace K = Quillmar::Kavex;

namespace {

constexpr uint32_t kArchivePriority = 2000;
constexpr uint32_t kFlagReplace = 0x1;
constexpr uint32_t kModeShared = 4;      // a writable archive file
constexpr uint32_t kModeExclusive = 0xC4;
constexpr uint32_t kChecksumsCrc = 1;
constexpr uint32_t kChecksumsCrcAndMd5 = 5;
constexpr uint8_t kZlibStreamRange[2] = {2, 0};

InstallerStatus FileError(const std::string& message) {
  return InstallerStatus::ErrorWithDetail(message, StatusDetail{kDetailFileProblem, {}});
}

// Only the part after the last separator is searched, so "maps.v2/readme" has no extension instead
// of "v2/readme". The last dot counts: "a.tar.gz" gives "gz", and ".png" gives "png". The dot
// itself is not returned, which is why the type lists hold none.
std::string Extension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

bool ContainsNoCase(const std::string& text, const char* part) {
  return Quillmar::String::FindNoCase(text.c_str(), part, text.size()) != nullptr;
}

}  // namespace

// The null entry ends the list; IsStoredUncompressed has no count and stops only there. Entries
// are compared with the whole extension, so "wav" does not cover "wav_" and both are listed.
const char* const kArchiveCompressedTypes[] = {"kvx", "wav", "smk", "bik", "avi", "gif",
                                               "jpg", "mp3", "ogg", "ogv", "dcc", "v5m",
                                               "png", "wav_", "bls", nullptr};

// The shader text is looked for in the whole name, folders included, and decides before the
// extension does. Otherwise the extension must equal a listed type, without regard to case:
// "Theme.OGG" is true by "ogg", while "units.txt" runs to the null entry and is false.
bool IsStoredUncompressed(const std::string& name, const char* const* compressedTypes) {
  if (ContainsNoCase(name, "OpenGLShaders")) return true;
  const std::string extension = Extension(name);
  for (const char* const* type = compressedTypes; *type != nullptr; ++type) {
    if (Quillmar::String::EqualsNoCase(extension.c_str(), *type)) return true;
  }
  return false;
}

KVXTarget::KVXTarget(std::string archivePath, int32_t formatVersion,
                     ConflictResolution resolution, const UninstallInfo* uninstall)
    : RepackTarget(std::move(resolution), uninstall),
      m_archivePath(std::move(archivePath)),
      m_formatVersion(formatVersion) {}

KVXTarget::~KVXTarget() {
  // A target dropped without its release (a failed phase) still closes what it opened.
  if (m_archive != 0) KFileFlushAndCloseArchive(m_archive);
}

std::string KVXTarget::EntryText(const std::string& name) const {
  return ToSlashPath(m_archivePath + " : " + name);
}

// Registers the archive as a whole, not the files inside it, for the current pass. OpenArchive
// later asks the conflict manager for the working path with the same pass and archive path, so the
// two must stay the same in both places.
InstallerStatus KVXTarget::ConflictCheck() {
  return ConflictManager::Instance().AddFile(
      GetInstallerState().pass, m_archivePath,
      Uninstall() != nullptr ? *Uninstall() : NormalUninstall(), Resolution(), false);
}

// Only ever adds the compression flag: "units.txt" with flags 0x1 gets 0x1 plus kFlagCompressed,
// while "theme.ogg" keeps 0x1. A caller that already set the flag keeps it even for a listed type.
uint32_t KVXTarget::GetFileFlags(const std::string& destination, uint32_t flags) {
  return IsStoredUncompressed(destination, kArchiveCompressedTypes) ? flags
                                                                    : flags | kFlagCompressed;
}

// The test and the opening share one lock, so two callers arriving together cannot both open the
// archive. When opening fails, m_archive stays zero, the caller gets a zero handle with the
// failure, and the next call tries again.
InstallerStatus KVXTarget::GetKVXArchive(uint64_t* archive) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  InstallerStatus status;
  if (m_archive == 0) status = OpenArchive();
  *archive = m_archive;
  return status;
}

InstallerStatus KVXTarget::OpenArchive() {
  const std::string working =
      ToSlashPath(ConflictManager::Instance().GetWorkingPath(GetInstallerState().pass,
                                                             m_archivePath));
  std::error_code error;
  // The conflict manager's working file starts empty; an archive that exists is added to, so
  // the working file starts as a copy of it (else the commit would replace it by the new files
  // alone).
  const std::string original = ToSlashPath(m_archivePath);
  // Nothing is copied when the working file is the archive itself, or when it already holds bytes,
  // which a copy would overwrite. The size query must come before the test of `error`, since it is
  // what sets it.
  if (working != original &&
      Quillmar::File::GetFileType(original.c_str()) == Quillmar::File::kKindFile &&
      std::filesystem::file_size(working, error) == 0 && !error &&
      !Quillmar::File::Copy(original.c_str(), working.c_str(), true)) {
    return FileError(LocalizeFormat(
        "{CouldntOpenFile%s} {ContactTechSupport} (KVXTarget::Open/IOUnit)", original));
  }
  m_workingPath = working;
  const bool shared = IsInstallerParameterSet(7) || IsInstallerParameterSet(8);
  K::ArchiveFileRef file;
  if (!K::OpenArchiveFile(working.c_str(), shared ? kModeShared : kModeExclusive, &file)) {
    return FileError(LocalizeFormat(
        "{CouldntOpenFile%s} {ContactTechSupport} (KVXTarget::Open/IOUnit)",
        ToSlashPath(m_archivePath)));
  }
  const int64_t size = file->GetSize();
  if (size < 0) {
    return FileError(LocalizeFormat(
        "{Error%dGettingSizeOf%s} {ContactTechSupport} (KVXTarget::Open)",
        static_cast<int32_t>(Quillmar::Error::GetLast()), ToSlashPath(m_archivePath)));
  }
  // The size before anything is added, including the bytes copied from the original above.
  // CloseArchive counts only what goes beyond it.
  m_lastArchiveSize = size;
  uint64_t handle = 0;
  bool opened;
  // An empty file holds no archive to open, so a size of zero leads to creating one. The sector
  // size and the format version matter only in that case; an archive that exists is opened as it
  // is.
  if (size > 0) {
    opened = KFileOpenArchiveInternal(file.Get(), working.c_str(), kArchivePriority,
                                      K::kOpenWritable, &handle);
  } else {
    // The library fills in the whole structure first, so the settings chosen here have to follow
    // that call.
    K::KFileCreateParams settings;
    KFileInitCreateParams(&settings);
    settings.sectorSize = 16384;
    settings.compressTables = 0;
    settings.rawChunkSize = m_formatVersion == 3 ? 16384 : 0;
    opened = KFileCreateArchiveInternal(file.Get(), working.c_str(), kArchivePriority, 0, &handle,
                                        &settings);
  }
  if (!opened || handle == 0) {
    return FileError(LocalizeFormat(
        "{CouldntOpenFile%s} {ContactTechSupport} (KVXTarget::Open/KFile)",
        ToSlashPath(m_archivePath)));
  }
  // From here on the destructor closes the archive if no release does. The earlier returns leave
  // the member at zero, so a failed opening is never taken for an open archive.
  m_archive = handle;
  // Every file gets its CRC-32 and its MD5 (so that the check of the release, and the readers,
  // find damage), and is compressed with zlib; a run that undoes what it did keeps the CRC-32
  // only and the library's default compression.
  if (IsInstallerParameterSet(kParamNonDestructive)) {
    KFileSetArchiveOptionWord(handle, kChecksumsCrc);
    KFileSetArchiveStreamRange(handle, 0, nullptr);
  } else {
    KFileSetArchiveOptionWord(handle, kChecksumsCrcAndMd5);
    KFileSetArchiveStreamRange(handle, 1, kZlibStreamRange);
  }
  return {};
}

InstallerStatus KVXTarget::Open(const std::string& destination, const std::string& source,
                                uint32_t size, const std::string& options, uint32_t flags,
                                KFileHandle* handle) {
  *handle = nullptr;
  uint64_t archive = 0;
  const InstallerStatus opened = GetKVXArchive(&archive);
  InstallerStatus status;
  // An informational status does not stop the file; it is merged into the result at the end.
  // Anything more severe returns here, with the caller's handle already null.
  if (opened.Code() > kStatusInformation) return opened;
  const uint32_t fileFlags = GetFileFlags(destination, flags | kFlagReplace);
  if (destination.empty()) {
    return FileError(LocalizeFormat(
        "{CouldntOpenFile%s} {ContactTechSupport} (KVXTarget::Open/path)", "<unknown>"));
  }
  // The fields are read as pairs of name and value, and only the names at even places are
  // compared. Fields "a", "b", "delete_marker", "1" match at i = 2; a last name without a value is
  // passed over. The marker is made before the file of the same name is created below.
  const std::vector<std::string> fields = LeadingFields(options, '/');
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (Quillmar::String::EqualsNoCase(fields[i].c_str(), "delete_marker")) {
      KFileCreateFileReplacing(archive, destination.c_str());
    }
  }
  if (!KFileCreateFile(archive, destination.c_str(), size, fileFlags, handle)) {
    *handle = nullptr;
    status = FileError(LocalizeFormat(
        "{Error%dOpening%s} {ContactTechSupport} (KVXTarget::Write/KFileCreateFile)",
        static_cast<int32_t>(KFileGetLastError()), EntryText(destination)));
  }
  status.Merge(opened);
  return status;
}

// The library call takes no position, so the pieces of a file have to arrive front to back. A
// length of zero succeeds without reaching the library, so `data` is not looked at then.
InstallerStatus KVXTarget::Write(KFileHandle handle, const void* data, uint32_t length,
                                 int64_t offset) {
  if (length == 0 || KFileWriteFile(handle, data, length)) return {};
  return FileError(LocalizeFormat(
      "{ErrorWriting%s} {ContactTechSupport} (KVXTarget::Write/KFileWriteFile)",
      EntryText(KFileGetFileNameCopy(handle) != nullptr ? KFileGetFileNameCopy(handle) : "")));
}

InstallerStatus KVXTarget::Close(KFileHandle handle) {
  // The library finishes the entry (its last sector and its table slot) as the handle closes.
  if (handle != nullptr) KFileCloseFile(handle);
  return {};
}

// Accepts null as Close does, because a failed Open leaves its caller with a null handle.
InstallerStatus KVXTarget::Abort(KFileHandle handle) {
  if (handle != nullptr) KFileCloseFile(handle);
  return {};
}

// No destination name is known here, so a failure names the archive instead of an entry. A warning
// from opening the archive does not stop the call and is handed back with the compressor.
InstallerStatus KVXTarget::OpenCompressor(uint32_t size, uint32_t flags, KFileHandle* out) {
  uint64_t archive = 0;
  InstallerStatus status = GetKVXArchive(&archive);
  if (status.Code() > kStatusWarning) return status;
  if (!KFileOpenKavexCompressor(archive, size, flags | 0x4, out)) {
    return FileError(LocalizeFormat(
        "{Error%dOpening%s} {ContactTechSupport} (KVXTarget::OpenCompressor)",
        static_cast<int32_t>(KFileGetLastError()), ToSlashPath(m_archivePath)));
  }
  return status;
}

// The library moves the file from archive to archive, with no buffer of the contents here. The
// size is asked for first so that a source that cannot answer fails before the destination is
// touched.
InstallerStatus KVXTarget::DoKVXCopy(KVXFile& source, const std::string& destination) {
  uint64_t archive = 0;
  InstallerStatus status = GetKVXArchive(&archive);
  if (status.IsFailure()) return status;
  uint32_t size = 0;
  status.Merge(source.GetSize(&size));
  if (status.IsFailure()) return status;
  if (KFileCopyFile(source.GetHandle(), archive, destination.c_str(), kFlagCompressed, 0)) {
    return status;
  }
  // Taken once, directly after the failed copy, so that no later library call can replace it. 2002
  // is reported as a media error and 2003 as a write error; any other number goes into the message
  // itself.
  const uint32_t error = KFileGetLastError();
  if (error == 2002) {
    return FileError(LocalizeFormat(
        "{MediaError%dReading%sin%sonDisk%s} {ContactTechSupport} (KVXTarget::DoKVXCopy)", 2002,
        ToSlashPath(source.GetName()), ToSlashPath(ArchiveDisplayName(archive)),
        VolumeNameOfPath(ArchiveDisplayName(archive))));
  }
  if (error == 2003) {
    return FileError(LocalizeFormat(
        "{ErrorWriting%s} {ContactTechSupport} (KVXTarget::DoKVXCopy)", EntryText(destination)));
  }
  return FileError(LocalizeFormat("{Error%dWriting%s} {ContactTechSupport} (KVXTarget::DoKVXCopy)",
                                  static_cast<int32_t>(error), EntryText(destination)));
}

InstallerStatus KVXTarget::ReleaseTarget() {
  // Read once, so that the closing and the removal of the backup below act on the same answer even
  // if a cancel arrives in between.
  const bool cancelled = GetRunHooks().IsCancelRequested();
  InstallerStatus status = CloseArchive(cancelled);
  // A run that failed or was cancelled undoes the working file; the library's backup of it
  // beside it is left to no one else. (Without a working name the backup guards the archive.)
  if ((cancelled || status.IsFailure()) && !m_workingPath.empty() &&
      m_workingPath != ToSlashPath(m_archivePath)) {
    char backup[4096] = {};
    Quillmar::File::MakeWriteCacheBackupPath(backup, sizeof backup, m_workingPath.c_str());
    std::error_code error;
    // The error code form does not throw, and its result does not change the status: a backup that
    // was never made is no failure of the release.
    std::filesystem::remove(backup, error);
  }
  return status;
}

// Opens the file anew by its path, so the check works on what was written and not on the state of
// the handle that wrote it. A file that cannot be opened as an archive counts as damaged, and the
// new handle is closed whatever the check finds.
bool KVXTarget::VerifyOnDisk() const {
  uint64_t written = 0;
  if (!KFileOpenArchive(m_workingPath.c_str(), 0, K::kOpenNoSearch, &written) || written == 0) {
    return false;
  }
  const bool whole = KFileVerifyArchiveFile(written);
  KFileCloseArchive(written);
  return whole;
}

InstallerStatus KVXTarget::CloseArchive(bool cancelled) {
  InstallerStatus status;
  // A target that was never written to has nothing to close, and its release succeeds without
  // creating an archive.
  if (m_archive == 0) return status;
  // Jobs still queued may write through the handle, so they have to finish before it is closed.
  status.Merge(GetInstallerEngine().WaitForJobs(false));
  const uint64_t archive = m_archive;
  // Cleared before any of the closes below, so that neither the destructor nor a second release
  // closes the same handle again.
  m_archive = 0;
  if (cancelled) {
    KFileFlushAndCloseArchive(archive);
    return status;
  }
  // Fetched through the handle while that is still valid; the reference is needed after the close,
  // to ask for the final size.
  K::ArchiveFileRef unit;
  if (!KFileGetArchiveIOUnit(archive, &unit) || !unit) {
    KFileFlushAndCloseArchive(archive);
    return FileError(LocalizeFormat(
        "Unable to retrieve the IOUnit for \"%s\". {ContactTechSupport} "
        "(KVXTarget::ReleaseTarget)",
        ToSlashPath(m_archivePath)));
  }
  if (!KFileCloseArchive(archive)) {
    // An error from the jobs is kept, since it came first; the close error replaces only a lesser
    // status.
    if (status.Code() < kStatusError) {
      status = FileError(LocalizeFormat("{Error%dClosing%s} {ContactTechSupport}",
                                        static_cast<int32_t>(KFileGetLastError()),
                                        ToSlashPath(m_archivePath)));
    }
    return status;
  }
  // The archive is checked as the disk holds it once its close has written its tables (before
  // the close its file has none).
  if (status.Code() < kStatusError && !VerifyOnDisk()) {
    status = FileError(LocalizeFormat("{ErrorVerifying%sonDisk%s} {ContactTechSupport}",
                                      ToSlashPath(m_archivePath),
                                      VolumeNameOfPath(ToSlashPath(m_archivePath))));
    return status;
  }
  if (status.Code() < kStatusError) {
    const int64_t size = unit->GetSize();
    if (size < 0) {
      status = FileError(LocalizeFormat(
          "{Error%dGettingSizeOf%s} {ContactTechSupport} (KVXTarget::ReportConsumedDiskSpace)",
          static_cast<int32_t>(Quillmar::Error::GetLast()), ToSlashPath(m_archivePath)));
    } else {
      // Only growth counts: from 10,000,000 to 12,500,000 bytes adds 2,500,000. Without the test,
      // an archive that shrank would give a negative difference, which the unsigned cast turns
      // into a huge number.
      if (size > m_lastArchiveSize) AddInstalledBytes(static_cast<uint64_t>(size - m_lastArchiveSize));
      m_lastArchiveSize = size;
    }
  }
  return status;
}

}  // namespace Installer
