// The product record: construction, the state setters, the update methods and the paths joined
// to the install folder.
#include "agent/products/Product.h"

#include <strings.h>

#include <algorithm>
#include <utility>

#include "agent/products/GameSession.h"
#include "agent/products/OnUpdateEvent.h"
#include "agent/products/Operation.h"
#include "agent/products/ProductServices.h"
#include "agent/products/ProductValues.h"
#include "agent/products/RemoteVersioner.h"
#include "agent/service/admin/PermissionWalk.h"
#include "agent/service/util/Json.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"

namespace Vedev {
namespace {

// Works in place and swaps characters one for one, so the length stays the same and doubled
// separators are not collapsed.
void Slashes(std::string& path) {
  std::replace(path.begin(), path.end(), '\\', '/');
}

bool EqualsNoCase(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// The 64-bit names of the known 32-bit programs of the second game.
struct LaunchName {
  const char* name32;
  const char* name64;
};
// GetBinaryLaunchPath compares these names with the whole configured launch path, not with its
// last component, so a launch path inside a subfolder does not match.
constexpr LaunchName k64BitNames[] = {
    {"qor.exe", "qor-64.exe"},
    {"tales of emberfal.app", "tales of emberfal-64.app"},
};
constexpr char k64BitProduct[] = "qorb";

}  // namespace

// Takes no lock, since no other thread can hold the product before its constructor returns. The
// entries pushed here bypass BeginOperation, so no Operation token stands behind them.
Product::Product(std::string uid, bool installing) {
  m_fields.uid = std::move(uid);
  m_runningKinds.push_back(kOperationGame);
  if (installing) {
    m_runningKinds.push_back(kOperationInstall);
  }
}

// Defined here because the header only forward-declares the versioner, event and session types
// that its Scoped members hold.
Product::~Product() = default;

// Returns a copy made under the lock; a reference would let a caller read the string while
// SetInstallDir replaces it on another thread.
std::string Product::GetInstallDir() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.installDir;
}

bool Product::IsInstalledByVedev() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.installedByVedev;
}

// Nothing is checked here, and the flag lets an uninstall remove the folder whole: call it only
// for a folder that an install really made.
void Product::MarkInstalledByVedev() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_fields.installedByVedev = true;
}

std::string Product::GetUidOverride() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.uidOverride;
}

// One lock covers the whole copy, so the fields agree with each other; separate getter calls could
// have a setter run between them.
ProductFields Product::Snapshot() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields;
}

ProductConfig Product::ConfigSnapshot() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_config;
}

// Works on a copy of the folder, so the field lock is already free when the disk is asked. An
// unset folder answers false without a query.
bool Product::IsInstallDirLocal() const {
  const std::string folder = GetInstallDir();
  return !folder.empty() && Quillmar::File::IsLocalDirectory(folder.c_str());
}

bool Product::CheckFolderAccess(bool repair) {
  const std::string folder = GetInstallDir();
  return repair ? Util::RepairPermissions(folder.c_str(), true, nullptr)
                : Util::CheckPermissions(folder.c_str(), true, nullptr);
}

// SetStateFlag calls this with the field lock already held, which works because the lock is
// recursive. Withdrawing playable keeps everPlayable, and setting it leaves the download and patch
// flags as they are.
void Product::SetPlayable(bool playable) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  if (playable) {
    m_fields.everPlayable = true;
  } else {
    m_fields.downloadComplete = false;
    m_fields.patchApplicationComplete = false;
  }
  m_fields.playable = playable;
}

bool Product::SetStateFlag(const std::string& key, bool value) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  const char* name = key.c_str();
  if (strcasecmp(name, "playable") == 0) {
    SetPlayable(value);
  } else if (strcasecmp(name, "ever_playable") == 0) {
    // While the product is playable a false has no effect: playable = true with value = false
    // stores true. Once playable is false, the same call clears the flag.
    m_fields.everPlayable = value || m_fields.playable;
  } else if (strcasecmp(name, "patch_application_complete") == 0) {
    m_fields.patchApplicationComplete = value;
  } else if (strcasecmp(name, "download_complete") == 0) {
    m_fields.downloadComplete = value;
  } else if (strcasecmp(name, "background_download_complete") == 0) {
    m_fields.backgroundDownloadComplete = value;
  } else if (strcasecmp(name, "background_download_available") == 0) {
    m_fields.backgroundDownloadAvailable = value;
  } else {
    return false;
  }
  return true;
}

bool Product::SetProgressKey(const std::string& key, double value) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  const char* name = key.c_str();
  if (strcasecmp(name, "update_progress") == 0) {
    m_fields.updateProgress = value;
  } else if (strcasecmp(name, "update_playable_progress") == 0) {
    m_fields.updatePlayableProgress = value;
  } else if (strcasecmp(name, "current_version") == 0) {
    // The build is kept in both the record and the configuration; setting the two under one lock
    // keeps a reader from seeing them differ.
    m_fields.currentVersion = ClampToInt32(value);
    m_config.build = m_fields.currentVersion;
  } else {
    return false;
  }
  return true;
}

void Product::SetUidOverride(const std::string& text) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_fields.uidOverride = text;
}

