/*
 * Builds and splits path text in caller-owned buffers, and carries out folder work on top of the
 * file interface's calls. The text routines share one search for the last separator, so splitting
 * a path and finding its extension agree on where the final component starts. Emptying a folder is
 * a walk whose callback starts the same walk for subfolders and notes failures in one shared
 * context, so a failing removal does not stop the others. Making a temporary folder and
 * recognising a path inside one both start from the same base folder and must keep doing so.
 */
#include "core/System/File/Paths.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/String/String.h"
#include "core/System/Time/Random.h"

namespace Quillmar::File {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The final component of a path: the text after its last separator.
const char* FinalComponent(const char* path) {
  const char* last = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (IsSeparator(*at)) last = at + 1;
  }
  return last;
}

}  // namespace

void PathJoin(char* out, size_t size, const char* folder, const char* name) {
  if (out == nullptr || size == 0) return;
  // When the caller joins in place, out already holds the folder text, so copying it onto itself
  // is skipped.
  if (folder != out) Quillmar::String::Copy(out, folder, size);
  if (out[0] != '\0') AddTrailingSeparator(out, size, 0);
  if (name != nullptr) {
    while (IsSeparator(*name)) ++name;
    Quillmar::String::Append(out, name, size);
  }
  // Runs last so that separators inside name are covered too: "a/b" joined with "\c\d" is first
  // "a/b/c\d", then "a/b/c/d".
  UnifySeparators(out, out, size);
}

void PathJoinString(std::string& out, const std::string& folder, const std::string& name) {
  char joined[1025];
  PathJoin(joined, sizeof joined, folder.c_str(), name.c_str());
  out = joined;
}

void SplitPath(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize) {
  if (path == nullptr) path = "";
  const char* rest = FinalComponent(path);
  if (folder != nullptr && folderSize > 0) {
    // For "a/b.txt" the folder part is 2 characters, "a/"; with a folderSize of 2 only one fits
    // beside the terminating zero, giving "a".
    const size_t length = std::min(static_cast<size_t>(rest - path), folderSize - 1);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
  }
  if (name != nullptr) Quillmar::String::Copy(name, rest, nameSize);
}

const char* GetExtensionPart(const char* path) {
  const char* dot = FindExtension(path);
  return *dot == '.' ? dot + 1 : dot;
}

const char* FindExtension(const char* path) {
  if (path == nullptr) return "";
  const char* last = FinalComponent(path);
  const char* dot = std::strrchr(last, '.');
  // Without a dot the answer is the end of the text, not null, so callers can read the character
  // there. For "a.b/c" the dot belongs to a folder and is not found.
  return dot != nullptr ? dot : last + std::strlen(last);
}

char* ToPosixPath(const char* source, char* out, size_t size) {
  return MakePosixPath(source, out, size);
}

bool HasInvalidNameChars(const char* name) {
  return name != nullptr && std::strpbrk(name, "*/:><|?\"") != nullptr;
}

bool IsConfinedName(const char* name) {
  if (name == nullptr || name[0] == '\0' || IsSeparator(name[0]) || GetRootChars(name) != 0) {
    return false;
  }
  const char* begin = name;
  while (true) {
    const char* end = begin;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    // Compares whole components: "a/../b" is refused, while "a/..b" passes because that component
    // is three characters long.
    if (end - begin == 2 && begin[0] == '.' && begin[1] == '.') return false;
    if (*end == '\0') return true;
    begin = end + 1;
  }
}

// ---- Folders ----

bool ResolvesInside(const char* folder, const char* path) {
  if (folder == nullptr || path == nullptr) return false;
  char posixFolder[PATH_MAX];
  char posixPath[PATH_MAX];
  MakePosixPath(folder, posixFolder, sizeof posixFolder);
  MakePosixPath(path, posixPath, sizeof posixPath);
  char realFolder[PATH_MAX];
  char realPath[PATH_MAX];
  if (realpath(posixFolder, realFolder) == nullptr || realpath(posixPath, realPath) == nullptr) {
    return false;
  }
  const size_t length = std::strlen(realFolder);
  // A matching prefix is not enough: "/data/ab" starts with "/data/a" but lies beside it, which
  // the check of the next character catches.
  if (std::strncmp(realFolder, realPath, length) != 0) return false;
  // "/" as the folder holds everything; otherwise the path goes on with a separator or ends.
  return length == 1 || realPath[length] == '/' || realPath[length] == '\0';
}

