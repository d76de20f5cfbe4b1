// Opening archives: an archive inside a file (header search and check), a folder treated as an
// archive, and a view onto a sub-folder of an open archive.
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/internal/LibraryState.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/Path.h"
#include "core/System/String/String.h"

namespace Quillmar::Kavex {

namespace {

namespace F = Format;

// Tag of the range transport's details: a failed HTTP fetch.
constexpr int32_t kTransportDetailTag = 21;

// Creates a record and registers it; reports the out-of-handles failure with the caller's text.
std::unique_ptr<ArchiveRecord> NewRegisteredRecord(uint32_t priority, const char* path) {
  std::unique_ptr<ArchiveRecord> record = CreateArchiveRecord(priority);
  // After success the caller must release() the unique_ptr, or the record would be destroyed while
  // its handle still refers to it; on failure it is freed here.
  if (!KFileAllocArchiveHandle(record.get(), nullptr)) {
    SetThreadError(KFILE_ERROR_OUT_OF_HANDLES);
    ReportError(KFILE_ERROR_OUT_OF_HANDLES, "KFileOpenArchive - Out of Archive Handles - %s", path);
    return nullptr;
  }
  return record;
}

std::string CutPath(const char* path) {
  std::string text = path != nullptr ? path : "";
  if (text.size() > kArchivePathMax) text.resize(kArchivePathMax);
  return text;
}

// '/' to '\' and a trailing '\' (when not empty), at most 1023 characters in all.
std::string BackslashFolder(const std::string& folder) {
  std::string text = folder;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  // FindInArchive puts this text straight before a name, so the separator has to be there:
  // "maps/day" becomes "maps\day\". An empty folder stays empty and means no prefix.
  if (!text.empty() && text.back() != '\\') text.push_back('\\');
  if (text.size() > kArchivePathMax) text.resize(kArchivePathMax);
  return text;
}

std::string JoinFolder(const std::string& folder, const char* name) {
  char joined[1025];
  Quillmar::File::PathJoin(joined, sizeof joined, folder.c_str(), name != nullptr ? name : "");
  return joined;
}

// The bytes of the file around the search position: a window of up to 4096 bytes.
class SearchWindow {
 public:
  explicit SearchWindow(IArchiveFile* file) : m_file(file) {}

  // No range check is made; position must lie in the window, which callers learn from Available.
  uint8_t* At(uint64_t position) { return m_bytes + (position - m_start); }
  uint64_t Start() const { return m_start; }
  uint32_t Count() const { return m_count; }
  // Bytes held from position on (0 when outside the window).
  uint32_t Available(uint64_t position) const {
    if (position < m_start || position >= m_start + m_count) return 0;
    return static_cast<uint32_t>(m_start + m_count - position);
  }
  // A candidate is examined on complete bytes: refill at the position unless the window holds a
  // whole header from there, or everything up to the end of the file.
  bool NeedsRefill(uint64_t position, uint64_t fileSize) const {
    const uint32_t available = Available(position);
    if (available == 0) return true;
    return available < F::kHeaderSizeV3 && position + available < fileSize;
  }
  bool Refill(uint64_t position) {
    m_start = position;
    // The count becomes nonzero again only after a good read, so a failed one leaves an empty
    // window and the search runs into its test for too few bytes.
    m_count = 0;
    uint32_t done = 0;
    const bool ok = m_file->ReadAt(m_bytes, static_cast<int64_t>(position), sizeof m_bytes, &done);
    m_count = ok ? (done > sizeof m_bytes ? sizeof m_bytes : done) : 0;
    return ok;
  }
  void Empty() { m_count = 0; }

