#pragma once

// Small helpers of the core library: a bounded search, a random number in a
// range, and a few plain records (a callback, a two-word pair, an owned
// buffer). Pure functions over the caller's data; any thread.

#include <cstddef>
#include <cstdint>

#include "core/System/String/Path.h"

namespace Quillmar::String {

// The first of the first `n` characters of `text` that is not in `set` (the
// search stops at the terminator). Answers `text` itself when every character
// looked at is in the set, when the text or the set is empty or null, and when
// `n` is below 1.
const char* FindFirstNotOf(const char* text, const char* set, int n);

}  // namespace Quillmar::String

namespace Quillmar::File {

// The last '/' or '\' within the first `n` characters of `path` (stopping at
// the terminator); null when there is none.
inline const char* FindLastSeparator2(const char* path, size_t n) {
  return FindLastSeparator(path, n);
}

}  // namespace Quillmar::File

namespace Quillmar::Memory {

// A second entry of Memory::Free, for callers that keep a free function.
void Free2(void* block);

}  // namespace Quillmar::Memory

namespace Quillmar::Util {

// rand() mod (high - low) + low. `high` must be greater than `low`; when it is
// not, the answer is `low` (no division by zero).
int RandomInRange(int low, int high);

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
