#include "platform/RemovableMedia.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <mutex>

#include "platform/SystemFile.h"

namespace Quillmar::Platform {

namespace {

std::mutex g_rootMutex;
std::string g_root;  // guarded by g_rootMutex; empty: /sys

std::string SysfsRoot() {
  std::lock_guard<std::mutex> guard(g_rootMutex);
  return g_root.empty() ? std::string("/sys") : g_root;
}

bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

bool IsOnRemovableMedia(const std::string& path) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0) return false;
  // Major 0 is the kernel's number for file systems without a device.
  if (major(status.st_dev) == 0) return false;
  const std::string link = SysfsRoot() + "/dev/block/" + std::to_string(major(status.st_dev)) +
                           ":" + std::to_string(minor(status.st_dev));
  char resolved[PATH_MAX];
  if (realpath(link.c_str(), resolved) == nullptr) return false;
  std::string device = resolved;
  // A partition carries a "partition" file; the flag belongs to the disk above it.
  if (FileExists(device + "/partition")) {
    const size_t slash = device.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    device.resize(slash);
  }
  const std::string flag = ReadSystemFile(device + "/removable");
  return !flag.empty() && flag[0] == '1';
}

void SetSysfsRootForTesting(const std::string& root) {
  std::lock_guard<std::mutex> guard(g_rootMutex);
  g_root = root;
}

}  // namespace Quillmar::Platform
