/*
 * Opens an archive either as a read source with optional views or as a writable cache, then serves
 * enumeration, named file opens and piece lookups over it. Open picks the path from m_target and
 * fills m_archive and m_viewHandles. OpenEnumerator takes the next view through NextView, and the
 * index this moves, m_viewIndex, also decides which handle OpenFile reads through. Views and the
 * override priority therefore have to be set before Open. A separate copy routine moves one file
 * between archives and checks digests before keeping the result.
 */
#include "agent/patcher/FileContainer.h"

#include <cstdio>
#include <vector>

#include "agent/service/base/Log.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Path.h"
#include "core/System/String/String.h"

namespace Vedev {

namespace {

// The file interface's open mode that touches a sparse path (read, write, create new).
constexpr uint32_t kTouchOpenMode = 3087;
// The creation record of a cache archive.
constexpr uint32_t kCacheOpenMode = 1039;
constexpr uint32_t kCacheSectorSize = 16384;
constexpr uint32_t kCacheChunkSize = 16384;

constexpr const char* kMd5ListSuffix = "-md5.lst";

}  // namespace

// ---- IFileContainer ----

bool IFileContainer::ForEachEntry(const EntryCallback& file, const EntryCallback& deleted) {
  // One call covers one view, so a container with three views takes three calls. The enumerator
  // stays open afterwards, until the next OpenEnumerator or a close. A callback may open the named
  // file on the container, since the index already points at this view, but must not call
  // OpenEnumerator, which would close the enumerator in use.
  Quillmar::Kavex::Enumerator* enumerator = OpenEnumerator();
  if (enumerator == nullptr) return false;
  // The buffer is reused for each entry, so a callback that keeps the name has to copy it.
  char name[1024];
  for (;;) {
    const int result = KFileEnumerateArchive(enumerator, name, sizeof name);
    if (result == Quillmar::Kavex::kEnumerateFile) {
      if (file && !file(*this, name)) break;
    } else if (result == Quillmar::Kavex::kEnumerateDeleteMarker) {
      if (deleted && !deleted(*this, name)) break;
    } else {
      break;
    }
  }
  // Also true when a callback stopped the walk; a caller that needs to tell the difference has to
  // record it in the callback.
  return true;
}

// ---- ArchiveHelper ----

ArchiveHelper::ArchiveHelper(std::string path, uint32_t priority, uint32_t kind, bool useSparse,
                             bool target, const char* prefix)
    : m_path(std::move(path)),
      m_priority(priority),
      m_kind(kind),
      m_target(target),
      m_useSparse(useSparse) {
  if (prefix != nullptr) {
    const std::string text(prefix);
    // With path "/data/x.kvx" and prefix "/data" (5 characters), substr(6) gives "x.kvx". A path
    // equal to the prefix leaves the name empty.
    if (m_path.compare(0, text.size(), text) == 0 && m_path.size() > text.size()) {
      m_relativeName = m_path.substr(text.size() + 1);
    }
  }
}

// Closes without flushing, so a written cache needs CloseAndFlush before its last reference goes.
ArchiveHelper::~ArchiveHelper() {
  Close();
}

void ArchiveHelper::AddView(const std::string& name) {
  for (const std::string& view : m_views) {
    if (view == name) return;
  }
  m_views.push_back(name);
  // Rewinding also sends OpenFile back to the archive handle until the next view is taken. A
  // duplicate name returns earlier and leaves the walk where it was.
  m_viewIndex = 0;
}

bool ArchiveHelper::NextView(std::string* name) {
  if (m_views.empty()) {
    // The flag lets the empty name out once, which ends a loop over OpenEnumerator for a container
    // without views. Closing resets neither this flag nor m_viewIndex, so reopening does not
    // restart a walk.
    if (m_viewsDone) return false;
    m_viewsDone = true;
    name->clear();
    return true;
  }
  if (m_viewIndex >= m_views.size()) return false;
  *name = m_views[m_viewIndex++];
  return true;
}

bool ArchiveHelper::IsStreamed() const {
  Quillmar::Kavex::ArchiveFileRef file;
  return m_archive != 0 && KFileGetArchiveIOUnit(m_archive, &file) && file &&
         file->HasStreamedStorage();
}

PieceRange ArchiveHelper::GetPieceRange(uint64_t offset, uint64_t length) const {
  if (m_firstPiece < 0 || m_pieceSize <= 0) return {};
  const uint64_t size = static_cast<uint64_t>(m_pieceSize);
  // The last byte of the range, not the one behind it: a range that ends on a piece boundary
  // does not need the next piece, which at the end of the file is not the file's at all.
  const uint64_t span = length > 0 ? length - 1 : 0;
  // Guards the sum below against wrapping round to a small offset, which would name a wrong piece.
  if (span > UINT64_MAX - offset) return {};
  const uint64_t first = static_cast<uint64_t>(m_firstPiece) + offset / size;
  // With first piece 10 and piece size 100, offset 150 and length 50 end at byte 199, so both ends
  // are piece 11; counting to byte 200 would have added piece 12.
  const uint64_t last = static_cast<uint64_t>(m_firstPiece) + (offset + span) / size;
  if (last > static_cast<uint64_t>(m_lastPiece) || first > last) return {};
  return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

bool ArchiveHelper::OpenFile(const char* name, uint32_t flags, KFileHandle* out) {
  uint64_t through = m_archive;
  // m_viewIndex is one past the view being walked, hence the minus one. When views were not
  // opened, as for a target, there is no handle at that index and the archive handle serves.
  if (m_viewIndex > 0 && m_viewIndex - 1 < m_viewHandles.size()) {
    through = m_viewHandles[m_viewIndex - 1];
  }
  return through != 0 && KFileOpenFile(through, name, flags, out);
}

void ArchiveHelper::TouchSparse() const {
  Quillmar::File::PreallocateInfo request;
  Quillmar::File::PreallocateInfo::Init(&request);
  request.skip = 1;
  Quillmar::File::Handle* handle = nullptr;
  // The outcome is not reported: OpenSource goes on to open the archive either way, and that call
  // decides success.
  if (Quillmar::File::OpenEx(m_path.c_str(), kTouchOpenMode, &request, &handle) &&
      handle != nullptr) {
    Quillmar::File::Close(handle);
  }
}

bool ArchiveHelper::OpenSource(bool openViews) {
  if (m_useSparse) TouchSparse();
  if (!KFileOpenArchive(m_path.c_str(), m_priority, kSourceOpenFlags, &m_archive)) return false;
  if (!openViews) return true;
  for (const std::string& view : m_views) {
    const uint32_t priority =
        !m_overrideViewName.empty() && m_overrideViewName == view ? m_overrideViewPriority
                                                                   : m_priority;
    uint64_t handle = 0;
    if (!KFileOpenArchiveView(m_archive, view.c_str(), priority, &handle)) return false;
    // Handles are pushed in the order of m_views, because OpenFile uses the same index for both
    // lists. A failure part way leaves the earlier handles here for Open to close.
    m_viewHandles.push_back(handle);
  }
  return true;
}

bool ArchiveHelper::OpenTarget() {
  if (KFileOpenArchive(m_path.c_str(), m_priority, kTargetOpenFlags, &m_archive)) return true;
  // A cache that cannot be opened holds nothing that cannot be rebuilt: start it again.
  if (Quillmar::File::GetFileType(m_path.c_str()) != Quillmar::File::kKindMissing &&
      !Quillmar::File::Delete(m_path.c_str())) {
    return false;
  }
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  params.priority = m_priority;
  params.openMode = kCacheOpenMode;
  params.settings.sectorSize = kCacheSectorSize;
  params.settings.rawChunkSize = kCacheChunkSize;
  char folder[1024];
  Quillmar::File::SplitPath(m_path.c_str(), folder, sizeof folder, nullptr, 0);
  // The folder has to exist before the archive is created in it. A bare file name has an empty
  // folder part and skips this.
  if (folder[0] != 0 && !Quillmar::File::IsDirectory(folder) &&
      !Quillmar::File::MakeDirectory(folder, true)) {
    return false;
  }
  return KFileCreateArchive(m_path.c_str(), &m_archive, &params);
}

bool ArchiveHelper::Open(bool openViews) {
  // A second call succeeds without looking at openViews, so views left out by a first Open(false)
  // stay closed until the container is closed and opened again.
  if (m_archive != 0) return true;
  if (m_target ? OpenTarget() : OpenSource(openViews)) {
    // A damaged file of a cache is loaded again from the archives behind it.
    if (m_target) Quillmar::Kavex::SetCacheArchive(m_archive, true);
    return true;
  }
  LogAndPrint(kLogErrors, "Patch Application Initialization - Failed to open archive '%s'\n",
              m_path.c_str());
  Close();
  return false;
}

void ArchiveHelper::CloseAll(bool flush) {
  // The enumerator and views go before the archive they were opened from. Clearing each handle
  // makes a repeated close harmless, which Open's failure path followed by the destructor relies
  // on.
  CloseEnumerator();
  for (uint64_t view : m_viewHandles) KFileCloseArchive(view);
  m_viewHandles.clear();
  if (m_archive != 0) flush ? KFileFlushAndCloseArchive(m_archive) : KFileCloseArchive(m_archive);
  m_archive = 0;
}

void ArchiveHelper::Close() {
  CloseAll(false);
}

void ArchiveHelper::CloseAndFlush() {
  CloseAll(true);
}

// The priority is read while OpenSource opens the views, so a call after that has no effect on
// handles already open.
void ArchiveHelper::SetOverrideView(const std::string& name, uint32_t priority) {
  m_overrideViewName = name;
  m_overrideViewPriority = priority;
}

Quillmar::Kavex::Enumerator* ArchiveHelper::OpenEnumerator() {
  CloseEnumerator();
  std::string view;
  if (m_archive == 0 || !NextView(&view)) return nullptr;
  std::printf("Opening Enumerator for Archive/View %s#%s\n", m_path.c_str(), view.c_str());
  // NextView has already moved on, so a view whose enumerator fails to open counts as walked.
  if (!KFileOpenArchiveEnumerator(m_archive, view.c_str(), kEnumerateFlags, &m_enumerator)) {
    m_enumerator = nullptr;
  }
  return m_enumerator;
}

bool ArchiveHelper::CloseEnumerator() {
  if (m_enumerator == nullptr) return true;
  const bool closed = KFileCloseArchiveEnumerator(m_enumerator);
  m_enumerator = nullptr;
  return closed;
}

// The last piece is inclusive and the piece size is in bytes. A negative first piece or a size of
// zero or less makes GetPieceRange answer unknown.
void ArchiveHelper::SetPieceRange(int32_t first, int32_t last, int32_t pieceSize) {
  m_firstPiece = first;
  m_lastPiece = last;
  m_pieceSize = pieceSize;
}

bool ArchiveHelper::MatchesMd5List(const char* entryName) const {
  const std::string name(entryName != nullptr ? entryName : "");
  const size_t at = name.find(kMd5ListSuffix);
  if (at == std::string::npos) return false;
  // For "base-md5.lst" this builds "base.kvx", which is compared with the archive's file name
  // regardless of case.
  const std::string own = name.substr(0, at) + ".kvx";
  return Quillmar::String::EqualsNoCase(own.c_str(),
                                        Quillmar::File::GetFileNamePart(m_path.c_str()));
}

// ---- Files ----

AutocloseFile::~AutocloseFile() {
  KFileCloseFile(m_file);
}

Quillmar::Util::MD5Digest GetFileDigest(KFileHandle file) {
  // Zeroed first because the call's result is not checked; CopyArchiveFileVerified takes all zeros
  // as no digest kept.
  Quillmar::Util::MD5Digest digest{};
  KFileGetFileMD5(file, digest.data());
  return digest;
}

bool CopyArchiveFileVerified(KFileHandle source, const char* name, uint64_t targetArchive) {
  const int64_t size = KFileGetFileSize(source);
  // The read and write counts are 32 bits wide and the whole file is held in memory, so larger
  // files are refused before anything is created.
  if (size < 0 || size > UINT32_MAX) return false;
  const uint32_t count = static_cast<uint32_t>(size);
  std::vector<uint8_t> buffer(count);
  uint32_t read = 0;
  if (count > 0 && (!KFileReadFileAt(source, buffer.data(), 0, count, &read) || read != count)) {
    return false;
  }
  // What the written file must hold: the digest the archive keeps for the source, or, when it
  // keeps none, the digest of what was read.
  Quillmar::Util::MD5Digest expected = GetFileDigest(source);
  if (Quillmar::Util::IsZeroDigest(expected)) {
    Quillmar::Util::MD5(expected.data(), buffer.data(), count);
  }
  KFileHandle created = nullptr;
  if (!KFileCreateFile(targetArchive, name, count, kCreateCompressed, &created)) return false;
  const bool written = count == 0 || KFileWriteFile(created, buffer.data(), count);
  // Taken while the handle is still open, since the digest is asked for by handle; the close then
  // comes before the delete by name.
  const Quillmar::Util::MD5Digest made = GetFileDigest(created);
  KFileCloseFile(created);
  // A file cut short by a failed write would pass for a whole rebuilt copy later on. Nothing to
  // compare for an empty file: the archive keeps no digest of nothing written.
  if (!written || (count > 0 && !(made == expected))) {
    KFileDeleteFile(targetArchive, name, 0);
    return false;
  }
  return true;
}

}  // namespace Vedev
