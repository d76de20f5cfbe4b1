/*
 * Cuts a path down to what follows its last slash or backslash and hands that to
 * KFileMakeFullPath, whose answer it returns.
 */
#include "archive/Packages/Kavex/internal/BaseFolder.h"

#include <cstring>

#include "archive/Packages/Kavex/KFile.h"

namespace Quillmar::File {

bool FileNameInBaseFolder(const char* path, char* buffer) {
  if (path == nullptr || buffer == nullptr) return false;
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  return KFileMakeFullPath(name, buffer);
}

}  // namespace Quillmar::File
