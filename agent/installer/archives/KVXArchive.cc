/*
 * Opens, wraps and closes archives of the archive library, walks the names in them, and finds or
 * ejects removable volumes. Each open ends in a library handle kept in m_handle, either straight
 * from a path or through HandleArchiveFile, which turns an open library file into the storage an
 * archive reads from. An open first refuses if the object already holds something and sets the
 * handle after success, so a failed open leaves the object closed. The two opens by path also
 * register the path in a process-wide table, which GetArchiveName later reads through the
 * archive's user word.
 */
#include "agent/installer/archives/KVXArchive.h"

#include <map>
#include <mutex>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/Enumerator.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "platform/FileModes.h"
#include "platform/MountedVolumes.h"

namespace Installer {

namespace {

namespace K = Quillmar::Kavex;

constexpr uint32_t kArchiveOpenFileMode = 0x8000;  // handed to the file open of the archive
constexpr uint32_t kCipherFileMode = 0x1005;       // KFileOpenIOFile: read an existing file

// The names behind the archives' user words: word n is names[n - 1].
struct ArchiveNames {
  std::mutex mutex;
  std::vector<std::string> names;       // guarded by mutex
  // The reverse of names, used to find a name's existing number. Both are extended under one lock
  // so that words[names[n - 1]] == n holds for each entry. Entries must not be removed or
  // reordered, because open archives carry these numbers.
  std::map<std::string, uint64_t> words;  // guarded by mutex
};

ArchiveNames& Names() {
  static ArchiveNames* names = new ArchiveNames;  // outlives every archive of the process
  return *names;
}

InstallerStatus Failure(int32_t detail, std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {detail, {}});
}

// An archive's underlying file that is an open file of the archive library (a file inside
// another archive, or a disk file read through a cipher stack). It owns the handle and reads at
// offsets only, so the handle's position never matters; writing is refused.
class HandleArchiveFile final : public K::IArchiveFile {
 public:
  HandleArchiveFile(KFileHandle handle, std::string name)
      : m_handle(handle), m_name(std::move(name)) {}

  // Offsets from the archive count from m_base, not from the start of the file: with a base of
  // 512, a read at offset 100 goes to file position 612. A failed read reports 0 bytes, whatever
  // the library left in n.
  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    uint32_t n = 0;
    const bool ok = KFileReadFileAt(m_handle.get(), buffer, offset + m_base, count, &n);
    if (done != nullptr) *done = ok ? n : 0;
    return ok;
  }
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    if (done != nullptr) *done = 0;
    return false;
  }
  // The size is what lies after the base, to match the offsets ReadAt takes: a 1000-byte file with
  // a base of 200 answers 800. A failed query stays -1 and is not shifted by the base, so it
  // remains recognisable as an error.
  int64_t GetSize() override {
    const int64_t size = KFileGetFileSize(m_handle.get());
    return size < 0 ? -1 : size - m_base;
  }
  bool SetSize(int64_t size) override { return false; }
  bool Flush() override { return true; }
  bool ReleaseBuffers() override { return KFileReleaseFileBuffers(m_handle.get()); }
  bool Reopen() override { return true; }
  void SetBaseOffset(int64_t base) override { m_base = base; }
  int64_t GetBaseOffset() const override { return m_base; }
  const char* Name() const override { return m_name.c_str(); }

 private:
  K::OwnedFileHandle m_handle;
  std::string m_name;
  int64_t m_base = 0;
};

// Opens an archive on the file, which the archive then holds.
bool OpenArchiveOnFile(KFileHandle file, const std::string& name, uint32_t priority,
                       uint32_t flags, uint64_t* handle) {
  // The wrapper takes over the file at once, and holder keeps the wrapper alive during the call.
  // If the open fails, dropping holder destroys the wrapper and closes the file, so callers must
  // not close the file themselves after this call, whatever it answers.
  const K::ArchiveFileRef holder(new HandleArchiveFile(file, name));
  return KFileOpenArchiveInternal(holder.Get(), name.c_str(), priority, flags, handle);
}

}  // namespace

