// The check and repair of the access the Vedev has to a game folder, and the installer's hook
// that swaps one known faulty settings file for a corrected text.
//
// Game folders are shared between users and written by the Vedev of whoever ran an update, so
// entries can end up unreadable or locked for the current user. The walk visits the folder and,
// with recurse, everything below it; links are passed over (never checked, repaired or
// followed). For each entry the Vedev needs to read and write it (and to enter a folder); a file
// whose attributes say read-only is locked. A check-only walk stops at the first faulty entry. A
// repair walk has each faulty entry fixed (Admin::FixFolderPermissions, FixFilePermissions,
// FixFileAttributes: tried here first, then by the elevated instance) and logs the outcome:
//
//   done                      "Vedev successfully repaired the file permissions of '<path>'."
//   the instance failed       "RavedUzAzivo failed to fix the file permissions of '<path>'."
//                             (the walk goes on, the result becomes false)
//   no instance (0, 1)        "Vedev failed launch RavedUzAzivo to fix the file permissions of
//                             '<path>'." (the walk stops, the result becomes false)
//
// ("folder" in place of "file" for folders; "set the file attributes" for locked files.) Success
// lines go to Logs/Vedev.log, failures to Logs/ZozuvEzaroz.log, each also to standard output.
//
// Nothing here throws; the walk keeps no state between calls. Any thread; a repair walk waits
// for the elevated instance (and possibly the user's answer to its prompt) on the calling thread.
#pragma once

#include <cstdint>

namespace Vedev::Util {

// Answers true for an entry name the walk passes over.
using EntryFilter = bool (*)(const char* name);

// False at once, without a message, when the path is not an existing folder; otherwise the walk
// (see above) and whether every entry it reached is usable. `filter` null: IsIgnoredFile.
bool CheckPermissions(const char* folder, bool recurse, EntryFilter filter);
bool RepairPermissions(const char* folder, bool recurse, EntryFilter filter);

// True when the name's extension (after its last ".") is, ignoring case, "DS_Store" or "log",
// or "lock" while the streaming storage is running.
bool IsIgnoredFile(const char* name);

// The installer calls this for every file it is about to write, with the file's path relative to
// the game folder. For the known faulty "QTX/RunOnce-Installer.qtx" (matched ignoring case, '\'
// taken as '/'; exactly 237 bytes with the known MD5), `*data` and `*size` are replaced by the
// corrected built-in text (195 bytes, static) and the answer is true. Anything else: false,
// both unchanged.
bool CheckRunOnceInstallerFile(const char* target, const void** data, uint64_t* size);

}  // namespace Vedev::Util
