#pragma once

// Small helpers of the core library: a second entry of the allocator's free and
// a few plain records (a callback, a two-word pair, an owned buffer). Pure
// functions over the caller's data; any thread.

#include <cstddef>
#include <cstdint>

namespace Quillmar::Memory {

// A second entry of Memory::Free, for callers that keep a free function.
void Free2(void* block);

}  // namespace Quillmar::Memory

namespace Quillmar::Util {

// Does nothing; a function to stand where one is required.
void NoOp();

// A function with its argument.
struct Callback {
  void (*function)(void* argument) = nullptr;
  void* argument = nullptr;

  // Calls the function with the argument; nothing without a function.
  static void Invoke(const Callback* callback);
};

// A two-word record.
struct Pair {
  uintptr_t first = 0;
  uintptr_t second = 0;

  // Both set the pair to (value, 0); SetFrom takes the value from the first
  // word of `source`.
  static void Set(Pair* pair, uintptr_t value);
  static void SetFrom(Pair* pair, const Pair* source);
};

// A buffer and whether the record owns it.
struct ScopedBuffer {
  void* data = nullptr;
  bool owned = false;

  // Frees `data` through the core allocator when the record owns it, then
  // leaves the record empty and not owning.
  static void Free(ScopedBuffer* buffer);
};

}  // namespace Quillmar::Util
