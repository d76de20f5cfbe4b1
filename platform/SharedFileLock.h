// A lock file that processes of every user of the machine share: one process at a time holds its
// write lock.
//
// Open makes the file when it is missing and opens it for reading and writing without following
// a symbolic link at the last component (a link planted in a shared folder makes Open fail
// instead of opening, or changing the rights of, the file it points to). The rights are set on
// the open file itself, so only a file this user owns changes; another user's file keeps its
// rights. The lock is the kernel's record lock of the whole file: it belongs to the process (a
// second lock of the same file by the same process succeeds), ends when the file is closed or
// the process ends, and is not inherited by a child.
//
// Threads: one object per owner; not shared.
#pragma once

#include <cstdint>
#include <string>

namespace Quillmar::Platform {

class SharedFileLock {
 public:
  SharedFileLock() = default;
  ~SharedFileLock();  // closes the file, which drops the lock
  SharedFileLock(const SharedFileLock&) = delete;
  SharedFileLock& operator=(const SharedFileLock&) = delete;

  // False when the file cannot be made or opened (or is a symbolic link); a failure to change
  // the rights is not one.
  bool Open(const std::string& path, uint32_t permissions);
  bool IsOpen() const { return m_fd >= 0; }
  // Takes the write lock without waiting. False when the file is not open or another process
  // holds a lock on it.
  bool TryLockWrite();
  bool IsLocked() const { return m_locked; }

 private:
  int m_fd = -1;
  bool m_locked = false;
};

}  // namespace Quillmar::Platform
