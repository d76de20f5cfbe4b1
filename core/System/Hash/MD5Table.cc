#include "core/System/Hash/MD5Table.h"

#include "core/System/Hash/MD5.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Util {
namespace {

// Grows the digest buffer to at least `bytes`; false when that is more than
// a 32-bit capacity or the heap refuses (the old buffer then stays).
bool Grow(MD5Table* table, uint64_t bytes) {
  if (bytes <= table->capacity) return true;
  if (bytes > UINT32_MAX) return false;
  void* grown = Memory::Realloc(table->data, static_cast<size_t>(bytes));
  if (grown == nullptr) return false;
  table->data = static_cast<uint8_t*>(grown);
  table->capacity = static_cast<uint32_t>(bytes);
  return true;
}

uint64_t ChunksFor(uint64_t end, uint32_t chunkSize) {
  return end / chunkSize + (end % chunkSize != 0 ? 1 : 0);
}

}  // namespace

MD5Table::~MD5Table() {
  Memory::Free(data);
}

bool MD5Table::Reserve(MD5Table* table, uint64_t offset, uint64_t length) {
  if (table->chunkSize == 0) return false;
  const uint64_t wanted = offset + length;
  if (wanted < offset) return false;  // the range wraps past 2^64
  if (table->end >= wanted && uint64_t{table->capacity} >= uint64_t{table->chunkCount} * 16) {
    return true;
  }
  if (table->fixedSize) {
    Grow(table, uint64_t{table->chunkCount} * kMD5DigestSize);
    return ChunksFor(wanted, table->chunkSize) * kMD5DigestSize <= table->capacity;
  }
  // Only a refused growth leaves a table whose end is ahead of its buffer.
  const uint64_t end = wanted > table->end ? wanted : table->end;
  const uint64_t chunks = ChunksFor(end, table->chunkSize);
  if (chunks > UINT32_MAX / kMD5DigestSize) return false;
  table->end = end;
  table->chunkCount = static_cast<uint32_t>(chunks);
  return Grow(table, chunks * kMD5DigestSize);
}

void MD5Table::HashRange(MD5Table* table, const void* bytes, uint64_t offset, int32_t length) {
  if (table->chunkSize == 0 || length <= 0) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t index = offset / table->chunkSize;
  uint32_t left = static_cast<uint32_t>(length);
  while (left != 0) {
    const uint32_t chunk = left < table->chunkSize ? left : table->chunkSize;
    // A chunk the buffer does not hold is a caller that skipped Reserve;
    // writing it would run past the buffer.
    if ((index + 1) * kMD5DigestSize > table->capacity) return;
    MD5(table->data + index * kMD5DigestSize, p, chunk);
    p += chunk;
    left -= chunk;
    ++index;
  }
}

const uint8_t* MD5Table::Digest(uint32_t index) const {
  if ((uint64_t{index} + 1) * kMD5DigestSize > capacity) return nullptr;
  return data + uint64_t{index} * kMD5DigestSize;
}

}  // namespace Quillmar::Util
