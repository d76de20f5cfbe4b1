#include "platform/NoFollowPaths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

#include "platform/Descriptor.h"
#include "platform/SpaceReservation.h"

namespace Quillmar::Platform {
namespace {

int Error(int fallback = EIO) {
  return errno != 0 ? errno : fallback;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string ProcPath(int fd) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

// Opens a folder below `folder` without following a link: a link, a file or anything else
// there fails with ENOTDIR.
int OpenFolderAt(int folder, const std::string& name, int* out) {
  const int fd = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ENOTDIR : Error();
  *out = fd;
  return 0;
}

// Gives the inode the descriptor holds its exact permission bits (the creation mask cut them)
// and its owner. chmod on the descriptor's /proc name changes that very inode.
int SettleNew(int fd, mode_t mode, const FileOwner* owner) {
  if (chmod(ProcPath(fd).c_str(), mode & 07777) != 0) return Error();
  if (owner != nullptr && fchownat(fd, "", owner->uid, owner->gid, AT_EMPTY_PATH) != 0) {
    return Error();
  }
  return 0;
}

int MakeFolderAt(int folder, const std::string& name, mode_t mode, const FileOwner* owner) {
  if (mkdirat(folder, name.c_str(), mode & 07777) != 0) return Error();
  int fd = -1;
  const int error = OpenFolderAt(folder, name, &fd);
  if (error != 0) return error;
  Descriptor made(fd);
  return SettleNew(made.Get(), mode, owner);
}

// Removes everything inside the open folder `folder` (read access), then nothing else.
int ClearFolder(int folder) {
  const int listingFd = dup(folder);
  if (listingFd < 0) return Error();
  DIR* listing = fdopendir(listingFd);
  if (listing == nullptr) {
    close(listingFd);
    return Error();
  }
  std::vector<std::string> names;
  while (const dirent* item = readdir(listing)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  int first = 0;
  for (const std::string& name : names) {
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (first == 0 && errno != ENOENT) first = Error();
      continue;
    }
    int error = 0;
    if (S_ISDIR(status.st_mode)) {
      const int inner = openat(folder, name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) {
        error = Error();
      } else {
        Descriptor held(inner);
        error = ClearFolder(held.Get());
        if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && error == 0) error = Error();
      }
    } else if (unlinkat(folder, name.c_str(), 0) != 0) {
      error = Error();
    }
    if (first == 0) first = error;
  }
  return first;
}

// Copies a regular file into a new file (which must not exist), then flushes it.
int CopyFile(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  Descriptor source(openat(fromFolder, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (source.Get() < 0) return Error();
  struct stat status;
  if (fstat(source.Get(), &status) != 0) return Error();
  if (!S_ISREG(status.st_mode)) return EXDEV;
  Descriptor target(openat(toFolder, to.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (target.Get() < 0) return Error();
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t count = read(source.Get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      error = Error();
      break;
    }
    for (ssize_t done = 0; done < count;) {
      const ssize_t written = write(target.Get(), buffer + done, static_cast<size_t>(count - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        error = Error();
        break;
      }
      done += written;
    }
    if (error != 0) break;
  }
  if (error == 0 && fchmod(target.Get(), status.st_mode & 07777) != 0) error = Error();
  if (error == 0 && fsync(target.Get()) != 0) error = Error();
  if (error != 0) unlinkat(toFolder, to.c_str(), 0);
  return error;
}

}  // namespace

NoFollowEntry::~NoFollowEntry() {
  if (m_folder >= 0) close(m_folder);
}

NoFollowEntry::NoFollowEntry(NoFollowEntry&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)), m_name(std::move(other.m_name)) {}

NoFollowEntry& NoFollowEntry::operator=(NoFollowEntry&& other) noexcept {
  if (this != &other) {
    if (m_folder >= 0) close(m_folder);
    m_folder = std::exchange(other.m_folder, -1);
    m_name = std::move(other.m_name);
  }
  return *this;
}

int NoFollowEntry::Reach(const std::string& top, const std::vector<std::string>& names,
                         bool makeFolders, mode_t folderMode, const FileOwner* owner) {
  if (m_folder >= 0) close(m_folder);
  m_folder = -1;
  m_name.clear();
  if (top.size() < 2 || top[0] != '/' || top.find('\0') != std::string::npos) return EINVAL;
  for (const std::string& name : names) {
    if (!IsPlainName(name)) return EINVAL;
  }
  std::string start = top;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  std::string last;
  if (names.empty()) {
    // The top itself, held through its parent.
    const size_t slash = start.find_last_of('/');
    last = start.substr(slash + 1);
    start = slash == 0 ? "/" : start.substr(0, slash);
    if (!IsPlainName(last)) return EINVAL;
  } else {
    last = names.back();
  }
  Descriptor folder(open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return Error();
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    int next = -1;
    int error = OpenFolderAt(folder.Get(), names[i], &next);
    if (error == ENOENT && makeFolders) {
      error = MakeFolderAt(folder.Get(), names[i], folderMode, owner);
      // Another process may have made it meanwhile; it is then used as any folder found.
      if (error == 0 || error == EEXIST) error = OpenFolderAt(folder.Get(), names[i], &next);
    }
    if (error != 0) return error;
    folder.Reset(next);
  }
  m_folder = folder.Release();
  m_name = last;
  return 0;
}

EntryKind NoFollowEntry::Kind(struct stat* status) const {
  struct stat own;
  struct stat* record = status != nullptr ? status : &own;
  if (m_folder < 0 || fstatat(m_folder, m_name.c_str(), record, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::kMissing;
  }
  if (S_ISREG(record->st_mode)) return EntryKind::kFile;
  if (S_ISDIR(record->st_mode)) return EntryKind::kFolder;
  if (S_ISLNK(record->st_mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

std::string NoFollowEntry::HeldPath() const {
  return ProcPath(m_folder) + "/" + m_name;
}

int NoFollowEntry::MakeFolder(mode_t mode, const FileOwner* owner) const {
  if (m_folder < 0) return EBADF;
  return MakeFolderAt(m_folder, m_name, mode, owner);
}

int NoFollowEntry::RemoveTree() const {
  if (m_folder < 0) return EBADF;
  const int fd = openat(m_folder, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ENOTDIR : Error();
  Descriptor folder(fd);
  const int cleared = ClearFolder(folder.Get());
  if (unlinkat(m_folder, m_name.c_str(), AT_REMOVEDIR) != 0) return cleared != 0 ? cleared : Error();
  return cleared;
}

int NoFollowEntry::RenameTo(const NoFollowEntry& destination) const {
  if (m_folder < 0 || destination.m_folder < 0) return EBADF;
  if (renameat2(m_folder, m_name.c_str(), destination.m_folder, destination.m_name.c_str(),
                RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EXDEV) return Error();
  const int error = CopyFile(m_folder, m_name, destination.m_folder, destination.m_name);
  if (error != 0) return error;
  return unlinkat(m_folder, m_name.c_str(), 0) == 0 ? 0 : Error();
}

int NoFollowEntry::RemoveFile() const {
  if (m_folder < 0) return EBADF;
  return unlinkat(m_folder, m_name.c_str(), 0) == 0 ? 0 : Error();
}

int NoFollowEntry::MakeLink(const std::string& target, const FileOwner* owner) const {
  if (m_folder < 0) return EBADF;
  if (symlinkat(target.c_str(), m_folder, m_name.c_str()) != 0) return Error();
  if (owner != nullptr &&
      fchownat(m_folder, m_name.c_str(), owner->uid, owner->gid, AT_SYMLINK_NOFOLLOW) != 0) {
    return Error();
  }
  return 0;
}

int NoFollowEntry::OpenFile(int flags, mode_t mode, const FileOwner* owner, int* fd) const {
  if (m_folder < 0) return EBADF;
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if ((flags & O_CREAT) != 0) {
    // Made here, or found: only a file made here gets the mode and the owner.
    const int made = openat(m_folder, m_name.c_str(), flags | O_EXCL, mode & 07777);
    if (made >= 0) {
      const int error = SettleNew(made, mode, owner);
      if (error != 0) {
        close(made);
        return error;
      }
      *fd = made;
      return 0;
    }
    if (errno != EEXIST || (flags & O_EXCL) != 0) return Error();
    flags &= ~O_CREAT;
  }
  const int opened = openat(m_folder, m_name.c_str(), flags);
  if (opened < 0) return Error();
  *fd = opened;
  return 0;
}

int NoFollowEntry::SetMode(mode_t mode) const {
  if (m_folder < 0) return EBADF;
  Descriptor entry(openat(m_folder, m_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (entry.Get() < 0) return Error();
  struct stat status;
  if (fstat(entry.Get(), &status) != 0) return Error();
  if (S_ISLNK(status.st_mode)) return ELOOP;
  return chmod(ProcPath(entry.Get()).c_str(), mode & 07777) == 0 ? 0 : Error();
}

int NoFollowEntry::ReserveFile(uint64_t size, mode_t mode, const FileOwner* owner) const {
  int fd = -1;
  const int error = OpenFile(O_RDWR | O_CREAT | O_TRUNC, mode, owner, &fd);
  if (error != 0) return error;
  Descriptor file(fd);
  struct stat status;
  if (fstat(file.Get(), &status) != 0) return Error();
  if (!S_ISREG(status.st_mode)) return EINVAL;
  return ReserveFileSpace(file.Get(), size);
}

EntryKind PathKind(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return EntryKind::kMissing;
  if (S_ISREG(status.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(status.st_mode)) return EntryKind::kFolder;
  if (S_ISLNK(status.st_mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

}  // namespace Quillmar::Platform
