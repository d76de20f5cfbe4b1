#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Quillmar::Platform {

namespace {

// A folder, not a link, that this user owns and nobody else may use.
bool IsPrivateFolder(const std::string& path) {
  struct stat facts {};
  return !path.empty() && path[0] == '/' && lstat(path.c_str(), &facts) == 0 &&
         S_ISDIR(facts.st_mode) && facts.st_uid == geteuid() && (facts.st_mode & 077) == 0;
}

}  // namespace

bool UserRuntimeFolder(std::string* folder) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && IsPrivateFolder(runtime)) {
    *folder = runtime;
    return true;
  }
  const char* temporary = getenv("TMPDIR");
  std::string path = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/quillmar-" + std::to_string(geteuid());
  CreatePrivateFolder(path);  // made now, or there already: it is judged the same way
  if (!IsPrivateFolder(path)) return false;
  *folder = path;
  return true;
}

bool CreatePrivateFolder(const std::string& path) {
  constexpr mode_t kOwnerOnly = 0700;
  // mkdir fails on any existing name, links included, so the folder made is the new one; the
  // mode is set again because the creation mask may have taken bits away (never added any).
  if (mkdir(path.c_str(), kOwnerOnly) != 0) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fchmod(fd, kOwnerOnly) == 0;
  close(fd);
  return ok;
}

}  // namespace Quillmar::Platform