 private:
  IArchiveFile* m_file;
  uint64_t m_start = 0;
  uint32_t m_count = 0;
  uint8_t m_bytes[F::kSearchWindowSize];
};

bool RefuseNotArchive(const ArchiveRecord* archive) {
  ReportError(KFILE_ERROR_NOT_ARCHIVE, "OpenArchive - KFILE_ERROR_NOT_ARCHIVE - %s",
              archive->path.c_str());
  return false;
}

// Examines the header candidate at `position`; true when it is accepted into archive->header.
bool AcceptCandidate(ArchiveRecord* archive, SearchWindow& window, uint64_t position,
                     uint64_t fileSize, uint32_t flags) {
  // Zeros fill what the window does not supply, so a short header near the end of the file is
  // decoded from a full-size buffer rather than from stray bytes.
  uint8_t bytes[F::kHeaderSizeV3] = {};
  uint32_t available = window.Available(position);
  std::memcpy(bytes, window.At(position), available < sizeof bytes ? available : sizeof bytes);
  if (!HeaderMd5Matches(bytes)) {
    ReportDetail(KFILE_ERROR_NOT_ARCHIVE, kArchiveDetailTag,
                 "%s - Failed to validate archive header hash - %s", "s_OpenArchive",
                 archive->path.c_str());
    const auto repair = GetLibraryHooks().repairHeaderV3;
    // A failed MD5 rules the candidate out unless the repair hook can run and succeeds: repairs
    // must be enabled, the open not limited to local data and a hook installed.
    if (RepairDisabled() || (flags & kOpenLocalOnly) != 0 || repair == nullptr ||
        !repair(archive->file.Get(), window.At(position), static_cast<int64_t>(position),
                available)) {
      return false;
    }
    available = window.Available(position);
    // The hook was given the window's own bytes, so the earlier copy may be stale and is taken
    // again.
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, window.At(position), available < sizeof bytes ? available : sizeof bytes);
  }
  ArchiveHeader header;
  DecodeArchiveHeader(bytes, &header);
  // The record's header is written only after acceptance, so a refused candidate leaves the header
  // of an earlier one as it was.
  if (CheckHeader(&header, fileSize) != HeaderVerdict::kAccepted) return false;
  archive->header = header;
  return true;
}

// The found archive's place and user data, kept while the search goes on (flag 0x20).
struct FoundArchive {
  bool found = false;
  uint64_t position = 0;
  uint64_t userDataPosition = 0;
  uint32_t userDataSize = 0;
};

bool FinishOpen(ArchiveRecord* archive, uint64_t position, uint32_t flags, uint64_t* handle) {
  archive->archiveOffset = position;
  archive->endOfArchive = position + archive->header.archiveSize64;
  archive->createParams.sectorSize = archive->header.SectorSize();
  if ((flags & kOpenNoSetFileSize) != 0) archive->createParams.setFileSize = 0;
  archive->checksumFlags = 5;
  archive->compressionList = {2, 0};
  // The search reads at positions counted from the start of the file, so the base offset may
  // change only once it is over; the tables are loaded after this line.
  archive->file->SetBaseOffset(static_cast<int64_t>(position));
  if ((flags & kOpenReadTables) != 0) {
    const auto load = GetLibraryHooks().loadTables;
    if (load == nullptr || !load(archive)) {
      ReportError(KFILE_ERROR_INIT_TABLES, "OpenArchive - INIT TABLE ERROR - %s",
                  archive->path.c_str());
      return false;
    }
  }
  *handle = archive->handle;
  // The limit to local data holds for the opening only and is taken off the record once that has
  // succeeded.
  archive->openFlags &= ~kOpenLocalOnly;
  return true;
}

}  // namespace

