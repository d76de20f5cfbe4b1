#include <cstdio>
#include <cstring>

#include "core/System/String/String.h"

namespace Quillmar::String {
namespace {

// Room for the rewritten format; it lives on the stack so that formatting
// never allocates.
constexpr size_t kScratchSize = 2048;

}  // namespace

int VFormat(char* dest, size_t size, const char* format, va_list args) {
  if (dest == nullptr) size = 0;
  if (format == nullptr) {
    if (size > 0) dest[0] = '\0';
    return 0;
  }
  // "%I64" is the 64-bit length modifier of an older C library; ours spells
  // it "%ll". Most formats do not use it, and those skip the rewrite.
  char scratch[kScratchSize];
  const char* used = format;
  if (std::strstr(format, "%I64") != nullptr) {
    used = ReplaceAll(format, scratch, sizeof scratch, "%I64", "%ll", true, false);
  }
  const int result = VFormatRaw(size > 0 ? dest : nullptr, size, used, args);
  if (size > 0) {
    if (result < 0) dest[0] = '\0';
    dest[size - 1] = '\0';
  }
  return result;
}

int Format(char* dest, size_t size, const char* format, ...) {
  if (dest == nullptr || size == 0) return 0;
  va_list args;
  va_start(args, format);
  const int result = VFormat(dest, size, format, args);
  va_end(args);
  return result;
}

#define QM_DEFINE_FIXED_FORMAT(name, fixedSize)                \
  int name(char* dest, const char* format, ...) {              \
    va_list args;                                              \
    va_start(args, format);                                    \
    const int result = VFormat(dest, fixedSize, format, args); \
    va_end(args);                                              \
    return result;                                             \
  }

QM_DEFINE_FIXED_FORMAT(Format1024, 1024)
QM_DEFINE_FIXED_FORMAT(Format1088, 1088)
QM_DEFINE_FIXED_FORMAT(Format64, 64)
#undef QM_DEFINE_FIXED_FORMAT

int VFormatRaw(char* dest, size_t size, const char* format, va_list args) {
  // The format is the caller's, checked by the caller's compiler where it can.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return std::vsnprintf(dest, size, format, args);
#pragma GCC diagnostic pop
}

int FormatRaw(char* dest, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = VFormatRaw(dest, size, format, args);
  va_end(args);
  return result;
}

}  // namespace Quillmar::String