// ---- KVXEnumerator ----

KVXEnumerator::~KVXEnumerator() {
  Close();
}

InstallerStatus KVXEnumerator::Open(uint64_t archive, const std::string& mask, uint32_t flags) {
  if (IsOpen()) {
    return Failure(kDetailScriptOrArchive,
                   LocalizeFormat("{File%sAlreadyOpenedAs%s} {ContactTechSupport} "
                                  "(KVXEnumerator::Open)",
                                  ToSlashPath(ArchiveDisplayName(archive)),
                                  ToSlashPath(ArchiveDisplayName(m_archive))));
  }
  K::Enumerator* enumerator = nullptr;
  // A success without an enumerator counts as a failure too, since IsOpen judges by the pointer
  // alone.
  if (!KFileOpenArchiveEnumerator(archive, mask.c_str(), flags, &enumerator) ||
      enumerator == nullptr) {
    return Failure(kDetailScriptOrArchive,
                   LocalizeFormat("{ErrorReading%s} {ContactTechSupport} (KVXEnumerator::Open)",
                                  ToSlashPath(ArchiveDisplayName(archive))));
  }
  // Set together and only now: after a failure the object is still closed and can be opened again.
  m_enumerator = enumerator;
  m_archive = archive;
  return {};
}

// Both outputs are reset first, so an error leaves the same empty name as the end of the
// enumeration. A caller has to look at the status to tell the two apart.
InstallerStatus KVXEnumerator::Enumerate(std::string* name, bool* deleted) {
  name->clear();
  *deleted = false;
  char buffer[1024] = {};
  // Without an open enumeration the library is not called and the result is -1.
  const int result = m_enumerator != nullptr
                         ? KFileEnumerateArchive(m_enumerator, buffer, sizeof buffer)
                         : -1;
  switch (result) {
    case K::kEnumerateEnd:
      return {};
    case K::kEnumerateFile:
    case K::kEnumerateDeleteMarker:
      *name = buffer;
      *deleted = result == K::kEnumerateDeleteMarker;
      return {};
    default:
      return Failure(kDetailScriptOrArchive,
                     LocalizeFormat("{Error%dReading%s} {ContactTechSupport} "
                                    "(KVXEnumerator::Enumerate)",
                                    result, ToSlashPath(ArchiveDisplayName(m_archive))));
  }
}

// Clearing the pointer lets Close run again, as the destructor does after an explicit Close,
// without releasing the enumerator twice.
InstallerStatus KVXEnumerator::Close() {
  if (m_enumerator != nullptr) KFileCloseArchiveEnumerator(m_enumerator);
  m_enumerator = nullptr;
  m_archive = 0;
  return {};
}

// ---- KVXArchive ----

KVXArchive::~KVXArchive() {
  Close();
}

std::string KVXArchive::GetName() const {
  return ArchiveDisplayName(m_handle);
}

// `where` becomes part of the format text before the formatting runs, so it must hold no percent
// sign or braces. The second name in the message is that of the archive this object already holds.
InstallerStatus KVXArchive::AlreadyOpen(const std::string& name, const char* where) const {
  return Failure(kDetailScriptOrArchive,
                 LocalizeFormat(std::string("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (") +
                                    where + ")",
                                ToSlashPath(name), ToSlashPath(GetName())));
}

// Gives each distinct name one number and stores that number in the archive. Opening "a", "b" and
// then "a" again yields the words 1, 2 and 1. Numbering starts at 1 because 0 means that no name
// was set.
void SetArchiveName(uint64_t archive, const std::string& name) {
  if (archive == 0) return;
  ArchiveNames& names = Names();
  uint64_t word;
  {
    std::lock_guard<std::mutex> hold(names.mutex);
    // emplace leaves an existing entry alone, so a known name keeps its number and the proposed
    // one is dropped. Only a new name is appended, which puts it at index word - 1.
    auto [at, added] = names.words.emplace(name, names.names.size() + 1);
    if (added) names.names.push_back(name);
    word = at->second;
  }
  KFileSetArchiveUserWord(archive, word);
}

