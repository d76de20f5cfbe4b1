#pragma once

// Allocation entry points of the core library.
//
// Every raw block and C-style record that the core library and the archive
// layer allocate goes through Alloc, which takes the caller's source file,
// line and a tag text. The tag is accepted for the caller's documentation and
// kept nowhere; the heap underneath is the C library's, so these functions are
// exactly as thread-safe as it is. A refused allocation answers null: nothing
// is logged, nothing is thrown, and callers check the result.
//
// Objects made with new/delete (jobs, pools, log writers) do not come here.

#include <cstddef>
#include <cstdint>

namespace Quillmar::Memory {

// Bit 0 of the flags word: hand the block out zero-filled. No other bit has
// any effect.
inline constexpr uint32_t kZeroFill = 1;

// A new block of `size` bytes, zero-filled when `flags` has kZeroFill; null
// when the heap refuses. `file`, `line` and `tag` may be null / 0.
void* Alloc(size_t size, uint32_t flags, const char* file, int line, const char* tag);

// The same; the one place that calls the heap. The source arguments are
// ignored.
void* AllocRaw(size_t size, uint32_t flags, const char* file = nullptr, int line = 0,
               const char* tag = nullptr);

// An uninitialised block tagged with this module's own source position.
void* AllocTagged(size_t size);

// Returns the block to the heap; null is ignored.
void Free(void* block);

// Resizes the block (moving it when needed); a null block allocates. Answers
// null when the heap refuses, and the old block then stays valid and owned by
// the caller. A size of 0 keeps a one-byte block rather than freeing, so that
// null always means "refused, old block untouched".
void* Realloc(void* block, size_t size);

// A second entry with the same behaviour as Realloc.
void* Realloc2(void* block, size_t size);

// Fills `count` bytes of `block` with the low byte of `value`.
void Set(void* block, size_t count, int value);

// Copies `count` bytes; the ranges may overlap.
void Move(void* destination, const void* source, size_t count);

}  // namespace Quillmar::Memory

// Allocates with the calling source file and line filled in.
#define QM_ALLOC(size, flags, tag) \
  ::Quillmar::Memory::Alloc((size), (flags), __FILE__, __LINE__, (tag))
