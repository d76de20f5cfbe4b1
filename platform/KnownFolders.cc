#include "platform/KnownFolders.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

namespace Quillmar::Platform {

namespace {

constexpr int kFolderCount = 6;
std::mutex g_overrideMutex;
std::string g_overrides[kFolderCount];       // guarded by g_overrideMutex
std::string g_privateTemporary;              // guarded by g_overrideMutex

std::string Environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  if (const struct passwd* user = getpwuid(getuid())) {
    if (user->pw_dir != nullptr) return user->pw_dir;
  }
  return std::string();
}

std::string UnderHome(const char* variable, const char* relative) {
  std::string path = Environment(variable);
  if (!path.empty()) return path;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + relative;
}

// The user directory `key` ("XDG_DESKTOP_DIR") from its environment variable, else from
// user-dirs.dirs in the settings folder (lines KEY="$HOME/Name" or KEY="/absolute"), else the
// home folder's `fallback`.
std::string UserDirectory(const char* key, const char* fallback) {
  std::string path = Environment(key);
  if (!path.empty()) return path;
  const std::string home = HomeFolder();
  const std::string config = UnderHome("XDG_CONFIG_HOME", "/.config");
  if (!config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(file, line)) {
      if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 ||
          line.back() != '"')
        continue;
      std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      if (value.compare(0, 5, "$HOME") == 0) {
        if (home.empty()) break;
        value = home + value.substr(5);
      }
      if (!value.empty() && value[0] == '/') return value;
      break;
    }
  }
  return home.empty() ? std::string() : home + fallback;
}

// The temporary items of this user in a folder that every user shares: a folder of the user's
// own in it, so that no other user can rename, replace or read what a run keeps there.
std::string OwnFolderIn(const std::string& shared) {
  return shared + "/quillmar-" + std::to_string(geteuid());
}

// `ownFolder` is set for a folder that must be this user's alone.
std::string Lookup(KnownFolder which, bool* ownFolder) {
  *ownFolder = false;
  switch (which) {
    case KnownFolder::kTemporaryItems: {
      // The desktop's runtime folder is the user's alone; the others are shared.
      std::string path = Environment("XDG_RUNTIME_DIR");
      if (!path.empty()) return path;
      path = Environment("TMPDIR");
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      *ownFolder = true;
      return OwnFolderIn(path.empty() || path == "/" ? std::string("/tmp") : path);
    }
    case KnownFolder::kSharedData:
      return UnderHome("XDG_DATA_HOME", "/.local/share");
    case KnownFolder::kCache:
      return UnderHome("XDG_CACHE_HOME", "/.cache");
    case KnownFolder::kConfig:
      return UnderHome("XDG_CONFIG_HOME", "/.config");
    case KnownFolder::kDesktop:
      return UserDirectory("XDG_DESKTOP_DIR", "/Desktop");
    case KnownFolder::kDocuments:
      return UserDirectory("XDG_DOCUMENTS_DIR", "/Documents");
  }
  return std::string();
}

bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    struct stat status;
    if (stat(prefix.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return false;
      continue;
    }
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The folder at `path` (not a link) belongs to this user; with `close`, no one else may use it
// afterwards.
bool IsOwnFolder(const std::string& path, bool close = true) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid()) {
    return false;
  }
  return !close || (status.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

// The temporary items' folder in place of one that another user took first: a folder made anew
// (mkdtemp, 0700) in the user's cache folder, kept for the process's life. "" when none can be
// made.
std::string PrivateTemporaryFolder() {
  std::lock_guard<std::mutex> guard(g_overrideMutex);
  if (!g_privateTemporary.empty() && IsOwnFolder(g_privateTemporary)) return g_privateTemporary;
  g_privateTemporary.clear();
  const std::string cache = UnderHome("XDG_CACHE_HOME", "/.cache");
  if (cache.empty() || !MakeFolders(cache) || !IsOwnFolder(cache, false)) return std::string();
  std::string pattern = cache + "/quillmar-tmp-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  g_privateTemporary = pattern;
  return g_privateTemporary;
}

bool Find(KnownFolder which, std::string* out, bool* ownFolder) {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(g_overrideMutex);
    path = g_overrides[static_cast<int>(which)];
  }
  *ownFolder = false;
  if (path.empty()) path = Lookup(which, ownFolder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return false;
  if (*ownFolder) {
    // Once another user's squat made the process take a folder of its own, that one it is.
    std::lock_guard<std::mutex> guard(g_overrideMutex);
    if (!g_privateTemporary.empty() && !IsOwnFolder(path, false)) {
      path = g_privateTemporary;
      *ownFolder = false;
    }
  }
  if (out != nullptr) *out = path;
  return true;
}

}  // namespace

bool FindKnownFolder(KnownFolder which, std::string* out) {
  bool ownFolder = false;
  return Find(which, out, &ownFolder);
}

bool GetKnownFolder(KnownFolder which, std::string* out) {
  std::string path;
  bool ownFolder = false;
  if (!Find(which, &path, &ownFolder)) return false;
  if (ownFolder && (!MakeFolders(path) || !IsOwnFolder(path))) {
    // Another user made the name first (a folder or a link): never used, another one is made.
    path = PrivateTemporaryFolder();
    if (path.empty()) return false;
  } else if (!MakeFolders(path)) {
    return false;
  }
  if (out != nullptr) *out = path;
  return true;
}

void ResetKnownFoldersForTesting() {
  std::lock_guard<std::mutex> guard(g_overrideMutex);
  g_privateTemporary.clear();
}

void SetKnownFolderForTesting(KnownFolder which, const std::string& path) {
  std::lock_guard<std::mutex> guard(g_overrideMutex);
  g_overrides[static_cast<int>(which)] = path;
}

}  // namespace Quillmar::Platform
