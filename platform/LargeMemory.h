// Memory for buffers of several MiB (a data file read whole), asked for in huge pages where the
// system has them: filling fresh memory otherwise costs a page fault per 4 KiB page, which made
// reading a file of a few hundred MiB from the cache several times slower than the copy itself.
// Any thread.
#pragma once

#include <cstddef>

namespace Quillmar::Platform {

// The size from which a buffer is worth huge pages.
inline constexpr size_t kLargeMemoryBytes = size_t{4} << 20;

// `bytes` of uninitialised memory; null when there is none. Without huge pages it is plain
// memory. Given back with FreeLargeMemory.
void* AllocateLargeMemory(size_t bytes);
void FreeLargeMemory(void* at);

}  // namespace Quillmar::Platform
