/*
 * Serves a byte range in memory through stdio-style callbacks that receive the stream as an
 * untyped pointer. Read and Seek move one shared position, which Tell reports, so each read
 * continues where the last call left off.
 */
#include "core/System/Memory/MemoryStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Quillmar::Memory {

size_t MemoryStream::Read(void* out, size_t itemSize, size_t count, void* stream) {
  auto* memory = static_cast<MemoryStream*>(stream);
  if (itemSize == 0 || memory->position >= memory->size) return 0;
  // Dividing the bytes left by the item size keeps items whole and the product within the range:
  // with 3 left, itemSize 2 and count 5, min(5, 1) * 2 = 2.
  const size_t bytes = std::min(count, (memory->size - memory->position) / itemSize) * itemSize;
  std::memcpy(out, memory->bytes + memory->position, bytes);
  memory->position += bytes;
  return bytes;
}

int MemoryStream::Seek(void* stream, int64_t offset, int origin) {
  auto* memory = static_cast<MemoryStream*>(stream);
  int64_t base = 0;
  switch (origin) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = static_cast<int64_t>(memory->position);
      break;
    case SEEK_END:
      base = static_cast<int64_t>(memory->size);
      break;
    default:
      return 0;
  }
  // Offsets are bounded first, so that the sum cannot overflow.
  if (offset < -base || offset > static_cast<int64_t>(memory->size) - base) return -1;
  memory->position = static_cast<size_t>(base + offset);
  return 0;
}

int MemoryStream::Close(void*) {
  return 0;
}

long MemoryStream::Tell(void* stream) {
  return static_cast<long>(static_cast<MemoryStream*>(stream)->position);
}

}  // namespace Quillmar::Memory
