// Where the Vedev lives and which build it is, free space, media and the folder lookup.
#include <cctype>
#include <mutex>
#include <string>

#include "agent/service/util/Regex.h"
#include "agent/service/util/Util.h"
#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "platform/KnownFolders.h"
#include "platform/RemovableMedia.h"
#include "shared/Components/BundleVersion.h"

namespace Vedev::Util {

namespace {

// The cached paths; filled once, read-only afterwards.
struct PathCache {
  std::mutex mutex;
  std::string bundleDir;   // guarded by mutex until filled
  std::string bundleName;  // guarded by mutex until filled
  std::string baseDir;     // guarded by mutex until filled
};

PathCache& Cache() {
  static PathCache* const cache = new PathCache();
  return *cache;
}

// The bundle's path; "" when there is none or it does not fit the cache (the core's bounded
// copy would cut it, so the room asked for is larger than any path the cache takes).
std::string BundlePath() {
  char path[2 * kPathBufferSize];
  if (!Quillmar::Process::GetBundlePath(path, sizeof path)) return std::string();
  const std::string bundle = path;
  return bundle.size() < kPathBufferSize - 1 ? bundle : std::string();
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fills the cache from the bundle path; a path that does not fit leaves it empty.
void Fill(PathCache& cache) {
  if (!cache.bundleDir.empty()) return;
  const std::string bundle = BundlePath();
  const size_t slash = bundle.find_last_of("/\\");
  if (bundle.empty() || slash == std::string::npos) return;
  const std::string folder = bundle.substr(0, slash + 1);
  // The last separator before the final character.
  const size_t parent =
      folder.size() > 1 ? folder.find_last_of("/\\", folder.size() - 2) : std::string::npos;
  cache.bundleName = LastComponent(bundle);
  cache.baseDir = parent == std::string::npos ? folder : folder.substr(0, parent + 1);
  cache.bundleDir = folder;
}

const char* Cached(std::string PathCache::*field) {
  PathCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  Fill(cache);
  return (cache.*field).c_str();
}

}  // namespace

const char* GetBundleDir() {
  return Cached(&PathCache::bundleDir);
}
const char* GetBundleName() {
  return Cached(&PathCache::bundleName);
}
const char* GetBaseDir() {
  return Cached(&PathCache::baseDir);
}

void ResetPathsForTesting() {
  PathCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.bundleDir.clear();
  cache.bundleName.clear();
  cache.baseDir.clear();
}

void ReadAgentVersion(Version::Quad& version) {
  version = Version::Quad();
  Version::ReadBundleVersion(BundlePath(), version);
}

void GetAgentVersionText(std::string& out) {
  Version::Quad version;
  ReadAgentVersion(version);
  out = version.ToString();
}

void GetBuildChannel(std::string& out) {
  out = "debug";
  std::string folder = BundlePath();
  const size_t slash = folder.find_last_of("/\\");
  if (slash == std::string::npos) return;
  folder.resize(slash);  // the bundle's last component cut, with its separator
  const Regex pattern("^Vedev\\.(\\w+\\.)?(?:\\d*)$");
  RegexMatch match;
  const std::string name = LastComponent(folder);
  if (!pattern.Match(name, &match)) return;
  out = "retail";
  if (match.Took(1)) {
    const std::string_view word = match.Group(1);
    out.assign(word.data(), word.size() - 1);  // without its final "."
  }
}

bool IsDiskSpaceLow() {
  return IsDiskSpaceLow(BundlePath().c_str());
}

bool IsDiskSpaceLow(const char* path) {
  return Quillmar::File::GetFreeSpace(path) < kLowDiskSpaceBytes;
}

bool IsOnSystemVolume(const char* path) {
  if (path == nullptr) return false;
  static const char kSystem[] = "/system";
  for (size_t i = 0; i < sizeof kSystem - 1; ++i) {
    char c = path[i];
    if (c == '\0') return false;
    if (c == '\\') c = '/';
    if (std::tolower(static_cast<unsigned char>(c)) != kSystem[i]) return false;
  }
  return true;
}

bool IsOnEjectableMedia(const char* path) {
  return path != nullptr && Quillmar::Platform::IsOnRemovableMedia(path);
}

void GetApplicationsFolder(std::string& out, int32_t kind) {
  using Quillmar::Platform::KnownFolder;
  out.clear();
  std::string folder;
  bool found = false;
  switch (kind) {
    case 1:
      out = "/Applications/";
      return;
    case 2:
    case 3:
      found = Quillmar::Platform::FindKnownFolder(KnownFolder::kDesktop, &folder);
      break;
    case 4:
      found = Quillmar::Platform::GetKnownFolder(KnownFolder::kDocuments, &folder);
      break;
    case 5:
      found = Quillmar::Platform::GetKnownFolder(KnownFolder::kConfig, &folder);
      break;
    case 6:
      found = Quillmar::Platform::GetKnownFolder(KnownFolder::kConfig, &folder);
      if (found) {
        folder += "/Shared";
        found = Quillmar::File::CreateDirectory(folder.c_str(), false, false) ||
                Quillmar::File::IsDirectory(folder.c_str());
      }
      break;
    case 7:
      found = Quillmar::Platform::GetKnownFolder(KnownFolder::kTemporaryItems, &folder);
      break;
    default:
      return;
  }
  if (found && folder.size() <= kMaxFolderPath) out = folder;
}

}  // namespace Vedev::Util
