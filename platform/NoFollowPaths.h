// Entries reached from a trusted folder without following any symbolic link, and the changes
// made to them through the folder that holds them.
//
// A path that another process hands over is a path a link may redirect: a link planted along it,
// or swapped in between a check and the change, would carry a change made with administrator
// rights out of the folders it was meant for. A NoFollowEntry holds the folder that contains
// the entry open, reached one folder at a time from the trusted top folder with O_NOFOLLOW (a
// link or a file along the way ends the walk), and names the entry by its last component
// relative to that descriptor. Every change below is an *at call on that descriptor that does
// not follow a link in the last component either, so renaming folders above the entry, or
// putting a link in its place, never sends a change elsewhere.
//
//   NoFollowEntry entry;
//   if (entry.Reach("/srv/games", {"Game", "Data", "file.bin"}, false, 0, nullptr) == 0 &&
//       entry.Kind() == EntryKind::kFile)
//     entry.SetMode(0640);
//
// Errors are system error numbers (0: done); nothing is logged. Threads: an entry is used by
// one thread at a time; different entries on any threads.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quillmar::Platform {

// Whom the folders and files made on another user's behalf are handed to.
struct FileOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};

enum class EntryKind { kMissing, kFile, kFolder, kLink, kOther };

class NoFollowEntry {
 public:
  NoFollowEntry() = default;
  ~NoFollowEntry();
  NoFollowEntry(NoFollowEntry&& other) noexcept;
  NoFollowEntry& operator=(NoFollowEntry&& other) noexcept;
  NoFollowEntry(const NoFollowEntry&) = delete;
  NoFollowEntry& operator=(const NoFollowEntry&) = delete;

  // Reaches the entry `names` below the folder `top`. `top` is an absolute path, trusted as it
  // stands (links in it are followed), and not "/"; each name is one component (not empty, no
  // "/", not "." or ".."). With no names the entry is `top` itself, held through its parent.
  // With `makeFolders`, missing folders along the way (not the entry) are made with exactly
  // `folderMode` and handed to `owner` when one is given. Answers 0, or ENOTDIR when a file or
  // a link stands along the way, ENOENT for a missing folder, EINVAL for a bad name.
  int Reach(const std::string& top, const std::vector<std::string>& names, bool makeFolders,
            mode_t folderMode, const FileOwner* owner);

  bool IsHeld() const { return m_folder >= 0; }
  const std::string& Name() const { return m_name; }
  // What stands at the entry now; `status` (may be null) gets its lstat record.
  EntryKind Kind(struct stat* status = nullptr) const;
  // "/proc/self/fd/<folder>/<name>": the entry for calls that take a path. It names the entry in
  // the held folder whatever happens to the names above it; its last component is the entry
  // itself, so a call that does not follow a final link does not follow one here. Valid while
  // the entry lives, in this process only.
  std::string HeldPath() const;

  // Makes the entry as a folder with exactly `mode`, handed to `owner` when given.
  int MakeFolder(mode_t mode, const FileOwner* owner) const;
  // Removes the folder and everything in it. Entries inside are removed as they are: a link is
  // removed as a link, never followed. Goes on past an entry it cannot remove and answers the
  // first error. ENOTDIR when the entry is not a folder (a link to one included).
  int RemoveTree() const;
  // Renames the entry to `destination`, which must not exist (EEXIST). Across volumes a regular
  // file is copied (data and permission bits) and then removed; anything else gives EXDEV.
  int RenameTo(const NoFollowEntry& destination) const;
  // Removes a file or a link (not a folder).
  int RemoveFile() const;
  // Makes the entry a symbolic link holding `target`, handed to `owner` when given.
  int MakeLink(const std::string& target, const FileOwner* owner) const;
  // Opens the entry with `flags` (O_RDWR and the like; O_NOFOLLOW and O_CLOEXEC are added). With
  // O_CREAT a missing file is made with exactly `mode` and handed to `owner` when given. A link
  // is never opened (ELOOP). The caller closes `*fd`.
  int OpenFile(int flags, mode_t mode, const FileOwner* owner, int* fd) const;
  // Sets the permission bits of a file or folder (ELOOP for a link).
  int SetMode(mode_t mode) const;
  // Makes the file, or cuts the one there, and reserves `size` bytes for it (ReserveFileSpace):
  // it then holds that many zero bytes. A file made here gets exactly `mode` and `owner`.
  int ReserveFile(uint64_t size, mode_t mode, const FileOwner* owner) const;

 private:
  int m_folder = -1;  // the folder that holds the entry (an O_PATH descriptor)
  std::string m_name;
};

// What stands at the path, its last component not followed (a link is kLink).
EntryKind PathKind(const std::string& path);

}  // namespace Quillmar::Platform
