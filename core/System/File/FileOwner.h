// Giving files to the user logged in at the session, for a process that runs as the superuser
// and makes files the user must own.
#pragma once

namespace Quillmar::File {

// Gives `path` itself (a symbolic link, not its target) to the user whose name the session's
// login name gives (getlogin); the group is left as it is. False when there is no login name,
// no such user, or the system refuses (only the superuser may give a file away). Any thread.
bool ChownToLoginUser(const char* path);

// The same for the user named `userName`; false for a null path or name.
bool ChownToUser(const char* path, const char* userName);

}  // namespace Quillmar::File
