// File aliases: records that name a file or folder so that it can be found again. On this
// platform an alias is what a symbolic link holds: the absolute path of its target, as bytes. It
// resolves while something exists at that path (links along it followed, as a link's are).
#pragma once

#include <string>

namespace Quillmar::Platform {

// The alias record of the path; false when nothing exists there. A relative path is taken from
// the working folder. Any thread.
bool MakeFileAlias(const std::string& path, std::string* record);

// The path the record names, when it is an absolute path (no zero byte, at most 4095 bytes) at
// which something exists; false otherwise. Any thread.
bool ResolveFileAlias(const std::string& record, std::string* path);

}  // namespace Quillmar::Platform
