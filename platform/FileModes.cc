#include "platform/FileModes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/Descriptor.h"

namespace Quillmar::Platform {

namespace {

// Adds the bits to the inode the O_PATH descriptor holds. chmod on "/proc/self/fd/N" changes
// that very inode and cannot be sent elsewhere by a link: the descriptor was opened without
// following one.
bool AddBits(int pathFd, mode_t mode, mode_t add) {
  if ((mode & add) == add) return true;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", pathFd);
  return chmod(link, (mode | add) & 07777) == 0;
}

// One entry named `name` in the folder `parentFd` (AT_FDCWD and a whole path for the top).
bool Visit(int parentFd, const std::string& name, const std::string& path,
           const std::function<uint32_t(const ModeEntry&)>& bitsToAdd) {
  Descriptor entry(openat(parentFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (entry.Get() < 0 || fstat(entry.Get(), &status) != 0) return false;
  const bool isFolder = S_ISDIR(status.st_mode);
  if (!isFolder && !S_ISREG(status.st_mode)) return parentFd != AT_FDCWD;  // links, devices
  ModeEntry record;
  record.path = path;
  record.isFolder = isFolder;
  record.mode = status.st_mode & 07777;
  record.uid = status.st_uid;
  record.gid = status.st_gid;
  bool ok = AddBits(entry.Get(), status.st_mode, static_cast<mode_t>(bitsToAdd(record) & 07777));
  if (!isFolder) return ok;

  // Open the folder itself through the O_PATH descriptor: the same inode, no new name lookup.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", entry.Get());
  Descriptor folder(open(link, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return false;
  struct stat opened;
  if (fstat(folder.Get(), &opened) != 0 || opened.st_ino != status.st_ino ||
      opened.st_dev != status.st_dev)
    return false;
  DIR* listing = fdopendir(folder.Get());
  if (listing == nullptr) return false;
  const int folderFd = folder.Release();  // owned by the listing now
  std::vector<std::string> names;
  while (const dirent* item = readdir(listing)) {
    const std::string itemName = item->d_name;
    if (itemName != "." && itemName != "..") names.push_back(itemName);
  }
  for (const std::string& itemName : names) {
    const std::string itemPath = path + (path.empty() || path.back() == '/' ? "" : "/") + itemName;
    if (!Visit(folderFd, itemName, itemPath, bitsToAdd)) ok = false;
  }
  closedir(listing);
  return ok;
}

}  // namespace

bool HasAccess(const std::string& path, int rights) {
  int mode = 0;
  if (rights & kAccessRead) mode |= R_OK;
  if (rights & kAccessWrite) mode |= W_OK;
  if (rights & kAccessExecute) mode |= X_OK;
  return !path.empty() &&
         faccessat(AT_FDCWD, path.c_str(), mode == 0 ? F_OK : mode, AT_EACCESS) == 0;
}

bool AddModeBits(const std::string& path,
                 const std::function<uint32_t(const ModeEntry&)>& bitsToAdd) {
  if (path.empty()) return false;
  return Visit(AT_FDCWD, path, path, bitsToAdd);
}

void ClearFileCreationMask() {
  umask(0);
}

void RestrictFileCreationMask() {
  umask(022);
}

}  // namespace Quillmar::Platform
