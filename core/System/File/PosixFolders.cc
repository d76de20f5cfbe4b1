// The plain layer's operations on paths and folders.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/PosixLayer.h"
#include "core/System/File/PosixPath.h"
#include "core/System/Memory/Memory.h"
#include "platform/UserAccounts.h"

namespace Quillmar::File::Posix {

// Makes a copy of the path with every backslash turned into a slash, for the system calls below. A
// null path or a failed allocation returns before m_path is set, which is why the operations test
// Get() before using it.
PosixPath::PosixPath(const char* path) {
  if (path == nullptr) return;
  m_length = std::strlen(path);
  char* out = m_local;
  // A path of exactly kPathBuffer characters already goes to the heap, because the terminating
  // zero needs a place as well.
  if (m_length >= kPathBuffer) {
    m_heap = static_cast<char*>(QM_ALLOC(m_length + 1, 0, "File::PosixPath"));
    if (m_heap == nullptr) {
      m_length = 0;
      return;
    }
    out = m_heap;
  }
  for (size_t i = 0; i < m_length; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  out[m_length] = '\0';
  m_path = out;
}

// The converted text lives in this object or in its heap block, so a pointer from Get() must not
// be kept beyond the object's life.
PosixPath::~PosixPath() {
  Quillmar::Memory::Free(m_heap);
}

namespace {

// Upper bound of Copy's buffer, 10 MiB; it also keeps each transfer within the 32-bit byte count
// of a request.
constexpr uint32_t kCopyChunk = 10 * 1024 * 1024;

void GiveToLoggedInUser(const char* path);

// Makes a folder that must not exist yet (mkdir is atomic: an existing name fails).
bool MakeNewFolder(const char* path) {
  if (mkdir(path, 0777) != 0) return false;
  GiveToLoggedInUser(path);
  return true;
}

// Makes one folder; an existing folder counts as made, an existing file does not.
bool MakeOneFolder(const char* path) {
  struct stat status;
  if (stat(path, &status) == 0) return S_ISDIR(status.st_mode);
  // The stat above and this mkdir are two steps, so EEXIST here can mean that another thread or
  // process won the race. The second stat then accepts a folder and refuses anything else.
  if (mkdir(path, 0777) != 0) {
    // Someone else may have made it meanwhile.
    return errno == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
  }
  GiveToLoggedInUser(path);
  return true;
}

// Does nothing unless the process runs with superuser rights. A user that cannot be found, or a
// failed change of owner, leaves the folder as it was made, and the caller still counts it as
// created.
void GiveToLoggedInUser(const char* path) {
  if (geteuid() == 0) {
    // A folder the superuser makes belongs to the logged-in user.
    if (const auto user = Platform::FindUser(Platform::LoginName())) {
      // lchown changes the entry itself and does not follow a link.
      if (lchown(path, user->uid, user->gid) != 0) { /* keep the folder as made */
      }
    }
  }
}

std::string JoinEntry(const std::string& folder, const char* name) {
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// Removes "/./", "/<name>/../" and a trailing "/.".
void Normalise(std::string& path) {
  // Must run before the ".." pass: in "/a/./../b" the "." would otherwise be taken for the name
  // that ".." cancels. Erasing two characters keeps one slash, giving "/a/../b" and finally "/b".
  for (size_t at; (at = path.find("/./")) != std::string::npos;) path.erase(at, 2);
  size_t from = 0;
  for (size_t dots; (dots = path.find("/../", from)) != std::string::npos;) {
    const size_t slash = dots == 0 ? std::string::npos : path.rfind('/', dots - 1);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(nameStart, dots - nameStart);
    if (slash == std::string::npos || name.empty() || name == "..") {
      from = dots + 1;  // nothing to pair with: leave it
      continue;
    }
    // Erases from the slash before the name up to the second dot and keeps the slash after it. In
    // "/a/b/../c" slash is 2 and dots is 4, so 5 characters go and "/a/c" remains.
    path.erase(slash, dots + 3 - slash);
    // The removal can bring an earlier name next to a following "..", so the search starts again
    // from the front.
    from = 0;
  }
  if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.resize(path.size() - 2);
}

// Resolves the path one component at a time, each on top of what is already resolved. A component
// that realpath cannot resolve is kept as written, so a path whose last parts do not exist yet
// still gets the links in its existing front part resolved.
std::string ResolveLinks(const std::string& path) {
  std::string built;
  size_t begin = 0;
  while (begin < path.size()) {
    // For an absolute path the first search skips the leading slash, so the first piece of "/a/b"
    // is "/a" and not an empty one.
    size_t end = path.find('/', begin == 0 && path[0] == '/' ? 1 : begin);
    const bool endsWithSlash = end != std::string::npos;
    if (!endsWithSlash) end = path.size();
    const std::string candidate = built + path.substr(begin, end - begin);
    char resolved[PATH_MAX];
    if (!candidate.empty() && realpath(candidate.c_str(), resolved) != nullptr) {
      built = resolved;
      // The root resolves to "/" and already ends in a slash; the test keeps it from being
      // doubled.
      if (endsWithSlash && built.back() != '/') built += '/';
    } else {
      built = candidate + (endsWithSlash ? "/" : "");
    }
    begin = end + 1;
  }
  return built;
}

}  // namespace

bool SetWorkingDirectory(const StackRef&, Request* request) {
  PosixPath path(request->path);
  if (path.Get() == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  // The working directory belongs to the whole process, so this changes what relative paths mean
  // on every thread.
  return chdir(path.Get()) == 0;
}

bool GetWorkingDirectory(const StackRef&, Request* request) {
  if (request->text == nullptr || request->textSize < 1) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  request->text[0] = '\0';
  return getcwd(request->text, request->textSize) != nullptr;
}

bool GetFileType(const StackRef&, Request* request) {
  PosixPath path(request->path);
  struct stat status;
  // The operation itself succeeds even for a missing path; the kind in value is the answer. stat
  // follows links, so a link counts as what it leads to and a dangling one as missing. Anything
  // that exists and is not a folder is answered as a file.
  if (path.Get() == nullptr || stat(path.Get(), &status) != 0)
    request->value = kKindMissing;
  else
    request->value = S_ISDIR(status.st_mode) ? kKindFolder : kKindFile;
  return true;
}

bool GetFreeSpace(const StackRef&, Request* request) {
  if (request->path == nullptr || request->path[0] == '\0') {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  PosixPath converted(request->path);
  std::string path = converted.Get();
  struct statfs volume;
  // The path may name something not created yet, so the last component is dropped until a level
  // exists: "/a/b/new" is tried as "/a/b", then "/a", then "/". A relative path gives up once it
  // has no slash left.
  while (statfs(path.c_str(), &volume) != 0) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") {
      SetErrorCodeAndSystem(kErrorInvalid, errno);
      return false;
    }
    // A slash at position 0 is kept, so that the climb ends at "/" and not at an empty path.
    path.resize(slash == 0 ? 1 : slash);
  }
  // f_bavail counts the blocks open to ordinary users, without those reserved for the superuser.
  // The cast makes the multiplication run in 64 bits.
  request->value = static_cast<int64_t>(static_cast<uint64_t>(volume.f_bsize) * volume.f_bavail);
  return true;
}

bool GetRootChars(const StackRef&, Request* request) {
  const char* path = request->path;
  auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  if (path == nullptr || !isSeparator(path[0])) {
    request->value = 0;
    return true;
  }
  request->value = 1;
  // The seven letters are compared without regard to case. Reading path[8] stays inside the text,
  // because a match means characters 1 to 7 are present and index 8 is at worst the terminating
  // zero.
  if (strncasecmp(path + 1, "Volumes", 7) == 0 && isSeparator(path[8])) {
    const char* end = path + 9;
    while (*end != '\0' && !isSeparator(*end)) ++end;
    // The volume name and one separator after it belong to the root: "/Volumes/Disk/x" gives 14,
    // "/Volumes/Disk" gives 13, and "/usr/x" keeps the 1 set above.
    request->value = (end - path) + (*end != '\0' ? 1 : 0);
  }
  return true;
}

bool IsAbsolutePath(const StackRef&, Request* request) {
  return request->path != nullptr && (request->path[0] == '/' || request->path[0] == '\\');
}

bool IsFileInUse(const StackRef&, Request* request) {
  if (Quillmar::File::GetFileType(request->path) != kKindFile) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  StackRef local;
  GetStackBelowStreaming(local);
  Handle* handle = nullptr;
  // Tries to open the file for writing and takes a failed open as "in use". kModeExistingOnly
  // keeps the probe from creating the file if it vanished after the kind check. Starting below the
  // streaming layer asks about the local file only.
  if (OpenOnStack(local, request->path, kModeExistingOnly | kModeWrite2 | kModeWrite, nullptr,
                  &handle)) {
    Quillmar::File::Close(handle);
    SetErrorCode(kErrorInvalid);
    return false;
  }
  return true;
}

bool MakeAbsolutePath(const StackRef&, Request* request) {
  if (request->text == nullptr || request->textSize < 1 || request->path == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  std::string path;
  if (!Quillmar::File::IsAbsolutePath(request->path)) {
    char folder[kPathBuffer];
    if (Quillmar::File::GetWorkingDirectory(folder, sizeof folder)) path = folder;
    path += '/';
  }
  path += request->path;
  if (path.size() > request->textSize - 1) path.resize(request->textSize - 1);
  // Comes before Normalise, which looks for '/' only.
  std::replace(path.begin(), path.end(), '\\', '/');
  Normalise(path);
  // Dot components are removed as text before links are followed, so "/link/../x" becomes "/x"
  // wherever the link leads.
  if (request->resolveLinks) path = ResolveLinks(path);
  // Resolving links can make the path longer than the cut above left it, so the length is bounded
  // a second time.
  const size_t length = std::min<size_t>(path.size(), request->textSize - 1);
  std::memcpy(request->text, path.data(), length);
  request->text[length] = '\0';
  return true;
}

bool CreateDirectory(const StackRef&, Request* request) {
  PosixPath path(request->path);
  if (path.Get() == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  // The open-permissions flag no longer lifts the creation mask: a folder open to every user
  // lets any of them plant files that the game's user (or root) later runs.
  std::string full = path.Get();
  if (request->makeParents) {
    // Starts at 1 to pass over a leading slash. For "/a/b/c" the loop makes "/a" and "/a/b"; the
    // last folder is made after it.
    for (size_t at = 1; at < full.size(); ++at) {
      if (full[at] != '/') continue;
      if (at >= kPathBuffer) {
        SetErrorCode(kErrorInvalid);
        return false;
      }
      const std::string prefix = full.substr(0, at);
      if (!MakeOneFolder(prefix.c_str())) {
        SetErrorCodeAndSystem(kErrorInvalid, errno);
        return false;
      }
    }
  }
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // exclusive applies to the last folder; parents that already exist are accepted by the loop
  // above either way.
  const bool made = request->exclusive ? MakeNewFolder(full.c_str()) : MakeOneFolder(full.c_str());
  if (!made) {
    SetErrorCodeAndSystem(kErrorInvalid, errno);
    return false;
  }
  return true;
}

// Picks the folder that holds the entry: "/a/f" gives "/a", "/f" gives "/", and a bare "f" gives
// ".".
void SyncParentFolder(const char* path) {
  std::string folder = path;
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  SyncFolder(folder);
}

// Flushing the folder is what puts a renamed entry on disk. It reports nothing, because by then
// the rename has taken effect and the caller's answer does not depend on it.
void SyncFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  if (fsync(descriptor) != 0) { /* the rename itself is done */
  }
  close(descriptor);
}

// Move with overwrite: one rename over the destination, which must be a plain file when it
// exists (a folder, a device or a pipe is never replaced). The source takes the permissions of
// the file it replaces, never the right of group or others to write it (a file an older build
// left open to all is closed on its next replacement). `synced`: the rename made durable before
// the answer.
bool MoveOver(const char* source, const char* destination, bool synced) {
  struct stat existing;
  // lstat looks at the entry itself, so a symbolic link at the destination is refused like a
  // folder and not replaced.
  if (lstat(destination, &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      SetErrorCode(kErrorInvalid);
      return false;
    }
    // The mask drops the write bits of group and others: 0666 becomes 0644. This is done before
    // the rename, so the destination name does not show the new file with its former mode.
    if (chmod(source, existing.st_mode & 07755) != 0) { /* keep the new file's own mode */
    }
  }
  if (rename(source, destination) != 0) {
    SetErrorCodeAndSystem(kErrorInvalid, errno);
    return false;
  }
  if (synced) SyncParentFolder(destination);
  return true;
}

bool Move(const StackRef&, Request* request) {
  PosixPath source(request->path);
  PosixPath destination(request->path2);
  if (source.Get() == nullptr || destination.Get() == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  if (request->overwrite) {
    return MoveOver(source.Get(), destination.Get(), request->overwrite != kOverwriteUnsynced);
  }
  struct stat status;
  // rename would silently replace an existing file, so a move without overwrite has to look first.
  if (stat(destination.Get(), &status) == 0) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  if (rename(source.Get(), destination.Get()) == 0) return true;
  // Kept at once, because the copy below makes further system calls that can change errno before
  // it is reported.
  const int error = errno;
  // rename cannot cross volumes. The file is then copied through the whole stack and the source
  // deleted only after the copy succeeded; the deletion's result is the answer.
  if (error == EXDEV) {
    if (Quillmar::File::Copy(request->path, request->path2, false)) {
      return Quillmar::File::Delete(request->path);
    }
  }
  SetErrorCodeAndSystem(kErrorInvalid, error);
  return false;
}

// Copies through the whole stack. With overwrite, the data go to a new file beside the
// destination that is renamed over it once whole, so a failed copy leaves the old file intact.
bool Copy(const StackRef&, Request* request) {
  Handle* source = nullptr;
  if (request->path == nullptr || request->path2 == nullptr ||
      !Quillmar::File::Open(request->path, kModeExistingOnly | kModeRead2 | kModeRead, &source)) {
    SetErrorCode(kErrorNotFound);
    return false;
  }
  PosixPath finalPath(request->path2);
  std::string target = finalPath.Get();
  if (request->overwrite) {
    // The process id separates processes and the counter separates calls within one, so parallel
    // copies to the same destination write to different files, such as "b.txt.copy-812-0".
    static std::atomic<uint32_t> serial{0};
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".copy-%d-%u", static_cast<int>(getpid()), serial.fetch_add(1));
    target += suffix;
  }
  Handle* destination = nullptr;
  // kModeCreateNew makes a copy without overwrite fail on an existing destination. It also means
  // the file opened here was made by this call, which the unlink at the end relies on.
  if (!Quillmar::File::Open(target.c_str(), kModeCreateNew | kModeCreateTruncate | kModeWrite,
                            &destination)) {
    Quillmar::File::Close(source);
    SetErrorCode(kErrorOpenFailed);
    return false;
  }
  struct stat existing;
  if (request->overwrite && stat(finalPath.Get(), &existing) == 0) {
    // The replacement keeps the permissions of the file it replaces, but for the write bits of
    // group and others.
    if (fchmod(destination->descriptor, existing.st_mode & 07755) != 0) { /* keep the default */
    }
  }
  const FileInfo* info = Quillmar::File::GetFileSize(source);
  const int64_t size = info->size < 0 ? 0 : info->size;
  // At least 1, so an empty file still gets a buffer and a null buffer can only mean a failed
  // allocation. A file of 25 MiB is copied in pieces of 10, 10 and 5 MiB.
  const uint32_t chunk = static_cast<uint32_t>(std::clamp<int64_t>(size, 1, kCopyChunk));
  void* buffer = QM_ALLOC(chunk, 0, "File::Copy");
  int64_t copied = 0;
  while (buffer != nullptr && copied < size) {
    uint32_t count = static_cast<uint32_t>(std::min<int64_t>(chunk, size - copied));
    const uint32_t wanted = count;
    // The size was taken once, before the loop. If the source has shrunk since, the read comes up
    // short, copied stays below size and the copy fails.
    if (!Quillmar::File::ReadAt(source, buffer, copied, &count, 0) || count != wanted) break;
    if (!Quillmar::File::WriteAt(destination, buffer, copied, &count, 0)) break;
    copied += count;
  }
  Quillmar::Memory::Free(buffer);
  Quillmar::File::Close(source);
  Quillmar::File::Close(destination);
  bool ok = buffer != nullptr && copied == size;
  // Runs after both handles are closed and only when every byte was copied; until then the old
  // destination stays in place.
  if (ok && request->overwrite && rename(target.c_str(), finalPath.Get()) != 0) {
    SetErrorCodeAndSystem(kErrorInvalid, errno);
    ok = false;
  }
  if (!ok) unlink(target.c_str());
  return ok;
}

bool RemoveDirectory(const StackRef&, Request* request) {
  PosixPath path(request->path);
  if (path.Get() == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  // rmdir takes empty folders only, so a tree has to be emptied first.
  return rmdir(path.Get()) == 0;
}

bool Delete(const StackRef&, Request* request) {
  PosixPath path(request->path);
  return path.Get() != nullptr && unlink(path.Get()) == 0;
}

bool ProcessDirFast(const StackRef&, Request* request) {
  request->dirFlag = 0;
  // For this operation the request's mode field carries the no-follow flag.
  return ProcessDir(request->path, request->context, request->callback, request->mode != 0);
}

// Reports the direct entries of one folder; going deeper is left to the callback. The answer is
// false when the folder cannot be listed, when an entry of unknown type cannot be examined, or
// when the callback stops the walk.
bool ProcessDir(const char* folderPath, void* context, DirCallback callback, bool noFollow) {
  if (callback == nullptr) {
    SetErrorCode(kErrorInvalid);
    return false;
  }
  PosixPath converted(folderPath);
  DIR* listing = converted.Get() ? opendir(converted.Get()) : nullptr;
  if (listing == nullptr) {
    const int error = converted.Get() ? errno : EINVAL;
    ReportError(kErrorSystemBase + error, error, kDetailTagFileSystem,
                "Posix ProcessDirFast (%d) - %s", error, converted.Get() ? converted.Get() : "");
    return false;
  }
  const std::string folder = converted.Get();
  bool ok = true;
  while (const struct dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    uint8_t isFolder = 0;
    unsigned char type = entry->d_type;
    // Some file systems do not give the type with the entry, so it is looked up. lstat keeps a
    // link a link, and the branches below then treat it like one from the listing.
    if (type == DT_UNKNOWN) {
      const std::string joined = JoinEntry(folder, name);
      struct stat status;
      if (lstat(joined.c_str(), &status) != 0) {
        const int error = errno;
        ReportError(kErrorSystemBase + error, error, kDetailTagFileSystem,
                    "Posix ProcessDirFast (%d) - %s", error, joined.c_str());
        ok = false;
        break;
      }
      type = S_ISDIR(status.st_mode)   ? DT_DIR
             : S_ISREG(status.st_mode) ? DT_REG
             : S_ISLNK(status.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      isFolder = 1;
    } else if (type == DT_REG) {
      isFolder = 0;
    } else if (type == DT_LNK) {
      // With noFollow a link is handed on with isFolder 0, which lets a deleting walk remove the
      // link alone. Otherwise it takes the kind of its target, and a link whose target cannot be
      // resolved is skipped.
      if (!noFollow) {
        char resolved[PATH_MAX];
        const std::string joined = JoinEntry(folder, name);
        if (realpath(joined.c_str(), resolved) == nullptr) continue;
        const uint32_t kind = Quillmar::File::GetFileType(resolved);
        if (kind == kKindMissing) continue;
        isFolder = kind == kKindFolder ? 1 : 0;
      }
    } else {
      // Pipes, sockets and devices are passed over without a call.
      continue;
    }
    // The record and its texts are valid during the callback only: name points into the directory
    // stream's entry, which the next readdir may overwrite.
    const DirEntry record{folder.c_str(), name, context, isFolder};
    if (!callback(&record)) {
      ok = false;
      break;
    }
  }
  closedir(listing);
  return ok;
}

}  // namespace Quillmar::File::Posix
