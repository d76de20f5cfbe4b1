// Access rights and permission bits of paths, read and changed without following symbolic links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Quillmar::Platform {

enum AccessRight : int {
  kAccessRead = 1,
  kAccessWrite = 2,
  kAccessExecute = 4,
};

// True when this process may use the path with every right asked for (a combination of
// AccessRight), judged with its effective user and group ids as the kernel judges them. Any
// thread may call.
bool HasAccess(const std::string& path, int rights);

// One entry of a permission walk.
struct ModeEntry {
  std::string path;
  bool isFolder = false;
  uint32_t mode = 0;  // the permission bits, 07777
  uint32_t uid = 0;   // the owner
  uint32_t gid = 0;   // the group
};

// Walks `path` and everything below it: the path first, then each folder's entries as the walk
// meets them, going into each sub-folder at once. Nothing is reached through a symbolic link: the
// walk holds each folder open and names every entry relative to it (openat, O_NOFOLLOW), so an
// entry swapped for a link while the walk runs is not followed either. Links and special files
// are passed over untouched; a `path` that is itself a link is a failure.
//
// For each folder and regular file, `bitsToAdd` answers the permission bits it must have; those
// it lacks are added (bits are never removed), before a folder is entered. Answers true when
// every entry could be read and every change was made; a failure does not end the walk. Any
// thread may call; `bitsToAdd` runs on the calling thread.
bool AddModeBits(const std::string& path,
                 const std::function<uint32_t(const ModeEntry& entry)>& bitsToAdd);

// Sets the process's file-creation mask to 0, so that files and folders made afterwards get
// exactly the permissions asked for. Process-wide; call before other threads create files.
void ClearFileCreationMask();
// Sets the mask to 022: what the process makes afterwards is writable by its user alone (files
// 0644, programs and folders 0755), whatever mask the process was started with. Process-wide;
// call before other threads create files.
void RestrictFileCreationMask();

}  // namespace Quillmar::Platform
