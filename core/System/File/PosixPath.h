// The plain layer's private helpers: the path copy every system call sees, and the handle's
// block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/System/File/FileTypes.h"

namespace Quillmar::File::Posix {

inline constexpr size_t kPathBuffer = 1024;

// A copy of a path with every '\' turned into '/'. Paths up to 1023 characters live on the
// stack; a longer path gets a heap copy of its own length, so no system call ever sees a cut
// path. A null path gives Get() == nullptr.
class PosixPath {
 public:
  explicit PosixPath(const char* path);
  ~PosixPath();
  PosixPath(const PosixPath&) = delete;
  PosixPath& operator=(const PosixPath&) = delete;

  const char* Get() const { return m_path; }
  size_t Length() const { return m_length; }

 private:
  char m_local[kPathBuffer];
  char* m_heap = nullptr;
  const char* m_path = nullptr;
  size_t m_length = 0;
};

// Modification seconds since 1970 as a core timestamp.
inline int64_t PosixSecondsToCore(int64_t seconds) {
  return seconds * 1000000000LL - 946684800000000000LL;
}

// Fills the size, time and kind fields of a handle's record from its descriptor; answers
// whether fstat succeeded (the info-valid flag is set then). The caller holds the handle's info
// mutex, or is the handle's only user (as Open is).
bool RefreshHandleInfo(Handle* handle);

// The process-wide lock-on-open flag (set around one open by CreateLockFile).
bool LockOnOpen();
bool SetLockOnOpen(bool on);  // answers the previous value

// The folder walk of operation 20.
bool ProcessDir(const char* folder, void* context, DirCallback callback, bool noFollow);

}  // namespace Quillmar::File::Posix
