#include "shared/Components/ExecutableBytes.h"

#include <sys/types.h>

namespace Version::Internal {

bool StreamSize(FILE* file, uint64_t* size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

bool ReadAt(FILE* file, uint64_t offset, void* bytes, size_t count) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return count == 0 || fread(bytes, 1, count, file) == count;
}

}  // namespace Version::Internal
