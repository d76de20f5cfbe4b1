/*
 * Puts a thin layer over the C library's heap and builds bit-array records on top of it. Alloc,
 * AllocTagged and the QM_ALLOC macro all end in AllocRaw, and both resize entries end in Realloc,
 * so Free can release a block from any of them. Init and InitFrom share Fill, which allocates the
 * storage and hands the record Free as its release function.
 */
#include "core/System/Memory/Memory.h"

#include <cstdlib>
#include <cstring>

#include "core/System/Memory/BitArray.h"

namespace Quillmar::Memory {

void* AllocRaw(size_t size, uint32_t flags, const char*, int, const char*) {
  if (flags & kZeroFill) return std::calloc(1, size);
  return std::malloc(size);
}

void* Alloc(size_t size, uint32_t flags, const char* file, int line, const char* tag) {
  return AllocRaw(size, flags, file, line, tag);
}

void* AllocTagged(size_t size) {
  return Alloc(size, 0, __FILE__, __LINE__, "");
}

void Free(void* block) {
  std::free(block);
}

void* Realloc(void* block, size_t size) {
  // realloc(p, 0) may free p and answer null, which a caller cannot tell from
  // a refusal that left p alive; keep a minimal block instead.
  return std::realloc(block, size == 0 ? 1 : size);
}

void* Realloc2(void* block, size_t size) {
  return Realloc(block, size);
}

void Set(void* block, size_t count, int value) {
  if (count == 0) return;
  std::memset(block, value & 0xff, count);
}

void Move(void* destination, const void* source, size_t count) {
  if (count == 0) return;
  std::memmove(destination, source, count);
}

}  // namespace Quillmar::Memory

namespace Quillmar::Util {
namespace {

bool Fill(BitArray* record, uint32_t bitCount, uint32_t flags) {
  // Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2. The sum is 64-bit because a bitCount
  // near the 32-bit limit would otherwise wrap to a tiny size.
  const uint32_t byteCount = static_cast<uint32_t>((uint64_t{bitCount} + 7) / 8);
  auto* bytes = static_cast<uint8_t*>(QM_ALLOC(byteCount, flags, "BitArray"));
  if (bytes == nullptr) {
    *record = BitArray{};
    return false;
  }
  record->bytes = bytes;
  record->bitCount = bitCount;
  record->byteCount = byteCount;
  record->cursor = bytes;
  record->freeBytes = &Memory::Free;
  return true;
}

}  // namespace

bool BitArray::Init(BitArray* record, uint32_t bitCount) {
  return Fill(record, bitCount, Memory::kZeroFill);
}

bool BitArray::InitFrom(BitArray* record, const void* source, uint32_t bitCount) {
  // No zero fill is needed, as Move overwrites each byte of the new block.
  if (!Fill(record, bitCount, 0)) return false;
  Memory::Move(record->bytes, source, record->byteCount);
  return true;
}

}  // namespace Quillmar::Util
