// Path text in caller-owned buffers, and the folder helpers built on the file interface.
//
// Both '/' and '\' count as separators; outputs keep the separators they were given unless a
// routine says otherwise. Every output is bounded by the size passed and always terminated
// (cut at size - 1). Nothing here keeps state; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/System/String/Path.h"

namespace Quillmar::File {

// out = folder, a separator (the kind the folder uses, '/' when none) when out is not empty,
// then name without its leading separators; finally every separator becomes the kind of the
// first separator of the result. out may be folder itself; a null out does nothing.
void PathJoin(char* out, size_t size, const char* folder, const char* name);
// PathJoin into a 1025-byte buffer, assigned to out.
void PathJoinString(std::string& out, const std::string& folder, const std::string& name);
// folder = up to and including the last separator ("" when none); name = the rest.
// Either output may be null.
void SplitPath(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize);
// The text after the last '.' of the final component, or its terminating zero; "" for null.
const char* GetExtensionPart(const char* path);
// The '.' that starts the final component's extension, or the terminating zero; "" for null.
const char* FindExtension(const char* path);
// Bounded copy turning every '\' into '/'; returns out.
char* ToPosixPath(const char* source, char* out, size_t size);
// True when the name holds one of  * / : > < | ? "
bool HasInvalidNameChars(const char* name);
// True when `name` is a relative name that stays inside its folder: not empty, no root, no ".."
// component ("." and empty components are skipped). Text only; links are not looked at.
bool IsConfinedName(const char* name);

// Other names of the same routines.
inline const char* GetExtension(const char* path) {
  return GetExtensionPart(path);
}
inline const char* FindExtension2(const char* path) {
  return FindExtension(path);
}
inline const char* FindExtensionEntry(const char* path) {
  return FindExtension(path);
}
inline const char* GetFileNamePart3(const char* path) {
  return GetFileNamePart(path);
}

// ---- Folders, through the file interface ----

// True when `path` exists and, every link along it followed, lies inside `folder` (itself
// resolved the same way) or is the folder: a link that leads out of the folder fails it.
// Either path may use either separator.
bool ResolvesInside(const char* folder, const char* path);

// CreateDirectory with the open-permissions flag off.
bool MakeDirectory(const char* path, bool makeParents);
// Makes sure the folder part of a file path exists (also when another thread or process makes
// it at the same moment).
bool CreateParentDirectories(const char* path);
// Deletes everything inside the folder; with force, read-only files too. The walk goes on past
// a failing removal and answers false at its end.
bool ClearDirectory(const char* path, bool force);
// ClearDirectory, then the folder itself.
bool RemoveDirectoryTree(const char* path, bool force);
// Creates a new folder "<temporary items>/Quillmar/<prefix or Temp>_XXXXXXXX" (eight upper-case
// hexadecimal digits) that did not exist before, and copies its path into out (when given).
// An existing folder of that name is never adopted: another name is tried, three in all.
bool MakeTempPath(const char* prefix, char* out, size_t size);
// Whether the path lies inside a folder that MakeTempPath makes (in the form it gives): the
// folders of data that their owner removes once it has used it.
bool IsInTempPath(const char* path);

}  // namespace Quillmar::File