std::string GetArchiveName(uint64_t archive) {
  const uint64_t word = archive != 0 ? KFileGetArchiveUserWord(archive) : 0;
  ArchiveNames& names = Names();
  std::lock_guard<std::mutex> hold(names.mutex);
  // The range check covers a word that is not from this table. With two names, word 2 reads
  // names[1], while 0 and 3 answer "". The string is copied before the lock is released, since a
  // push_back on another thread may move the vector's elements.
  return word != 0 && word <= names.names.size() ? names.names[word - 1] : std::string();
}

InstallerStatus KVXArchive::Open(const std::string& path, uint32_t priority, uint32_t flags) {
  if (IsOpen()) return AlreadyOpen(path, "KVXArchive::Open");
  // An archive file the process may only read (install data on read-only media, another user's
  // files) opens to read: asking for write access as well would refuse it.
  uint32_t fileMode = kArchiveOpenFileMode;
  // Only an existing plain file is tested for write access. A folder archive or a missing path
  // keeps the usual mode, and the open itself then decides.
  if (Quillmar::File::GetFileType(path.c_str()) == Quillmar::File::kKindFile &&
      !Quillmar::Platform::HasAccess(path, Quillmar::Platform::kAccessWrite)) {
    fileMode = 0;
  }
  uint64_t handle = 0;
  if (!KFileOpenArchive(path.c_str(), priority, flags | fileMode, &handle) ||
      handle == 0) {
    // Recorded for ExistsOnDisk, so that the caller can tell a missing archive from one that is
    // there but would not open.
    m_existsOnDisk = Quillmar::File::GetFileType(path.c_str()) != 0;
    return Failure(kDetailFileProblem,
                   LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} (KVXArchive::Open)",
                                  KFileGetLastError(), ToSlashPath(path)));
  }
  m_handle = handle;
  SetArchiveName(handle, path);
  return {};
}

InstallerStatus KVXArchive::Open(const std::string& path, const void* key, uint32_t keyLength,
                                 uint32_t priority, uint32_t flags) {
  if (IsOpen()) return AlreadyOpen(path, "KVXArchive::Open");
  KFileHandle file = nullptr;
  const bool opened = KFileOpenIOFile(path.c_str(), kCipherFileMode,
                                      static_cast<const char*>(key), keyLength, &file);
  if (opened && file == nullptr) return {};
  uint64_t handle = 0;
  // The archive is opened on the cipher file rather than on the path, so its reads pass through
  // the cipher. From this call on the file belongs to the wrapper, which is why the failure path
  // below does not close it.
  if (opened && OpenArchiveOnFile(file, path, priority, flags, &handle) && handle != 0) {
    m_handle = handle;
    SetArchiveName(handle, path);
    return {};
  }
  m_existsOnDisk = Quillmar::File::GetFileType(path.c_str()) != 0;
  return Failure(kDetailFileProblem,
                 LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} (KVXArchive::Open)",
                                KFileGetLastError(), ToSlashPath(path)));
}

InstallerStatus KVXArchive::OpenKVXInKVX(uint64_t outer, const std::string& innerName,
                                         uint32_t flags) {
  if (IsOpen()) return AlreadyOpen(innerName, "KVXArchive::OpenKVXInKVX");
  // Names both archives in the error messages, in the form "outer : inner", as the inner name
  // alone would not tell where it was looked for.
  const std::string both =
      FormatString("%s : %s", ToSlashPath(ArchiveDisplayName(outer)), ToSlashPath(innerName));
  KFileHandle file = nullptr;
  // Locked: the inner archive's reads may come from several threads at once.
  if (!KFileOpenFile(outer, innerName.c_str(), K::kFileOpenLocked, &file) || file == nullptr) {
    return Failure(kDetailFileProblem,
                   LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} "
                                  "(KVXArchive::OpenKVXInKVX/KFileOpenFileEx)",
                                  KFileGetLastError(), both));
  }
  uint64_t handle = 0;
  // The priority is fixed at 0 here, as this open takes none from its caller.
  if (!OpenArchiveOnFile(file, innerName, 0, flags, &handle) || handle == 0) {
    m_existsOnDisk = Quillmar::File::GetFileType(innerName.c_str()) != 0;
    return Failure(kDetailFileProblem,
                   LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} "
                                  "(KVXArchive::OpenKVXInKVX/KFileOpenArchive)",
                                  KFileGetLastError(), both));
  }
  m_handle = handle;
  return {};
}

