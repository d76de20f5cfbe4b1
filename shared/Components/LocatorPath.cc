#include "shared/Components/LocatorPath.h"

#include <cstring>

#include "core/System/File/File.h"
#include "shared/Version/VersionPath.h"

namespace Version {

namespace {

// Room for any path the system resolves, and one byte to tell a path that filled it.
constexpr uint32_t kResolvedRoom = 4097;

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The path with its links resolved, "" when it does not fit.
std::string Resolved(const std::string& path) {
  char buffer[kResolvedRoom];
  if (!Quillmar::File::MakeAbsolutePath(path.c_str(), buffer, sizeof buffer, true)) return "";
  const size_t length = std::strlen(buffer);
  return length + 1 < sizeof buffer ? std::string(buffer, length) : std::string();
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
