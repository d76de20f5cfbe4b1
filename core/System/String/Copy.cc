#include <cctype>
#include <cstring>

#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"

namespace Quillmar::String {
namespace {

// Copies src (null = "") into dest bounded by size > 0; answers the number of
// characters copied and whether all of src fitted.
size_t BoundedCopy(char* dest, const char* src, size_t size, bool* fitted) {
  if (src == nullptr) src = "";
  size_t i = 0;
  while (i + 1 < size && src[i] != '\0') {
    dest[i] = src[i];
    ++i;
  }
  dest[i] = '\0';
  if (fitted != nullptr) *fitted = src[i] == '\0';
  return i;
}

}  // namespace

size_t Copy(char* dest, const char* src, size_t size) {
  if (dest == nullptr || size == 0) return 0;
  return BoundedCopy(dest, src, size, nullptr);
}

size_t Append(char* dest, const char* src, size_t size) {
  if (dest == nullptr || size == 0) return 0;
  const size_t length = strnlen(dest, size);
  if (length == size) return size;
  return length + BoundedCopy(dest + length, src, size - length, nullptr);
}

size_t CopyN(char* dest, size_t size, const char* src) {
  if (dest == nullptr || size == 0) return size;
  if (src == nullptr) {
    dest[0] = '\0';
    return size;
  }
  bool fitted = false;
  const size_t copied = BoundedCopy(dest, src, size, &fitted);
  if (fitted) return 0;
  // Not all fitted: the last character copied, or the first one cut when
  // there was no room for any.
  return static_cast<unsigned char>(copied > 0 ? src[copied - 1] : src[0]);
}

char* Duplicate(const char* src) {
  if (src == nullptr) return nullptr;
  const size_t size = std::strlen(src) + 1;
  auto* copy = static_cast<char*>(QM_ALLOC(size, 0, "String::Duplicate"));
  if (copy != nullptr) std::memcpy(copy, src, size);
  return copy;
}

size_t Length(const char* s) {
  return s == nullptr ? 0 : std::strlen(s);
}

size_t SizeWithTerminator(const char* s) {
  return Length(s) + 1;
}

void PadToWidth(char* text, size_t size, size_t width, char c) {
  if (text == nullptr || size == 0) return;
  const char pad[2] = {c, '\0'};
  size_t length = strnlen(text, size);
  while (length < width) {
    const size_t grown = Append(text, pad, size);
    if (grown == length) break;  // the buffer is full (or c is the terminator)
    length = grown;
  }
}

void ToLower(char* s) {
  for (; s != nullptr && *s != '\0'; ++s) {
    *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
  }
}

void ToUpper(char* s) {
  for (; s != nullptr && *s != '\0'; ++s) {
    *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
  }
}

}  // namespace Quillmar::String
