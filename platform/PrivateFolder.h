// A folder only its owner may enter, made new: the installer's temporary data live in one, so
// that no other user of the machine can read them, or put files or links into them that the
// installer would later take for its own.
#pragma once

#include <string>

namespace Quillmar::Platform {

// Makes the folder with the permissions 0700 whatever the process's file-creation mask is.
// False when anything already exists at the path (a folder someone else made is never taken
// over) or it cannot be made. Any thread.
bool CreatePrivateFolder(const std::string& path);

}  // namespace Quillmar::Platform