InstallerStatus KVXArchive::OpenOnFile(KFileHandle file, const std::string& name,
                                       uint32_t priority, uint32_t flags) {
  if (IsOpen()) {
    // No wrapper has taken the file yet at this point, so it is closed by hand to keep the promise
    // that the caller gives it up in every case.
    KFileCloseFile(file);
    return AlreadyOpen(name, "KVXArchive::OpenOnFile");
  }
  uint64_t handle = 0;
  // A null file is refused before a wrapper is made for it. When the archive open itself fails,
  // the wrapper has already closed the file.
  if (file == nullptr || !OpenArchiveOnFile(file, name, priority, flags, &handle) ||
      handle == 0) {
    return Failure(kDetailFileProblem,
                   LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} "
                                  "(KVXArchive::OpenOnFile)",
                                  KFileGetLastError(), ToSlashPath(name)));
  }
  m_handle = handle;
  return {};
}

InstallerStatus KVXArchive::Close() {
  if (m_handle == 0) return {};
  // Fetched before the close, because the library can name the archive only while the handle is
  // valid and the failure message needs the name.
  const std::string name = GetName();
  const bool closed = KFileCloseArchive(m_handle);
  // Cleared before the result is looked at, so a failed close is not tried again by the
  // destructor.
  m_handle = 0;
  if (closed) return {};
  return Failure(kDetailFileProblem,
                 LocalizeFormat("{Error%dClosing%s} {ContactTechSupport} "
                                "(KVXArchive::Close/KFileCloseArchive)",
                                KFileGetLastError(), ToSlashPath(name)));
}

// ---- Discs and volumes ----

void EnumerateVolumes(VolumeCallback callback, void* context) {
  for (const Quillmar::Platform::MountedVolume& volume :
       Quillmar::Platform::GetMountedVolumes().Ejectable()) {
    if (callback(volume.reference, volume.name, context)) return;
  }
}

bool CollectVolumeRef(uint16_t reference, const std::string& name, void* context) {
  // `context` must point to a std::vector<uint16_t>; the cast cannot check it. Answering false
  // keeps EnumerateVolumes going.
  static_cast<std::vector<uint16_t>*>(context)->push_back(reference);
  return false;
}

void EjectRemovableVolumes() {
  // One listing: a second one could number the volumes anew where a mount came or went between.
  Quillmar::Platform::MountedVolumes& mounted = Quillmar::Platform::GetMountedVolumes();
  for (const Quillmar::Platform::MountedVolume& volume : mounted.Ejectable()) {
    mounted.Eject(volume);  // a failure leaves it mounted
  }
}

// Takes the first volume in list order that passes both tests, and an empty argument switches its
// test off. With "DISC2" and "data\a.bin", a volume named "Disc2" passes the name test and is
// chosen only if data/a.bin is a file below its root. With both empty, the first removable volume
// is the answer.
std::string FindDiscVolume(const std::string& volumeName, const std::string& filePath) {
  for (const Quillmar::Platform::MountedVolume& volume :
       Quillmar::Platform::GetMountedVolumes().Ejectable()) {
    if (!volumeName.empty() &&
        !Quillmar::String::EqualsNoCase(volume.name.c_str(), volumeName.c_str())) {
      continue;
    }
    if (!filePath.empty()) {
      std::string joined;
      Quillmar::File::PathJoinString(joined, volume.root, ToSlashPath(filePath));
      if (!Quillmar::File::IsFile(joined.c_str())) continue;
    }
    return ToBackslashPath(volume.root);
  }
  return {};
}

}  // namespace Installer
