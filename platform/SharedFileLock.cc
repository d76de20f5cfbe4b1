/*
 * Opens or creates a regular file and takes a write lock on the whole of it with fcntl, without
 * waiting; TryLockWrite needs an earlier successful Open.
 */
#include "platform/SharedFileLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillmar::Platform {

SharedFileLock::~SharedFileLock() {
  if (m_fd >= 0) close(m_fd);
}

bool SharedFileLock::Open(const std::string& path, uint32_t permissions) {
  // A second Open keeps the first file, whatever `path` it names.
  if (m_fd >= 0) return true;
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
              static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    close(fd);
    return false;
  }
  // The umask may have removed bits at creation, so the rights are set again here.
  if (facts.st_uid == geteuid()) fchmod(fd, static_cast<mode_t>(permissions));
  m_fd = fd;
  return true;
}

bool SharedFileLock::TryLockWrite() {
  if (m_fd < 0) return false;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows, so an empty file can be locked
  // too.
  lock.l_len = 0;
  int result;
  do {
    result = fcntl(m_fd, F_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  m_locked = true;
  return true;
}

}  // namespace Quillmar::Platform
