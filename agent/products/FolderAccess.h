// The access check of a game folder: game folders are shared between users and written by the
// Vedev of whichever user updates them, so entries can end up unreadable or locked for this
// user. The walk checks that every entry of a folder tree can be read and written (folders also
// searched) and that no file is read-only; in repair mode it has each faulty entry fixed by the
// elevated instance (through `fix`) and logs what happened.
//
// Entries whose extension is "DS_Store" or "log" (ignoring case), and "lock" while streaming
// runs, are not checked. Links are not followed.
//
// Threads: any; the walk keeps its state on the caller's stack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "agent/products/ProductServices.h"

namespace Vedev {

// Walks `folder` and everything below it. False at once (without a message) when the folder is
// not an existing local folder. A check stops at the first faulty entry and answers false; a
// repair goes on past entries the elevated instance could not fix (false in the end) and stops
// at the first entry whose repair could not be started. An empty `fix` cannot be started.
bool WalkFolderAccess(const std::string& folder, bool repair,
                      const std::function<int32_t(const std::string& path, AccessFix fix)>& fix);

// Whether the walk passes over an entry of that name.
bool IsIgnoredAccessEntry(const char* name);

}  // namespace Vedev
