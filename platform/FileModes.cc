#include "platform/FileModes.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// Whether the open file begins as a program the kernel or a loader starts.
bool IsProgram(int fd) {
  unsigned char head[4] = {};
  const ssize_t got = pread(fd, head, sizeof head, 0);
  if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
  if (got < 4) return false;
  static constexpr unsigned char kHeaders[][4] = {
      {0x7F, 'E', 'L', 'F'},   {0xFE, 0xED, 0xFA, 0xCE}, {0xFE, 0xED, 0xFA, 0xCF},
      {0xCE, 0xFA, 0xED, 0xFE}, {0xCF, 0xFA, 0xED, 0xFE}, {0xCA, 0xFE, 0xBA, 0xBE},
  };
  for (const auto& header : kHeaders) {
    if (std::equal(header, header + 4, head)) return true;
  }
  return false;
}

// nftw's callback of SettleInstalledModes; counts the entries it could not settle.
int g_unsettled = 0;
std::mutex g_settleMutex;  // nftw takes no context: one walk at a time

int SettleEntry(const char* path, const struct stat* status, int kind, struct FTW*) {
  if (kind == FTW_NS || kind == FTW_DNR) {
    ++g_unsettled;
    return 0;
  }
  if (kind == FTW_SL || !(S_ISDIR(status->st_mode) || S_ISREG(status->st_mode)) ||
      status->st_uid != geteuid()) {
    return 0;
  }
  const bool folder = S_ISDIR(status->st_mode);
  // O_NONBLOCK: an entry swapped for a pipe since the walk saw it never holds the walk up.
  const int fd = open(path, (folder ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
                                O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_ino != status->st_ino ||
      opened.st_dev != status->st_dev) {
    if (fd >= 0) close(fd);
    ++g_unsettled;
    return 0;
  }
  mode_t mode = opened.st_mode & 07777 & ~static_cast<mode_t>(022);
  if (!folder && !IsProgram(fd)) mode &= ~static_cast<mode_t>(0111);
  if (mode != (opened.st_mode & 07777) && fchmod(fd, mode) != 0) ++g_unsettled;
  close(fd);
  return 0;
}

// The problem of the entry at the resolved `path` (a folder of the chain unless `program`).
std::string EntryProblem(const std::string& path, uint32_t uid, bool program) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "'" + path + "' cannot be read";
  if (program ? !S_ISREG(status.st_mode) : !S_ISDIR(status.st_mode))
    return "'" + path + "' is not " + (program ? "a program file" : "a folder");
  if (status.st_uid != uid && status.st_uid != 0)
    return "'" + path + "' belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  const bool sharedSticky = !program && (status.st_mode & S_ISVTX) != 0;
  if ((status.st_mode & 022) != 0 && !sharedSticky)
    return "'" + path + "' is writable by other users";
  return std::string();
}

// The problem of the resolved `path` and of every folder above it.
std::string ChainProblem(const std::string& path, uint32_t uid, bool program) {
  std::string problem = EntryProblem(path, uid, program);
  for (size_t slash = path.rfind('/'); problem.empty() && slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    problem = EntryProblem(path.substr(0, slash), uid, false);
  }
  return problem.empty() ? EntryProblem("/", uid, false) : problem;
}

// The problem of the programs of the bundle folder: each entry of its "Contents/MacOS" folder,
// which the bundle's start runs from, is a program file that no other user may write.
std::string BundleProblem(const std::string& bundle, uint32_t uid) {
  const std::string programs = bundle + "/Contents/MacOS";
  DIR* listing = opendir(programs.c_str());
  if (listing == nullptr) return std::string();
  std::string problem = EntryProblem(bundle + "/Contents", uid, false);
  if (problem.empty()) problem = EntryProblem(programs, uid, false);
  while (const dirent* item = problem.empty() ? readdir(listing) : nullptr) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") problem = EntryProblem(programs + "/" + name, uid, true);
  }
  closedir(listing);
  return problem;
}

std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

bool SettleInstalledModes(const std::string& path) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(g_settleMutex);
  g_unsettled = 0;
  const bool walked = nftw(path.c_str(), &SettleEntry, 16, FTW_PHYS) == 0;
  return walked && g_unsettled == 0;
}

std::string ProgramGuardProblem(const std::string& path, uint32_t uid) {
  if (path.empty() || path[0] != '/') return "'" + path + "' is not an absolute path";
  const std::string program = Resolved(path);
  if (program.empty()) return "'" + path + "' cannot be found";
  const size_t slash = path.rfind('/');
  const std::string holder = Resolved(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (holder.empty()) return "'" + path.substr(0, slash) + "' cannot be found";
  struct stat status;
  const bool bundle = stat(program.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  std::string problem = ChainProblem(program, uid, !bundle);
  if (problem.empty() && holder != "/") problem = ChainProblem(holder, uid, false);
  if (problem.empty() && bundle) problem = BundleProblem(program, uid);
  return problem;
}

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

void GuardFileCreationMask() {
  const mode_t previous = umask(022);
  umask(previous | 022);
}

void RestrictFileCreationMask() {
  umask(022);
}

}  // namespace Quillmar::Platform
