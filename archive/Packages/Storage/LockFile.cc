/*
 * Holds the lock file that decides which process writes a data file's bookkeeping. Acquire stores
 * the path and tries once; Ensure tries again with that path while no handle is held. The holder
 * calls Touch to renew the modification time, which IsStale judges where the lock is not held.
 * Release deletes and closes the file, while Forget drops handle and path without doing either.
 */
#include "archive/Packages/Storage/internal/LockFile.h"

#include <cstdlib>
#include <utility>

#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Storage {

LockFile::LockFile(LockFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)) {
  // A moved-from string may keep its text; empty, it stops Ensure from taking the lock again.
  other.m_path.clear();
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    m_handle = std::exchange(other.m_handle, nullptr);
    m_path = std::move(other.m_path);
    other.m_path.clear();
  }
  return *this;
}

void LockFile::Acquire(const char* path) {
  m_path = path != nullptr ? path : "";
  m_handle = CreateLockFile(m_path.c_str());
}

bool LockFile::Ensure() {
  if (m_handle == nullptr && !m_path.empty()) m_handle = CreateLockFile(m_path.c_str());
  return m_handle != nullptr;
}

void LockFile::Touch() {
  if (m_handle != nullptr) File::SetFileInfo(m_handle, Quillmar::Time::GetNanoseconds());
}

bool LockFile::IsStale(uint32_t thresholdSeconds) const {
  if (m_handle != nullptr || m_path.empty()) return false;
  File::FileInfo info;
  if (!File::GetFileInfoByName(m_path.c_str(), &info) || info.kind == File::kKindMissing)
    return true;
  // Both sides are wall-clock core timestamps.
  const int64_t age = Quillmar::Time::GetNanoseconds() - info.modificationTime;
  // Whole seconds are compared: with a threshold of 30, an age of 30.9 s is not stale, 31 s is.
  return std::llabs(age) / Quillmar::Time::kNanosecondsPerSecond >
         static_cast<int64_t>(thresholdSeconds);
}

bool LockFile::Release() {
  if (m_handle == nullptr) return false;
  // Delete while the lock is still held, so that no other process can take the lock of a file
  // that is about to disappear.
  File::Delete(m_path.c_str());
  File::Close(m_handle);
  m_handle = nullptr;
  return true;
}

void LockFile::Forget() {
  m_handle = nullptr;
  m_path.clear();
}

}  // namespace Quillmar::Storage
