/*
 * Turns a path into an absolute alias record and back, testing with stat in both directions that
 * something exists there; on failure the output string keeps its old value.
 */
#include "platform/FileAlias.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillmar::Platform {

namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

bool MakeFileAlias(const std::string& path, std::string* record) {
  // A zero byte would end c_str() early, so stat would test a shorter path than the one recorded.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::string absolute = path;
  if (absolute[0] != '/') {
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return false;
    absolute = std::string(folder) + "/" + path;
  }
  // Checked after joining, since the working folder adds to the length.
  if (absolute.size() >= PATH_MAX || !Exists(absolute)) return false;
  *record = absolute;
  return true;
}

bool ResolveFileAlias(const std::string& record, std::string* path) {
  if (record.empty() || record[0] != '/' || record.size() >= PATH_MAX ||
      record.find('\0') != std::string::npos || !Exists(record))
    return false;
  *path = record;
  return true;
}

}  // namespace Quillmar::Platform