// Each pass looks at one position: it makes sure of the bytes, then follows a user data block,
// accepts a header, or moves on by kHeaderAlignment. With kOpenLastArchive an accepted header is
// only remembered and the search goes on behind it; when the bytes run out it returns to the last
// one remembered. On failure the record is left to the caller, which releases it.
bool OpenArchive(ArchiveRecord* archive, uint32_t flags, uint64_t* handle) {
  IArchiveFile* file = archive->file.Get();
  if (file == nullptr) return RefuseNotArchive(archive);
  const int64_t size = file->GetSize();
  // A negative size counts as 0, which makes the first pass refuse the file.
  const uint64_t fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  SearchWindow window(file);
  uint64_t position = 0;
  FoundArchive found;
  bool stopSearching = false;
  bool repairOffered = false;
  for (;;) {
    if (window.NeedsRefill(position, fileSize)) {
      if ((flags & kOpenLocalOnly) != 0 &&
          !file->IsRangeLocal(static_cast<int64_t>(position), F::kSearchWindowSize)) {
        ReportError(KFILE_ERROR_NOT_LOCAL, "OpenArchive - not local");
        return false;
      }
      // Only a failure of the transport ends the open here; another failed read leaves no bytes
      // and runs into the next test.
      if (!window.Refill(position) && ThreadHasDetailTag(kTransportDetailTag)) {
        ReportError(KFILE_ERROR_NOT_LOCAL, "OpenArchive - HTTP error - %s", archive->path.c_str());
        return false;
      }
    }
    if (window.Available(position) < F::kMinimumHeaderBytes ||
        position + F::kMinimumHeaderBytes > fileSize) {
      if ((flags & kOpenLastArchive) != 0 && found.found && !stopSearching) {
        // The remembered place is visited a second time: its header is read and checked again, and
        // stopSearching lets it finish instead of being remembered once more. If that visit fails,
        // stopSearching also keeps the search from coming back here without end.
        position = found.position;
        archive->userDataPosition = found.userDataPosition;
        archive->userDataSize = found.userDataSize;
        window.Empty();
        stopSearching = true;
        continue;
      }
      return RefuseNotArchive(archive);
    }
    const uint8_t* at = window.At(position);
    const uint32_t word = Le32(at);
    // A user data block at 512 whose third word is 1024 sends the search to 1536, even with
    // kOpenNoSearch. An offset of 0 would leave the position where it is and loop forever, so such
    // a block is not followed.
    if (word == F::kUserDataMagic && Le32(at + 8) != 0) {
      archive->userDataPosition = position + F::kUserDataHeaderSize;
      archive->userDataSize = Le32(at + 4);
      position += Le32(at + 8);
      continue;
    }
    if (word == F::kArchiveMagic && AcceptCandidate(archive, window, position, fileSize, flags)) {
      if ((flags & kOpenLastArchive) != 0 && !stopSearching) {
        found = {true, position, archive->userDataPosition, archive->userDataSize};
        const uint64_t end = position + archive->header.archiveSize64;
        // Rounds up to a multiple of 512: an archive at 0 with size 5000 gives (5000 + 511) & ~511
        // = 5120.
        uint64_t next = (end + 511) & ~uint64_t{511};
        // An archive of size 0 would be found again and again.
        if (next <= position) next = position + F::kHeaderAlignment;
        position = next;
        continue;
      }
      return FinishOpen(archive, position, flags, handle);
    }
    if ((flags & kOpenNoSearch) == 0) {
      position += F::kHeaderAlignment;
      continue;
    }
    const auto repair = GetLibraryHooks().repairHeaderArea;
    // Reached only with kOpenNoSearch. The hook gets the whole window once; after a repair the
    // window is emptied so that the same position is read afresh, and repairOffered keeps a repair
    // that does not help from repeating without end.
    if (!repairOffered && !RepairDisabled() && (flags & kOpenLocalOnly) == 0 && repair != nullptr) {
      repairOffered = true;
      if (repair(file, static_cast<int64_t>(window.Start()), window.Count())) {
        window.Empty();
        continue;
      }
    }
    return RefuseNotArchive(archive);
  }
}

