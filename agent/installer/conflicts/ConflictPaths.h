// Path helpers of the conflict manager: keys (backslash form, no trailing separator), their
// parents and names, and the two views of the disk it asks (the local disk below the streaming
// layer, and the whole file stack). Pure functions or plain file-system queries; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/System/File/FileTypes.h"

namespace Installer {

// True when the key is no longer than its root prefix (the root object, whose name is the key).
bool IsRootKey(const std::string& key);
// The key of the folder that holds `key` (trailing separators stripped; "" under the root).
std::string ParentKey(const std::string& key);
// The text after the key's last separator.
std::string LastComponent(const std::string& key);

// Both views count a symbolic link as a file (never as the folder it may point at).
// The type of the path below the streaming layer (a file only in the manifest is missing).
uint32_t LocalFileType(const std::string& path);
// The type of the path on the whole file stack.
uint32_t LocalOrStreamedType(const std::string& path);
// Lists the folder on the local disk; false when it cannot be listed or the callback stopped.
bool ListLocalFolder(const std::string& folder, void* context,
                     Quillmar::File::DirCallback callback);

// Deletes the files directly inside a folder, then the folder (a folder still holding a folder
// stays); true when the folder is gone.
bool RemoveFolderAndFiles(const std::string& folder);

}  // namespace Installer
