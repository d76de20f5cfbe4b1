// Archives as the installer opens them, and the enumeration of their files. KVXArchive wraps one
// archive handle: an archive file on disk (also through a stream cipher key), or an archive
// stored as a file inside another archive; KVXEnumerator wraps one enumeration. Every failure of
// the archive library is answered as an InstallerStatus of code 3 with a localized "{Key}"
// message (detail 108 for failed opens and closes, 111 otherwise); an object that already holds
// an archive or enumeration refuses another open with "{File%sAlreadyOpenedAs%s}" and keeps it.
//
// An archive inside an archive is read through its file in the outer archive, which the inner
// archive holds (the outer archive stays alive while the inner one is open). Its reads are
// serialised on that file, so any thread may read the inner archive.
//
// Plain objects owned by whoever declares them; one thread at a time; not copied. Destroying one
// closes what it holds (statuses dropped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"
#include "archive/Packages/Kavex/FileHandle.h"

namespace Quillmar::Kavex {
class Enumerator;
}  // namespace Quillmar::Kavex

namespace Installer {

class KVXEnumerator {
 public:
  KVXEnumerator() = default;
  ~KVXEnumerator();
  KVXEnumerator(const KVXEnumerator&) = delete;
  KVXEnumerator& operator=(const KVXEnumerator&) = delete;

  // Enumerates the archive's names that start with `mask` ("" for all) with the library's
  // enumeration flags (3: recursive files; 19: the same in block order).
  InstallerStatus Open(uint64_t archive, const std::string& mask, uint32_t flags);
  // The next name; `deleted` tells a name the library reports as not present. At the end the
  // name is "" and the answer ok: callers stop on the empty name.
  InstallerStatus Enumerate(std::string* name, bool* deleted);
  InstallerStatus Enumerate(std::string* name) {
    bool deleted = false;
    return Enumerate(name, &deleted);
  }
  InstallerStatus Close();
  bool IsOpen() const { return m_enumerator != nullptr; }

 private:
  Quillmar::Kavex::Enumerator* m_enumerator = nullptr;
  uint64_t m_archive = 0;
};

class KVXArchive {
 public:
  KVXArchive() = default;
  ~KVXArchive();
  KVXArchive(const KVXArchive&) = delete;
  KVXArchive& operator=(const KVXArchive&) = delete;

  // Opens the archive file (or folder archive) at `path` with the search priority and the
  // library's open flags (0x8000 is added).
  InstallerStatus Open(const std::string& path, uint32_t priority, uint32_t flags);
  // Opens the archive file at `path` through the stream cipher with `key` (length 0: none).
  InstallerStatus Open(const std::string& path, const void* key, uint32_t keyLength,
                       uint32_t priority, uint32_t flags);
  // Opens the archive stored as `innerName` in the open archive `outer`.
  InstallerStatus OpenKVXInKVX(uint64_t outer, const std::string& innerName, uint32_t flags);
  // Opens the archive on an open file of the archive library, which the archive then holds
  // (also when the open fails: the file is closed then). `name` names it in messages.
  InstallerStatus OpenOnFile(KFileHandle file, const std::string& name, uint32_t priority,
                             uint32_t flags);
  // Hands the archive over to the caller, who closes it; this object holds none afterwards.
  uint64_t Release() {
    const uint64_t handle = m_handle;
    m_handle = 0;
    return handle;
  }
  // Closes; the handle is 0 afterwards even when the close failed.
  InstallerStatus Close();

  bool IsOpen() const { return m_handle != 0; }
  uint64_t GetHandle() const { return m_handle; }
  // ArchiveDisplayName of the handle.
  std::string GetName() const;
  // After a failed open: whether something exists at the path (a missing archive, as opposed to
  // an unreadable one).
  bool ExistsOnDisk() const { return m_existsOnDisk; }

 private:
  InstallerStatus AlreadyOpen(const std::string& name, const char* where) const;

  uint64_t m_handle = 0;
  bool m_existsOnDisk = false;
};

// ---- The names the installer opens archives by ----
// Each archive the installer opens carries, as the archive library's user word, a number that
// stands for the name it was opened by; a file found in the open archives names its archive
// through it, as the install script names archives. The names are kept for the process (their
// numbers never change). Any thread.
void SetArchiveName(uint64_t archive, const std::string& name);
// The name the installer opened the archive by; "" for an archive it did not open.
std::string GetArchiveName(uint64_t archive);

// ---- Discs and volumes ----

// Calls `callback` with each mounted volume on removable media, in mount order, until it answers
// true.
using VolumeCallback = bool (*)(uint16_t reference, const std::string& name, void* context);
void EnumerateVolumes(VolumeCallback callback, void* context);
// The callback that collects the references into the std::vector<uint16_t> behind `context`
// and goes on.
bool CollectVolumeRef(uint16_t reference, const std::string& name, void* context);
// Ejects every mounted volume on removable media (those EnumerateVolumes reports, listed
// once): each is unmounted and its medium ejected; a volume that cannot be is left as it is and
// the others are still ejected.
void EjectRemovableVolumes();
// The root (backslash form, with its trailing separator) of the first removable volume named
// `volumeName` (without regard to case; any volume when empty) that holds `filePath` (any when
// empty); "" when none does.
std::string FindDiscVolume(const std::string& volumeName, const std::string& filePath);

}  // namespace Installer
