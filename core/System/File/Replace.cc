/*
 * Writes new contents to a uniquely named side file and moves it over the target, so the target's
 * name changes hands in one step. A Replacement carries the side file from its constructor through
 * Write to one of the two commits, and its destructor drops whatever was not committed. The free
 * functions either wrap that sequence for contents held in memory, make an earlier unflushed
 * commit durable, or sweep up side files whose process has died. The sweep parses the names that
 * SidePath builds, so the two must change together.
 */
#include "core/System/File/Replace.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/PosixLayer.h"
#include "core/System/File/PosixPath.h"

namespace Quillmar::File {

namespace {

// The process id separates running processes and the atomic serial separates replacements within
// one, so two writers of one path get different side files. For process 812 the first name for
// "a.cfg" is "a.cfg.new-812-0".
std::string SidePath(const std::string& path) {
  static std::atomic<uint32_t> serial{0};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".new-%d-%u", static_cast<int>(getpid()),
                serial.fetch_add(1));
  return path + suffix;
}

constexpr uint32_t kSideMode = kModeCreateNew | kModeWrite | kModeRead;
constexpr size_t kWriteChunk = 1u << 30;  // the file interface counts in 32 bits

}  // namespace

// A constructor cannot answer false, so m_failed keeps the result and makes Write and both commits
// refuse later.
Replacement::Replacement(const char* path, bool dataFile) {
  if (path == nullptr || *path == '\0') {
    SetErrorCode(kErrorInvalid);
    m_failed = true;
    return;
  }
  m_path = path;
  m_sidePath = SidePath(m_path);
  const uint32_t mode = kSideMode | (dataFile ? uint32_t{kModeDataFile} : 0u);
  if (!Open(m_sidePath.c_str(), mode, &m_handle)) {
    m_handle = nullptr;
    m_failed = true;
  }
}

Replacement::~Replacement() {
  Abandon();
}

// Sends the bytes in pieces of at most 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5. A size of 0
// succeeds on an open replacement without a write. After a failed piece the side file may hold
// part of the data, which is why m_failed then blocks the commit.
bool Replacement::Write(const void* data, size_t size) {
  if (m_handle == nullptr || m_failed) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const uint32_t wanted = static_cast<uint32_t>(std::min(size, kWriteChunk));
    uint32_t count = wanted;
    if (!File::Write(m_handle, bytes, &count) || count != wanted) {
      if (count != wanted) SetErrorCode(kErrorWroteNothing);
      m_failed = true;
      return false;
    }
    bytes += wanted;
    size -= wanted;
  }
  return true;
}

bool Replacement::Commit() {
  if (m_handle == nullptr || m_failed) {
    Abandon();
    return false;
  }
  const bool flushed = Flush(m_handle);
  // Close runs even when the flush failed, and the handle is cleared before the results are
  // tested, so Abandon cannot close it a second time.
  const bool closed = Close(m_handle);
  m_handle = nullptr;
  if (!flushed || !closed || !MoveOver(m_sidePath.c_str(), m_path.c_str())) {
    m_failed = true;
    Abandon();
    return false;
  }
  // The side file now bears the target's name; an empty m_sidePath leaves the destructor nothing
  // to delete.
  m_sidePath.clear();
  return true;
}

bool Replacement::CommitUnflushed() {
  if (m_handle == nullptr || m_failed) {
    Abandon();
    return false;
  }
  const bool closed = Close(m_handle);
  m_handle = nullptr;
  if (!closed || !MoveOverUnsynced(m_sidePath.c_str(), m_path.c_str())) {
    m_failed = true;
    Abandon();
    return false;
  }
  m_sidePath.clear();
  return true;
}

bool FlushReplaced(const char* path) {
  Handle* handle = nullptr;
  if (path == nullptr || !Open(path, kModeRead | kModeExistingOnly, &handle)) return false;
  const bool flushed = FlushReplaced(handle, path);
  Close(handle);
  return flushed;
}

bool FlushFile(const char* path) {
  Handle* handle = nullptr;
  if (path == nullptr || !Open(path, kModeRead | kModeExistingOnly, &handle)) return false;
  const bool flushed = Flush(handle);
  Close(handle);
  return flushed;
}

void FlushFolder(const char* path) {
  const Posix::PosixPath folder(path);
  if (folder.Get() != nullptr) Posix::SyncFolder(folder.Get());
}

// The answer rests on flushing the bytes; the folder sync that follows reports nothing back.
bool FlushReplaced(Handle* handle, const char* path) {
  if (handle == nullptr || path == nullptr || !Flush(handle)) return false;
  Posix::SyncParentFolder(path);
  return true;
}

// Safe to call repeatedly, because each member is cleared once it has been dealt with. The handle
// is closed before its file is deleted.
void Replacement::Abandon() {
  if (m_handle != nullptr) {
    Close(m_handle);
    m_handle = nullptr;
  }
  if (!m_sidePath.empty()) {
    Delete(m_sidePath.c_str());
    m_sidePath.clear();
  }
}

int RemoveAbandonedSideFiles(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
  const std::string prefix =
      (slash == std::string::npos ? whole : whole.substr(slash + 1)) + ".new-";
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // "<pid>-<serial>", both decimal.
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    // Skips names that are not "<pid>-..." and the side files of this very process, which may
    // still be in use by another thread.
    if (errno != 0 || end == digits || *end != '-' || pid <= 0 || pid == getpid()) continue;
    const char* serial = end + 1;
    if (*serial == '\0' || std::strspn(serial, "0123456789") != std::strlen(serial)) continue;
    // Signal 0 delivers nothing and just tests whether the process exists. Only ESRCH proves it is
    // gone; EPERM, for one, means it runs under another user, so its file stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string side = folder + name;
    if (Delete(side.c_str())) ++removed;
  }
  closedir(listing);
  return removed;
}

// A failed Write skips Commit, and the destructor then removes the side file. With size 0 the
// target becomes an empty file.
bool Replace(const char* path, const void* data, size_t size) {
  Replacement replacement(path);
  return replacement.Write(data, size) && replacement.Commit();
}

bool Replace(const char* path, std::string_view text) {
  return Replace(path, text.data(), text.size());
}

bool ReplaceData(const char* path, std::string_view text) {
  Replacement replacement(path, true);
  return replacement.Write(text) && replacement.Commit();
}

}  // namespace Quillmar::File
