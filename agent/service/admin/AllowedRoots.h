// The folders the commands may touch, and how a path given to a command is held inside them.
//
// The allowed roots are the Vedev's base folder (Util::GetBaseDir) and the product folders the
// Vedev knows (from the source the start-up installs). A product folder that does not exist yet
// (an install about to make it) is walked from its deepest existing folder, which is not "/";
// only a creation makes the folders on the way. Beside a product folder the installer's working
// names of it are allowed too ("<folder>.temp", "<folder>.Trash", each also with ".<8
// hexadecimal digits>" before the suffix), under which it makes the folder or moves the old one
// aside. The elevated instance takes its product folders
// from its parent, which names them with every command it posts ("product_folders"). A path given to a command is read with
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
// The folders the source names now (none without a source).
std::vector<std::string> ProductFolders();

// The folders that an install of the Vedev made (a part of the product folders: a registered
// folder is not one), where alone a program may be started for a product. Installed like the
// product folders' source.
void SetInstalledFoldersSource(ProductFoldersSource source);
std::vector<std::string> InstalledFolders();

// The member of a command posted to /admin that names the parent's product folders.
inline constexpr const char* kProductFoldersMember = "product_folders";
// The member that names the parent's installed folders, and the elevated instance's record of
// them as its installed folders' source.
inline constexpr const char* kInstalledFoldersMember = "installed_folders";
void SetParentInstalledFolders(std::vector<std::string> folders);
std::vector<std::string> ParentInstalledFolders();
// The elevated instance's record of the folders its parent named last (AdminRootResource), and
// its source of product folders.
void SetParentProductFolders(std::vector<std::string> folders);
std::vector<std::string> ParentProductFolders();

enum class Scope {
  kAllowedRoots,    // the base folder and the product folders
  kProductFolders,  // the product folders only
  kInstalledFolders,  // the folders an install made (programs to start)
};

// Holds `path` in `entry` when it lies inside the scope's roots. With `makeFolders`, the missing
// folders along the way are made (mode 0755, handed to CreationOwner). `resolved` (may be null)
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
