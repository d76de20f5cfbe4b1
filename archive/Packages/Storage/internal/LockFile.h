// The "<path>.lock" file of a partial data file: whoever holds it open with the exclusive
// advisory lock (CreateLockFile) owns the file's bookkeeping on disk.
//
// Owned by one partial file object; moved between objects while it is being opened. Not
// copied. Calls come from the owner's threads, which the owner serialises.
#pragma once

#include <cstdint>
#include <string>

#include "core/System/File/FileTypes.h"

namespace Quillmar::Storage {

class LockFile {
 public:
  LockFile() = default;
  ~LockFile() = default;  // the owner releases explicitly
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;

  // Stores the path and tries to take the lock; a lock held elsewhere leaves the handle null.
  void Acquire(const char* path);
  // Tries again when no handle is held; true when one is held afterwards.
  bool Ensure();
  // Sets the lock file's modification time to now while the lock is held.
  void Touch();
  // Only while no handle is held: true when the lock file is missing or has not been touched
  // for more than `thresholdSeconds` of wall-clock time.
  bool IsStale(uint32_t thresholdSeconds) const;
  // Deletes the lock file and closes the handle; false when none was held.
  bool Release();
  // Forgets handle and path without releasing (the lock then belongs to someone else).
  void Forget();

  bool IsHeld() const { return m_handle != nullptr; }
  const std::string& Path() const { return m_path; }

 private:
  File::Handle* m_handle = nullptr;
  std::string m_path;
};

}  // namespace Quillmar::Storage
