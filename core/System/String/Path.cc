#include "core/System/String/Path.h"

#include <cstring>

#include "core/System/String/String.h"

namespace Quillmar::File {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// A bounded copy (see String::Copy) writing each separator as `to`, or
// leaving separators alone when `to` is 0 and turning only `from` into `to`
// otherwise.
void CopySeparatorsAs(const char* src, char* dest, size_t size, char from, char to) {
  if (src == nullptr) src = "";
  size_t i = 0;
  for (; i + 1 < size && src[i] != '\0'; ++i) {
    const bool convert = from == '\0' ? IsSeparator(src[i]) : src[i] == from;
    dest[i] = convert ? to : src[i];
  }
  dest[i] = '\0';
}

}  // namespace

char* ToWindowsPath(const char* src, char* dest, size_t size) {
  if (dest != nullptr && size > 0) CopySeparatorsAs(src, dest, size, '/', '\\');
  return dest;
}

char* MakePosixPath(const char* src, char* dest, size_t size) {
  if (dest != nullptr && size > 0) CopySeparatorsAs(src, dest, size, '\\', '/');
  return dest;
}

char* UnifySeparators(const char* src, char* dest, size_t size) {
  if (dest == nullptr || size < 1) return nullptr;
  const char* first = FindFirstSeparator(src, String::kNoLimit);
  if (first == nullptr) {
    String::Copy(dest, src, size);
  } else {
    CopySeparatorsAs(src, dest, size, '\0', *first);
  }
  return dest;
}

const char* GetFileNamePart(const char* path) {
  if (path == nullptr) return "";
  const char* last = FindLastSeparator(path, String::kNoLimit);
  return last == nullptr ? path : last + 1;
}

const char* FindFirstSeparator(const char* path, size_t n) {
  return String::FindAnyChar(path, "/\\", n);
}

const char* FindLastSeparator(const char* path, size_t n) {
  if (path == nullptr) return nullptr;
  const char* found = nullptr;
  for (size_t i = 0; i < n && path[i] != '\0'; ++i) {
    if (IsSeparator(path[i])) found = path + i;
  }
  return found;
}

void RemoveTrailingSeparator(char* path) {
  const size_t length = String::Length(path);
  if (length > 0 && IsSeparator(path[length - 1])) path[length - 1] = '\0';
}

void AddTrailingSeparator(char* path, size_t size, char sep) {
  if (path == nullptr || size < 2) return;
  if (sep == '\0') {
    const char* first = FindFirstSeparator(path, size);
    sep = first == nullptr ? '/' : *first;
  }
  const size_t length = strnlen(path, size);
  if (length > 0 && path[length - 1] == sep) return;
  // A trailing separator of the other kind is replaced; otherwise the
  // separator goes after the text, over its last character when the buffer
  // has no room left.
  const bool replace = length > 0 && IsSeparator(path[length - 1]);
  size_t at = replace ? length - 1 : length;
  if (at > size - 2) at = size - 2;
  path[at] = sep;
  path[at + 1] = '\0';
}

}  // namespace Quillmar::File