bool OpenFolderArchive(const char* folder, uint32_t priority, uint32_t flags, uint64_t* handle) {
  std::unique_ptr<ArchiveRecord> record = NewRegisteredRecord(priority, folder);
  if (!record) return false;
  ArchiveRecord* archive = record.release();  // the handle table owns it now
  archive->openFlags = flags;
  char absolute[1024];
  if (!Quillmar::File::MakeAbsolutePath(folder, absolute, sizeof absolute, false)) {
    Quillmar::String::Copy(absolute, folder, sizeof absolute);
  }
  archive->baseFolder = BackslashFolder(absolute);
  AddArchiveOpener(archive, false);
  *handle = archive->handle;
  return true;
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;

bool KFileOpenArchive(const char* path, uint32_t priority, uint32_t flags, uint64_t* handle) {
  if (handle == nullptr) return false;
  *handle = 0;
  K::EnsureLibraryState();
  std::string target = path != nullptr ? path : "";
  uint32_t kind = Quillmar::File::GetFileType(target.c_str());
  // Only a missing path without a root gets a second try, as the full path from KFileMakeFullPath;
  // a rooted one is reported as not found.
  if (kind == Quillmar::File::kKindMissing && Quillmar::File::GetRootChars(target.c_str()) == 0) {
    char full[1024];
    if (KFileMakeFullPath(target.c_str(), full)) {
      target = full;
      kind = Quillmar::File::GetFileType(target.c_str());
    }
  }
  if (kind == Quillmar::File::kKindFolder) {
    return K::OpenFolderArchive(target.c_str(), priority, flags, handle);
  }
  if (kind == Quillmar::File::kKindFile) {
    uint32_t fileFlags = (flags & K::kOpenFileModeBit) | 9;
    // This runs before the file is opened, and the writable flag is added only after it, so
    // RestoreBeforeOpen is called without that flag.
    if (!K::RestoreBeforeOpen(target.c_str(), fileFlags)) return false;
    if ((flags & K::kOpenWritable) != 0) fileFlags |= K::kArchiveFileWritable;
    K::ArchiveFileRef file;
    if (!K::OpenArchiveFile(target.c_str(), fileFlags, &file)) {
      // The thread's error detail decides whether the failure is reported as a failed open or as a
      // file that was not found.
      if (K::ThreadHasDetail(Quillmar::File::kErrorOpenFailed,
                             Quillmar::File::kDetailTagFileSystem)) {
        K::ReportError(K::KFILE_ERROR_OPEN_FAILED, "KFileOpenArchive - Open Failed - %s",
                       target.c_str());
      } else {
        K::ReportError(K::KFILE_ERROR_FILE_NOT_FOUND,
                       "KFileOpenArchive - KFILE_ERROR_FILE_NOT_FOUND - %s", target.c_str());
      }
      return false;
    }
    return KFileOpenArchiveInternal(file.Get(), target.c_str(), priority, flags, handle);
  }
  K::ReportError(K::KFILE_ERROR_FILE_NOT_FOUND,
                 "KFileOpenArchive - KFILE_ERROR_FILE_NOT_FOUND - %s", target.c_str());
  return false;
}

bool KFileOpenArchiveInternal(K::IArchiveFile* file, const char* path, uint32_t priority,
                              uint32_t flags, uint64_t* handle) {
  if (handle == nullptr) return false;
  *handle = 0;
  std::unique_ptr<K::ArchiveRecord> record = K::NewRegisteredRecord(priority, path);
  if (!record) return false;
  K::ArchiveRecord* archive = record.release();  // the handle table owns it now
  archive->openFlags = flags;
  archive->path = K::CutPath(path);
  archive->file = K::ArchiveFileRef(file);
  if (!K::OpenArchive(archive, flags, handle)) {
    *handle = 0;
    // The record already belongs to the handle table, so it has to go through ReleaseArchive; no
    // opener has been added yet.
    K::ReleaseArchive(archive);
    return false;
  }
  K::AddArchiveOpener(archive, false);
  return true;
}

bool KFileOpenArchiveView(uint64_t archiveHandle, const char* subFolder, uint32_t priority,
                          uint64_t* handle) {
  if (handle == nullptr) return false;
  *handle = 0;
  K::ArchivePtrLock parent = K::ArchivePtrLock::Hold(archiveHandle);
  if (!parent) return false;
  if (parent->IsFolder()) {
    // A view of a folder archive is a folder inside it.
    if (subFolder != nullptr && subFolder[0] != 0 && !Quillmar::File::IsConfinedName(subFolder)) {
      // The name is refused before it is joined, as the joined path is opened from disk like any
      // other.
      K::SetThreadError(K::KFILE_ERROR_FILE_NOT_FOUND);
      return false;
    }
    const std::string joined = K::JoinFolder(parent->baseFolder, subFolder);
    return KFileOpenArchive(joined.c_str(), priority, parent->openFlags, handle);
  }
  // A view of a view is hung on the real parent with the folders joined: "day" under a view of
  // "maps\" becomes "maps\day" there. So a view's parentHandle does not name another view, and
  // FindInArchive has to go up just one step.
  if (parent->IsView()) {
    const std::string joined = K::JoinFolder(parent->baseFolder, subFolder);
    return KFileOpenArchiveView(parent->parentHandle, joined.c_str(), priority, handle);
  }
  std::unique_ptr<K::ArchiveRecord> record = K::CreateArchiveRecord(priority);
  if (!K::KFileAllocArchiveHandle(record.get(), nullptr)) {
    K::SetThreadError(K::KFILE_ERROR_OUT_OF_HANDLES);
    K::ReportError(K::KFILE_ERROR_OUT_OF_HANDLES,
                   "KFileOpenArchiveView - Out of Archive Handles - %s / %s", parent->path.c_str(),
                   subFolder != nullptr ? subFolder : "");
    return false;
  }
  K::ArchiveRecord* view = record.release();
  view->openFlags = parent->openFlags;
  view->path = parent->path;
  K::GetArchivePtr(parent->handle, true);  // the view's table reference on its parent
  // View and parent share one file object; the view does no header search of its own.
  view->file = parent->file;
  view->parentHandle = parent->handle;
  // A null or empty sub-folder gives an empty prefix, so names are then looked up in the parent
  // just as they are given.
  view->baseFolder = K::BackslashFolder(subFolder != nullptr ? subFolder : "");
  K::AddArchiveOpener(view, false);
  *handle = view->handle;
  return true;
}

void KFileRestoreWriteCacheBackup(K::IArchiveFile* file) {
  K::RestoreWriteCacheBackup(file);
}
