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

// Settles the modes of an installed tree: takes the write bits of group and others from `path`
// and everything below it, and the execute bits from each regular file that is no program (a
// program begins with "#!", or an ELF or Mach-O header), so that files are at most 0644 and
// programs and folders at most 0755. Only entries of this process's user change; no link is
// followed (each entry is opened with O_NOFOLLOW and changed through its descriptor). True when
// every entry could be read and every change was made. Any thread may call.
bool SettleInstalledModes(const std::string& path);

// What keeps the program at `path` from being run for the user `uid`: "" when it is a regular
// file and it and every folder above it (links resolved, and the folder that holds the name as
// given too) belong to `uid` or to root and none is writable by group or others, so that no other
// user can have planted or swapped it. A bundle folder in its place is held to the same, and so
// is each program file of its "Contents/MacOS" folder. A folder with the sticky bit (as /tmp) may be writable by
// all: only the owner of an entry in it can replace the entry. Otherwise a sentence naming the
// entry at fault. Any thread may call.
std::string ProgramGuardProblem(const std::string& path, uint32_t uid);

// Adds 022 to the process's file-creation mask and keeps what it held besides: nothing made
// afterwards is writable by group or others (files at most 0644, programs and folders 0755).
// Process-wide; call at start-up before other threads create files.
void GuardFileCreationMask();
// Sets the mask to 022: what the process makes afterwards is writable by its user alone (files
// 0644, programs and folders 0755), whatever mask the process was started with. Process-wide;
// call before other threads create files.
void RestrictFileCreationMask();

}  // namespace Quillmar::Platform
