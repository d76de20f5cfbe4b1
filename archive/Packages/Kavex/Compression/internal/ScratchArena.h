#pragma once

// Per-thread scratch memory for the zlib and LZMA glue.
//
// Every thread that compresses or decompresses gets one block of kArenaSize
// bytes on first use, with a fill pointer behind it. The glue resets the fill
// pointer at the start of each call, so a block handed out here lives at most
// until the next compression call on the same thread. Requests that do not fit
// in what is left come from the heap and go back to it through ArenaFree.
//
// Owned by the calling thread and freed when it ends; no locking is needed
// because no other thread ever sees it.

#include <cstddef>

namespace Quillmar::Compression {

inline constexpr size_t kArenaSize = 300000;

// Moves the calling thread's fill pointer back to the start of its arena.
void ResetScratchArena();

// size bytes from the calling thread's arena (or the heap); null when neither
// can serve the request. The single-argument form the LZMA decoder hooks in.
void* ArenaAllocate1(size_t size);

// True when `block` lies inside the calling thread's arena.
bool InScratchArenaForTesting(const void* block);

}  // namespace Quillmar::Compression

namespace Quillmar::Util {

// count x size bytes from the calling thread's arena, the size rounded up to a
// multiple of 4; a request that does not fit is served from the heap.
void* ArenaAllocate(size_t count, size_t size);

// Ignores blocks inside the calling thread's arena and null; frees the rest.
void ArenaFree(void* block);

}  // namespace Quillmar::Util
