#include "agent/service/resources/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace Vedev {

bool ReplaceFile(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr || std::rename(source, destination) != 0) {
    return false;
  }
  // The rename is durable once the folder's entry is; a failure here leaves the rename done.
  const std::string path = destination;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}

}  // namespace Vedev
