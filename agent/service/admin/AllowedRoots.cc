#include "agent/service/admin/AllowedRoots.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <optional>
#include <utility>

#include "agent/service/admin/AdminGate.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"

namespace Vedev::Admin {
namespace {

constexpr size_t kMaxPath = 4095;
constexpr mode_t kFolderMode = 0755;

struct Source {
  std::mutex mutex;
  ProductFoldersSource products;       // guarded by mutex
  ProductFoldersSource installed;      // guarded by mutex
  std::vector<std::string> fromParent;  // guarded by mutex
  std::vector<std::string> installedFromParent;  // guarded by mutex
};

Source& TheSource() {
  static Source* const source = new Source();
  return *source;
}

// A folder as a walk starts it: its components as given and resolved, the resolved path the
// walk starts from, and its own components that do not exist yet (below `top`).
struct Place {
  std::vector<std::string> given;
  std::vector<std::string> resolved;
  std::string top;
  std::vector<std::string> missing;
};

// A folder that does not exist yet (the folder of an install about to be made) starts its walk at
// its deepest folder that does, which must not be "/".
std::optional<Place> MakePlace(const std::vector<std::string>& given) {
  Place place;
  place.given = given;
  if (given.empty()) return std::nullopt;
  std::vector<std::string> existing = given;
  char resolved[PATH_MAX];
  while (realpath(JoinAbsolutePath(existing).c_str(), resolved) == nullptr) {
    if (errno != ENOENT || existing.size() <= 1) return std::nullopt;
    place.missing.insert(place.missing.begin(), existing.back());
    existing.pop_back();
  }
  if (!SplitAbsolutePath(resolved, &place.resolved) || place.resolved.empty()) return std::nullopt;
  place.top = resolved;
  place.resolved.insert(place.resolved.end(), place.missing.begin(), place.missing.end());
  return place;
}

// One root: the folder itself and, for the installer's working names beside it, its parent.
struct Root {
  Place own;
  std::optional<Place> parent;
};

std::optional<Root> MakeRoot(const std::string& path) {
  std::vector<std::string> names;
  if (!SplitAbsolutePath(path, &names)) return std::nullopt;
  std::optional<Place> own = MakePlace(names);
  if (!own) return std::nullopt;
  names.pop_back();
  return Root{std::move(*own), MakePlace(names)};
}

// The names the installer gives a product folder while it makes or replaces it: "<name>.temp"
// and "<name>.Trash", each also with ".<8 hexadecimal digits>" before its suffix.
bool IsWorkingName(const std::string& name, const std::string& folder) {
  if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) return false;
  std::string rest = name.substr(folder.size());
  if (rest.size() == 14 || rest.size() == 15) {
    if (rest[0] != '.' || rest.find_first_not_of("0123456789abcdef", 1) != 9) return false;
    rest.erase(0, 9);
  }
  return rest == ".temp" || rest == ".Trash";
}

std::vector<Root> RootsOf(Scope scope) {
  std::vector<Root> roots;
  // The base folder is the Vedev's own: nothing is made beside it.
  if (scope == Scope::kAllowedRoots) {
    if (std::optional<Root> base = MakeRoot(Util::GetBaseDir())) {
      base->parent.reset();
      roots.push_back(std::move(*base));
    }
  }
  const std::vector<std::string> folders =
      scope == Scope::kInstalledFolders ? InstalledFolders() : ProductFolders();
  for (const std::string& folder : folders) {
    if (std::optional<Root> root = MakeRoot(folder)) {
      // A program runs from the folder itself, never from a working name beside it.
      if (scope == Scope::kInstalledFolders) root->parent.reset();
      roots.push_back(std::move(*root));
    }
  }
  return roots;
}

bool StartsWith(const std::vector<std::string>& names, const std::vector<std::string>& prefix) {
  if (prefix.size() > names.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (names[i] != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void SetProductFoldersSource(ProductFoldersSource source) {
  Source& theSource = TheSource();
  std::lock_guard<std::mutex> lock(theSource.mutex);
  theSource.products = std::move(source);
}

std::vector<std::string> ProductFolders() {
  ProductFoldersSource products;
  {
    Source& source = TheSource();
    std::lock_guard<std::mutex> lock(source.mutex);
    products = source.products;
  }
  return products ? products() : std::vector<std::string>();
}

void SetInstalledFoldersSource(ProductFoldersSource source) {
  Source& theSource = TheSource();
  std::lock_guard<std::mutex> lock(theSource.mutex);
  theSource.installed = std::move(source);
}

std::vector<std::string> InstalledFolders() {
  ProductFoldersSource installed;
  {
    Source& source = TheSource();
    std::lock_guard<std::mutex> lock(source.mutex);
    installed = source.installed;
  }
  return installed ? installed() : std::vector<std::string>();
}

void SetParentInstalledFolders(std::vector<std::string> folders) {
  Source& source = TheSource();
  std::lock_guard<std::mutex> lock(source.mutex);
  source.installedFromParent = std::move(folders);
}

std::vector<std::string> ParentInstalledFolders() {
  Source& source = TheSource();
  std::lock_guard<std::mutex> lock(source.mutex);
  return source.installedFromParent;
}

void SetParentProductFolders(std::vector<std::string> folders) {
  Source& source = TheSource();
  std::lock_guard<std::mutex> lock(source.mutex);
  source.fromParent = std::move(folders);
}

std::vector<std::string> ParentProductFolders() {
  Source& source = TheSource();
  std::lock_guard<std::mutex> lock(source.mutex);
  return source.fromParent;
}

bool SplitAbsolutePath(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  if (path.empty() || path.size() > kMaxPath || path.find('\0') != std::string::npos) return false;
  if (path[0] != '/' && path[0] != '\\') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (name == "..") {
      if (names->empty()) return false;
      names->pop_back();
    } else if (!name.empty() && name != ".") {
      names->push_back(name);
    }
    start = end + 1;
  }
  return true;
}

std::string JoinAbsolutePath(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path.empty() ? "/" : path;
}

bool ConfinePath(const std::string& path, Scope scope, bool makeFolders,
                 Quillmar::Platform::NoFollowEntry* entry, std::string* resolved) {
  std::vector<std::string> names;
  if (!SplitAbsolutePath(path, &names)) {
    LogAndPrint(kLogErrors, "Refused the path '%s': not an absolute path.\n", path.c_str());
    return false;
  }
  for (const Root& root : RootsOf(scope)) {
    // The path lies in the root, or in a working name beside it.
    const Place* place = &root.own;
    const std::vector<std::string>* prefix = nullptr;
    if (StartsWith(names, place->resolved)) {
      prefix = &place->resolved;
    } else if (StartsWith(names, place->given)) {
      prefix = &place->given;
    } else if (root.parent) {
      place = &*root.parent;
      for (const std::vector<std::string>* form : {&place->resolved, &place->given}) {
        if (names.size() > form->size() && StartsWith(names, *form) &&
            IsWorkingName(names[form->size()], root.own.given.back())) {
          prefix = form;
          break;
        }
      }
    }
    if (prefix == nullptr) continue;
    const std::vector<std::string> below(names.begin() + static_cast<ptrdiff_t>(prefix->size()),
                                         names.end());
    std::vector<std::string> walk = place->missing;
    walk.insert(walk.end(), below.begin(), below.end());
    const std::optional<Quillmar::Platform::FileOwner> owner = CreationOwner();
    const int error =
        entry->Reach(place->top, walk, makeFolders, kFolderMode, owner ? &*owner : nullptr);
    if (error == 0) {
      if (resolved != nullptr) {
        std::vector<std::string> walked = place->resolved;
        walked.insert(walked.end(), below.begin(), below.end());
        *resolved = JoinAbsolutePath(walked);
      }
      return true;
    }
    LogAndPrint(kLogErrors, "Refused the path '%s': %s.\n", path.c_str(), strerror(error));
    return false;
  }
  LogAndPrint(kLogErrors, "Refused the path '%s': outside the folders of the Vedev.\n",
              path.c_str());
  return false;
}

}  // namespace Vedev::Admin
