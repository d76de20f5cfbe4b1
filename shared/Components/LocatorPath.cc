#include "shared/Components/LocatorPath.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "shared/Version/VersionPath.h"

namespace Version {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The absolute path with its links resolved: the longest part of it that exists resolved by the
// C library (one walk of the path), the rest, which does not exist, as it stands. "" for a
// relative path or one that does not fit.
std::string Resolved(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path[0] != '/' || path.size() >= PATH_MAX) return "";
  std::string missing;
  for (;;) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) {
      std::string resolved = buffer;
      if (!missing.empty()) resolved += (resolved == "/" ? "" : "/") + missing;
      return resolved;
    }
    const size_t slash = path.find_last_of('/');
    const std::string last = path.substr(slash + 1);
    if (!last.empty()) missing = missing.empty() ? last : last + "/" + missing;
    if (slash == 0) return "/" + missing;
    path.resize(slash);
  }
}

}  // namespace

bool IsPlainRelativePath(const std::string& relative) {
  if (relative.find('\0') != std::string::npos) return false;
  if (!relative.empty() && IsSeparator(relative[0])) return false;
  size_t begin = 0;
  while (begin <= relative.size()) {
    size_t end = begin;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    if (relative.compare(begin, end - begin, "..") == 0) return false;
    begin = end + 1;
  }
  return true;
}

bool IsInsideFolder(const std::string& root, const std::string& path) {
  std::string base = Resolved(root);
  const std::string resolved = Resolved(path);
  if (base.empty() || resolved.empty()) return false;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") return resolved[0] == '/';
  return resolved.compare(0, base.size(), base) == 0 &&
         (resolved.size() == base.size() || resolved[base.size()] == '/');
}

bool JoinInside(const std::string& root, const std::string& relative, bool archiveSuffix,
                std::string* out) {
  out->clear();
  const size_t hash = archiveSuffix ? relative.find('#') : std::string::npos;
  const std::string diskPart = relative.substr(0, hash);
  if (root.empty() || !IsPlainRelativePath(relative)) return false;
  // Version::JoinPath cuts at kMaxLocatorPath: measure first, so that nothing is cut.
  if (root.size() + 1 + relative.size() > kMaxLocatorPath) return false;
  std::string onDisk;
  JoinPath(onDisk, root, diskPart);
  if (!IsInsideFolder(root, onDisk)) return false;
  JoinPath(*out, root, relative);
  // The reader takes the whole path as the archive when a file exists there.
  if (hash != std::string::npos && !IsInsideFolder(root, *out)) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace Version
