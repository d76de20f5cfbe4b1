// The folders the commands may touch, and how a path given to a command is held inside them.
//
// The allowed roots are the Vedev's base folder (Util::GetBaseDir) and the product folders the
// Vedev knows (from the source the products install). A path given to a command is read with
// '\' as a separator (as the file layer reads it), must be absolute, and is resolved without the
// file system: "." and empty components vanish, ".." takes the component before it away. The
// result must lie in a root, compared component by component with the root as given and with
// the root with its links resolved. From that root on the path is walked one folder at a time
// without following any link (platform/NoFollowPaths.h): a link or a file along the way refuses
// the path, and the entry is then held through its folder, so no link, planted or swapped in
// later, leads a command outside the roots. A root itself is never "/".
//
// Every refusal is logged to Logs/ZozuvEzaroz.log and standard output.
//
// Threads: the source is installed at start-up; ConfinePath may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/NoFollowPaths.h"

namespace Vedev::Admin {

// The folders of the installed products.
using ProductFoldersSource = std::function<std::vector<std::string>()>;
// Installs the source (an empty one: no product folders). Start-up, before commands run.
void SetProductFoldersSource(ProductFoldersSource source);

enum class Scope {
  kAllowedRoots,    // the base folder and the product folders
  kProductFolders,  // the product folders only (programs to start)
};

// Holds `path` in `entry` when it lies inside the scope's roots. With `makeFolders`, the missing
// folders along the way are made (mode 0775, handed to CreationOwner). `resolved` (may be null)
// gets the path as walked: the root with its links resolved, then the components below it.
// False, logged, otherwise.
bool ConfinePath(const std::string& path, Scope scope, bool makeFolders,
                 Quillmar::Platform::NoFollowEntry* entry, std::string* resolved = nullptr);

// The components of `path` read as above; false for a relative path, one that climbs above "/",
// holds a zero byte or is longer than 4095 bytes.
bool SplitAbsolutePath(const std::string& path, std::vector<std::string>* names);

// The resolved form of the path, as ConfinePath compares it ("/" and the components).
std::string JoinAbsolutePath(const std::vector<std::string>& names);

}  // namespace Vedev::Admin
