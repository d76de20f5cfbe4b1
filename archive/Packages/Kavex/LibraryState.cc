#include "archive/Packages/Kavex/internal/LibraryState.h"

#include <atomic>
#include <cstring>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/String/Path.h"
#include "core/System/String/String.h"
#include "core/System/Using/GlobalUse.h"

namespace Quillmar::Kavex {

namespace {

constexpr size_t kPathSize = 260;

struct LibraryState {
  Quillmar::Lock::RecursiveMutex mutex;
  char basePath[kPathSize] = {};    // guarded by mutex
  char logPath[kPathSize] = {};     // guarded by mutex
  uint32_t defaultLookupFlags = 0;  // guarded by mutex
  std::atomic<bool> contentChecks{false};
  std::atomic<bool> attributesDisabled{false};
  std::atomic<bool> noReadRetry{false};
  std::atomic<bool> repairDisabled{false};
};

LibraryState& State() {
  // Made on first use and kept for the life of the process, so that archives closed while the
  // process ends still find it.
  static LibraryState* state = [] {
    // The table reader and the name lookup over all open archives are part of this library:
    // wire them in with the state, so every program that opens archives gets them.
    InstallArchiveTableHooks();
    InstallRepairOnDemandHooks();
    auto* s = new LibraryState;
    if (!Quillmar::Process::GetBundleFolder(s->basePath, sizeof s->basePath)) s->basePath[0] = 0;
    return s;
  }();
  return *state;
}

void SetBundleFolderAsBase(LibraryState& s) {
  if (!Quillmar::Process::GetBundleFolder(s.basePath, sizeof s.basePath)) s.basePath[0] = 0;
}

// The archive library's teardown at exit: the state itself stays (archives closed while the
// process ends still find it); the calling thread's compression arena is given back.
void ShutdownArchiveLibrary() {
  if (auto release = GetLibraryHooks().releaseThreadArena) release();
}

// The archive library's entry in the global use registry, with the two plain uses of the file
// module that keep the file stack up while archives may still be closed.
struct Registration {
  Registration() { Quillmar::Using::RegisterArchive(&archive, &ShutdownArchiveLibrary); }
  Quillmar::Using::UseHandle archive;
  Quillmar::Using::UseHandle file1{"Quillmar::File"};
  Quillmar::Using::UseHandle file2{"Quillmar::File"};
};
Registration g_registration;

}  // namespace

void EnsureLibraryState() {
  State();
}

std::string ArchiveLogPath() {
  LibraryState& s = State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  return s.logPath;
}

bool ContentChecksEnabled() {
  return State().contentChecks.load();
}
void SetContentChecksEnabled(bool on) {
  State().contentChecks.store(on);
}
bool AttributesDisabled() {
  return State().attributesDisabled.load();
}
bool ReadRetryDisabled() {
  return State().noReadRetry.load();
}
bool RepairDisabled() {
  return State().repairDisabled.load();
}
void SetRepairDisabled(bool on) {
  State().repairDisabled.store(on);
}

void ResetArchiveLibraryForTesting() {
  ResetHandleTableForTesting();
  InstallArchiveTableHooks();
  LibraryState& s = State();
  {
    Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
    SetBundleFolderAsBase(s);
    s.logPath[0] = 0;
    s.defaultLookupFlags = 0;
  }
  s.contentChecks = false;
  s.attributesDisabled = false;
  s.noReadRetry = false;
  s.repairDisabled = false;
  SetLibraryLastError(0);
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;

void KFileSetBasePath(const char* path) {
  K::LibraryState& s = K::State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  const size_t length = Quillmar::String::Length(path);
  if (length == 0) {
    K::SetBundleFolderAsBase(s);
    return;
  }
  if (length + 1 >= K::kPathSize) {
    K::ReportError(K::KFILE_ERROR_BAD_PATHNAME, "KFileSetBasePath - KFILE_ERROR_BAD_PATHNAME");
    return;
  }
  Quillmar::String::Copy(s.basePath, path, sizeof s.basePath);
  Quillmar::File::AddTrailingSeparator(s.basePath, sizeof s.basePath, 0);
}

void KFileGetBasePath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  K::LibraryState& s = K::State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  Quillmar::String::Copy(buffer, s.basePath, size);
}

bool KFileSetArchiveLogFile(const char* path) {
  K::LibraryState& s = K::State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  if (path == nullptr) {
    s.logPath[0] = 0;
    return true;
  }
  if (Quillmar::String::Length(path) + 1 > K::kPathSize) {
    K::ReportError(K::KFILE_ERROR_BAD_PATHNAME,
                   "KFileSetArchiveLogFile - KFILE_ERROR_BAD_PATHNAME");
    return false;
  }
  Quillmar::File::ToPosixPath(path, s.logPath, sizeof s.logPath);
  return true;
}

bool KFileSetDefaultLookupFlags(uint32_t flags) {
  K::LibraryState& s = K::State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  s.defaultLookupFlags = flags;
  return true;
}

uint32_t KFileGetDefaultLookupFlags() {
  K::LibraryState& s = K::State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  return s.defaultLookupFlags & 3;
}

bool KFileEnableReadRetry(bool on) {
  K::LibraryState& s = K::State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  s.noReadRetry = !on;
  return true;
}

bool KFileEnableAttributes(bool on) {
  K::LibraryState& s = K::State();
  Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
  s.attributesDisabled = !on;
  return true;
}

uint32_t KFileGetLastError() {
  return K::GetLibraryLastError();
}

bool KFileMakeFullPath(const char* name, char* buffer) {
  char joined[1024];
  {
    K::LibraryState& s = K::State();
    Quillmar::Lock::ScopedRecursiveLock lock(s.mutex);
    Quillmar::File::PathJoin(joined, sizeof joined, s.basePath, name);
  }
  return Quillmar::File::MakeAbsolutePath(joined, buffer, 1024, false);
}

namespace Quillmar::File {
void MakeWriteCacheBackupPath(char* out, size_t size, const char* archivePath) {
  Quillmar::String::Copy(out, archivePath, size);
  Quillmar::String::Append(out, ".writeCacheBackup", size);
}
}  // namespace Quillmar::File
