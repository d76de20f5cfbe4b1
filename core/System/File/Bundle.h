// The application bundle the program runs from, and the folder it sits in.
//
// Programs are laid out as bundles ("Vedev.app/Contents/MacOS/Vedev"): the bundle is the
// ".app" folder three levels above the executable. A program outside a bundle counts its own
// folder as its bundle. Outputs are bounded and terminated; any thread may call.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace Quillmar::Process {

// The main bundle's path. False for a null out, a size below 1 or no path.
bool GetBundlePath(char* out, size_t size);
// The folder that holds the main bundle, ending in a separator.
bool GetBundleFolder(char* out, size_t size);
// The bundle's path, its last component and its parent folder (no trailing separator); each
// output is optional.
void GetBundlePathParts(char* path, size_t pathSize, char* name, size_t nameSize, char* folder,
                        size_t folderSize);
// The path of a bundle's executable: "<bundle>/Contents/MacOS/<bundle name without .app>";
// a null bundle means the running program's own executable.
bool GetExecutablePath(char* out, size_t size, const char* bundle);
// The command name of a process from the kernel's process table.
bool GetName(pid_t pid, char* out, size_t size);

}  // namespace Quillmar::Process

namespace Quillmar::Debug {
// Writes the text to standard error; nothing for null.
void WriteStderr(const char* text);
}  // namespace Quillmar::Debug