// The field lock is released before the version lock is taken, so the two are never nested here.
// The version path must be formed after installDir is assigned, because it is joined to the new
// folder.
void Product::SetInstallDir(const std::string& path) {
  const std::string normalised = NormalizeProductPath(path);
  std::string versionPath;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    m_fields.installDir = normalised;
    versionPath = GetBinaryVersionPath();
  }
  std::lock_guard<std::mutex> lock(m_versionMutex);
  m_binaryVersion.path = versionPath;
}

void Product::AddUninstallEntry(const std::string& text) {
  // The reader takes objects only: the text is read as the one member of an object, and a text
  // that would add members of its own is refused.
  json::Object wrapper;
  // For example, the text 1,"b":2 parses into two members and is refused by the size test. Parsing
  // needs no product field, so it runs before the lock is taken.
  if (!ParseJson("{\"entry\":" + text + "}", wrapper) || wrapper.Size() != 1) {
    return;
  }
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_fields.uninstallEntries.push_back(wrapper["entry"]);
}

std::vector<json::UnknownElement> Product::GetUninstallEntries() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.uninstallEntries;
}

bool Product::IsPatchOnDemand() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return EqualsNoCase(m_fields.updateMethod, kPatchOnDemand);
}

bool Product::IsSimpleUpdate() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return EqualsNoCase(m_fields.updateMethod, kSimpleUpdate);
}

bool Product::IsClientUpdate() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return EqualsNoCase(m_fields.updateMethod, kClientUpdate);
}

bool Product::IsManualUpdate() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.updateMethod == kManualUpdate;
}

bool Product::IsMigrateUpdate() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.updateMethod == kMigrateUpdate;
}

std::string Product::MakePath(const std::string& relative) const {
  char joined[kPathSize];
  {
    // The lock must cover the join, which reads installDir through a raw pointer. The slashes are
    // then changed on a local copy, without the lock.
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    Quillmar::File::PathJoin(joined, sizeof joined, m_fields.installDir.c_str(),
                             relative.c_str());
  }
  std::string path = joined;
  Slashes(path);
  return path;
}

std::string Product::GetDataDirPath() const {
  // MakePath takes the field by reference and locks again itself; the outer lock keeps the field
  // unchanged until that call returns. The path getters below rely on the same recursion.
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return MakePath(m_fields.dataDir);
}

std::string Product::GetTorrentFilePath() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return MakePath(m_fields.torrentFilePath);
}

std::string Product::GetManifestFilePath() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return MakePath(m_fields.manifestFilePath);
}

std::string Product::GetPriorityFilePath() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return MakePath(m_fields.priorityFilePath);
}

std::string Product::GetBinaryVersionPath() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  if (m_fields.binaryVersionPath.empty()) {
    return GetBinaryLaunchPath(false);
  }
  return MakePath(m_fields.binaryVersionPath);
}

// Asking for 64 bits is a preference: the configured 64-bit path wins, then the table for the one
// product code, then the 32-bit path. With code "qorb", no 64-bit path and launch path "Qor.exe",
// the answer is the install folder joined with "qor-64.exe".
std::string Product::GetBinaryLaunchPath(bool use64) const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  if (!use64) {
    return MakePath(m_fields.binaryLaunchPath);
  }
  if (!m_fields.binaryLaunchPath64.empty()) {
    return MakePath(m_fields.binaryLaunchPath64);
  }
  if (EqualsNoCase(m_fields.productCode, k64BitProduct)) {
    for (const LaunchName& name : k64BitNames) {
      if (EqualsNoCase(m_fields.binaryLaunchPath, name.name32)) {
        return MakePath(name.name64);
      }
    }
  }
  return MakePath(m_fields.binaryLaunchPath);
}

std::string Product::GetShortcutTarget() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  if (!m_fields.shortcutTargetPath.empty()) {
    return MakePath(m_fields.shortcutTargetPath);
  }
  std::string path = GetBinaryLaunchPath(false);
  const size_t dot = path.rfind('.');
  // A path ending in "qor.exe" becomes one ending in "qor Launcher.exe". Without any dot the path
  // is returned unchanged; inserting at npos would throw.
  if (dot != std::string::npos) {
    path.insert(dot, " Launcher");
  }
  return path;
}

std::string Product::ResolvePath(const std::string& path) const {
  std::string resolved = path;
  Slashes(resolved);
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  // The slashes are unified before hashing so that both spellings of a path find the same entry.
  // The lookup happens once: a redirect's target is not itself looked up.
  auto redirect =
      m_fields.catalogRedirects.find(Quillmar::String::HashNoCase64(resolved.c_str()));
  if (redirect != m_fields.catalogRedirects.end()) {
    resolved = redirect->second;
  }
  // Tested after the redirect, since the target may be relative or absolute whatever the original
  // path was.
  if (!Quillmar::File::IsAbsolutePath(resolved.c_str())) {
    char joined[kPathSize];
    Quillmar::File::PathJoin(joined, sizeof joined, m_fields.installDir.c_str(),
                             resolved.c_str());
    return joined;
  }
  // An absolute path skips the join buffer, so it is cut to 1023 bytes here, which keeps it within
  // kPathSize with its terminator.
  return resolved.substr(0, kPathSize - 1);
}

}  // namespace Vedev
