/*
 * Works on the text and records the caller passes in and holds no state of its own; RandomInRange
 * alone depends on shared state, the sequence of the C library's rand.
 */
#include "core/System/Hash/Helpers.h"

#include <cstdlib>
#include <cstring>

#include "core/System/Memory/Memory.h"

namespace Quillmar::String {

const char* FindFirstNotOf(const char* text, const char* set, int n) {
  if (text == nullptr || set == nullptr || *set == '\0' || n < 1) return text;
  for (int i = 0; i < n && text[i] != '\0'; ++i) {
    if (std::strchr(set, text[i]) == nullptr) return text + i;
  }
  return text;
}

}  // namespace Quillmar::String

namespace Quillmar::Memory {

void Free2(void* block) {
  Free(block);
}

}  // namespace Quillmar::Memory

namespace Quillmar::Util {

int RandomInRange(int low, int high) {
  if (high <= low) return low;
  // Unsigned arithmetic keeps the span right even where high - low would overflow an int. With low
  // -5 and high 5 the span is 10, and a draw of 23 gives -2; high itself is never returned.
  const unsigned span = static_cast<unsigned>(high) - static_cast<unsigned>(low);
  return static_cast<int>(static_cast<unsigned>(low) + static_cast<unsigned>(std::rand()) % span);
}

void NoOp() {}

void Callback::Invoke(const Callback* callback) {
  if (callback != nullptr && callback->function != nullptr) {
    callback->function(callback->argument);
  }
}

void Pair::Set(Pair* pair, uintptr_t value) {
  pair->first = value;
  pair->second = 0;
}

void Pair::SetFrom(Pair* pair, const Pair* source) {
  Set(pair, source->first);
}

void ScopedBuffer::Free(ScopedBuffer* buffer) {
  if (buffer->owned) Memory::Free(buffer->data);
  // Emptying the record makes a second call harmless, as owned is then false.
  buffer->data = nullptr;
  buffer->owned = false;
}

}  // namespace Quillmar::Util