bool MakeDirectory(const char* path, bool makeParents) {
  return CreateDirectory(path, makeParents, false);
}

bool CreateParentDirectories(const char* path) {
  char folder[1024];
  SplitPath(path, folder, sizeof folder, nullptr, 0);
  // A bare file name has no folder part, so there is nothing to create.
  if (folder[0] == '\0') return true;
  if (GetFileType(folder) == kKindFolder) return true;
  if (CreateDirectory(folder, true, true)) return true;
  // Another thread or process may have made it meanwhile.
  return GetFileType(folder) != kKindMissing;
}

namespace {

// One instance serves the whole recursive walk; ok starts true and is only ever cleared.
struct ClearContext {
  bool ok = true;
  bool force = false;
};

bool ClearEntry(const DirEntry* entry) {
  auto* context = static_cast<ClearContext*>(entry->context);
  std::string path = entry->folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry->name;
  if (entry->isFolder) {
    path += '/';
    // Contents go before the folder, since a folder must be empty to be removed. The last argument
    // turns off following links, so a link to a folder comes in as a non-folder and the link
    // itself is deleted, not what it leads to.
    ProcessDirFast(path.c_str(), context, &ClearEntry, true);
    if (!RemoveDirectory(path.c_str())) context->ok = false;
  } else {
    // Sets an attribute value without the read-only bit before the deletion.
    if (context->force) SetAttributes(path.c_str(), kAttributePlainFile);
    if (!Delete(path.c_str())) context->ok = false;
  }
  // Returning false would end the walk; failures travel through context->ok instead.
  return true;
}

}  // namespace

bool ClearDirectory(const char* path, bool force) {
  if (GetFileType(path) != kKindFolder) return false;
  std::string folder = path;
  if (!IsSeparator(folder.back())) folder += '/';
  ClearContext context;
  context.force = force;
  if (!ProcessDirFast(folder.c_str(), &context, &ClearEntry, true)) return false;
  return context.ok;
}

bool RemoveDirectoryTree(const char* path, bool force) {
  const bool cleared = ClearDirectory(path, force);
  // RemoveDirectory stands first so that it is tried even when clearing reported a failure.
  return RemoveDirectory(path) && cleared;
}

namespace {

// "<temporary items>/Quillmar", where MakeTempPath makes its folders.
bool TempPathsFolder(char* folder, size_t size) {
  char base[1024];
  if (!GetTemporaryItemsFolder(base, sizeof base)) return false;
  PathJoin(folder, size, base, "Quillmar");
  return true;
}

}  // namespace

bool MakeTempPath(const char* prefix, char* out, size_t size) {
  char folder[1024];
  if (!TempPathsFolder(folder, sizeof folder)) return false;
  char path[1024];
  for (int attempt = 0; attempt < 3; ++attempt) {
    char name[256];
    std::snprintf(name, sizeof name, "%s_%08X", prefix != nullptr ? prefix : "Temp",
                  Quillmar::Util::Random());
    PathJoin(path, sizeof path, folder, name);
    if (CreateNewDirectory(path, true)) {
      if (out != nullptr && size > 0) Quillmar::String::Copy(out, path, size);
      return true;
    }
  }
  return false;
}

bool IsInTempPath(const char* path) {
  char folder[1024];
  if (path == nullptr || !TempPathsFolder(folder, sizeof folder)) return false;
  // Below one of its folders: a name of its own after the separator, then anything.
  const std::string inside = std::string(folder) + "/";
  const std::string whole(path);
  // With the base "/t/Quillmar", "/t/Quillmar/Temp_0000002A/x" passes, while "/t/Quillmar/" is too
  // short and "/t/Quillmar//x" has no name after the separator.
  return whole.size() > inside.size() && whole.compare(0, inside.size(), inside) == 0 &&
         whole[inside.size()] != '/';
}

}  // namespace Quillmar::File
