/*
 * Serves scratch memory from one fixed block per thread. ArenaAllocate hands out the block front
 * to back and turns to the heap when it runs out, and ResetScratchArena takes the whole block back
 * at once. ArenaFree tells the two kinds apart by address against the calling thread's arena, so a
 * block must be freed on the thread that got it.
 */
#include "archive/Packages/Kavex/Compression/internal/ScratchArena.h"

#include <cstdint>
#include <limits>
#include <new>

#include "core/System/Memory/Memory.h"
#include "core/System/Thread/ThreadLocalStorage.h"

namespace Quillmar::Compression {
namespace {

struct ScratchArena {
  ScratchArena() : base(static_cast<uint8_t*>(QM_ALLOC(kArenaSize, 0, "ScratchArena"))) {}
  ~ScratchArena() { Memory::Free(base); }
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;

  uint8_t* base;  // null when the heap refused; every request then goes to the heap
  size_t fill = 0;
};

ThreadLocalStorage::Key gArenaKey;

void* MakeArena(void*) {
  return new (std::nothrow) ScratchArena;
}
void DestroyArena(void* arena) {
  delete static_cast<ScratchArena*>(arena);
}

// The calling thread's arena; null only when the thread-local slot cannot be
// made, and then every request goes to the heap.
ScratchArena* CurrentArena() {
  return static_cast<ScratchArena*>(
      ThreadLocalStorage::GetOrCreate(&gArenaKey, MakeArena, nullptr, DestroyArena));
}

}  // namespace

void ResetScratchArena() {
  // Makes every arena block handed out on this thread reusable; heap blocks are unaffected.
  if (ScratchArena* arena = CurrentArena()) arena->fill = 0;
}

void* ArenaAllocate1(size_t size) {
  return Util::ArenaAllocate(1, size);
}

bool InScratchArenaForTesting(const void* block) {
  const ScratchArena* arena = CurrentArena();
  const auto* p = static_cast<const uint8_t*>(block);
  return arena != nullptr && arena->base != nullptr && p >= arena->base &&
         p < arena->base + kArenaSize;
}

}  // namespace Quillmar::Compression

namespace Quillmar::Util {

void* ArenaAllocate(size_t count, size_t size) {
  // Dividing detects a wrapping product beforehand; size 0 is let through to avoid dividing by
  // zero.
  if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return nullptr;
  size_t bytes = count * size;
  if (bytes > std::numeric_limits<size_t>::max() - 3) return nullptr;
  // Rounds up to a multiple of 4, so 5 becomes 8 and fill stays a multiple of 4.
  bytes = (bytes + 3) & ~size_t{3};
  Compression::ScratchArena* arena = Compression::CurrentArena();
  if (arena != nullptr && arena->base != nullptr &&
      bytes <= Compression::kArenaSize - arena->fill) {
    void* block = arena->base + arena->fill;
    arena->fill += bytes;
    return block;
  }
  return QM_ALLOC(bytes, 0, "ArenaAllocate");
}

void ArenaFree(void* block) {
  // Arena blocks are left alone; their space returns with the next reset.
  if (block == nullptr || Compression::InScratchArenaForTesting(block)) return;
  Memory::Free(block);
}

}  // namespace Quillmar::Util
