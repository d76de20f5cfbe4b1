// The user's well-known folders (temporary items, shared data, caches, settings, desktop,
// documents), as the desktop's base directory and user directory rules name them.
#pragma once

#include <string>

namespace Quillmar::Platform {

enum class KnownFolder {
  kTemporaryItems,  // emptied at restart: $XDG_RUNTIME_DIR, else the user's own folder
                    // "quillmar-<uid>" in $TMPDIR, else in /tmp (see GetKnownFolder)
  kSharedData,      // the user's data: $XDG_DATA_HOME, else ~/.local/share
  kCache,           // $XDG_CACHE_HOME, else ~/.cache
  kConfig,          // $XDG_CONFIG_HOME, else ~/.config
  kDesktop,         // $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop
  kDocuments,       // $XDG_DOCUMENTS_DIR, else the same file's entry, else ~/Documents
};

// The folder's path without a trailing '/', created (with its parents) when missing. False when
// no path can be found or it cannot be made. The temporary items' own folder in a shared
// temporary folder is made with the permissions 0700 and used only when it is a folder (not a
// link) of this user (the effective user id); its permissions are then set to 0700 again where
// others had any. One that another user made first (a folder or a link) is never used: the
// process then makes a private folder "quillmar-tmp-XXXXXX" (mkdtemp, 0700) in the user's cache
// folder and keeps to it. The environment variables above are read at every call, so a test may
// point them at its own folders; an override set below wins over them. Any thread may call.
bool GetKnownFolder(KnownFolder which, std::string* out);

// The same path without making anything: true when one can be found, whether the folder exists
// or not.
bool FindKnownFolder(KnownFolder which, std::string* out);

// Puts a fixed path in place of the lookup for one folder (an empty path removes the override).
// Set before other threads look the folder up.
void SetKnownFolderForTesting(KnownFolder which, const std::string& path);
// Forgets the private temporary folder made in place of a squatted one.
void ResetKnownFoldersForTesting();

}  // namespace Quillmar::Platform
