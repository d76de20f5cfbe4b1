#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillmar::Platform {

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
