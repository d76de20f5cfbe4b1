#pragma once

// Path-separator helpers. Both '/' and '\' count as separators everywhere.
// The bounded copies follow the rules of String.h: at most size - 1
// characters plus the terminator, a null source counts as "".

#include <cstddef>

namespace Quillmar::File {

// Bounded copy turning every '/' into '\'; returns dest.
char* ToWindowsPath(const char* src, char* dest, size_t size);

// Bounded copy turning every '\' into '/'; returns dest.
char* MakePosixPath(const char* src, char* dest, size_t size);

// Bounded copy in which every separator is written as the kind of the first
// separator of src (a text without separators is copied unchanged). Returns
// dest, or null for a null dest or size 0.
char* UnifySeparators(const char* src, char* dest, size_t size);

// The part after the last separator: path itself when there is none, "" for
// null.
const char* GetFileNamePart(const char* path);
inline const char* GetFileNamePart2(const char* path) {
  return GetFileNamePart(path);
}
inline char* GetFileNamePart(char* path) {
  return const_cast<char*>(GetFileNamePart(static_cast<const char*>(path)));
}

// First / last separator within the first n characters; null when none.
const char* FindFirstSeparator(const char* path, size_t n);
const char* FindLastSeparator(const char* path, size_t n);
inline char* FindFirstSeparator(char* path, size_t n) {
  return const_cast<char*>(FindFirstSeparator(static_cast<const char*>(path), n));
}
inline char* FindLastSeparator(char* path, size_t n) {
  return const_cast<char*>(FindLastSeparator(static_cast<const char*>(path), n));
}
// The same under a second name that callers use.
inline const char* FindLastSeparator2(const char* path, size_t n) {
  return FindLastSeparator(path, n);
}

// Removes one trailing separator; null is allowed.
void RemoveTrailingSeparator(char* path);

// Makes the text in the buffer (path, size) end in `sep`. A sep of 0 means
// the first separator found in the path, or '/' when there is none. Nothing
// happens for a null path, size < 2 or a path already ending in sep. A path
// ending in the other separator has it replaced; otherwise sep is appended,
// and a path too long for the buffer loses its last character to it.
void AddTrailingSeparator(char* path, size_t size, char sep);

}  // namespace Quillmar::File
