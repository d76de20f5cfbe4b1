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

// The folder of this user's sockets and locks, which no other user may enter: $XDG_RUNTIME_DIR
// when it names a folder (not a link) of this user that nobody else may use; otherwise
// "quillmar-<uid>" in $TMPDIR (else /tmp), made with CreatePrivateFolder when missing and taken
// only under the same conditions. False when neither holds: a folder someone else made, or
// opened to others, is never used. Any thread.
bool UserRuntimeFolder(std::string* folder);

}  // namespace Quillmar::Platform
