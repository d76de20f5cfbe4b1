/*
 * Passes frees on to the core allocator and updates small records in place; apart from Invoke, the
 * record functions need a non-null record.
 */
#include "core/System/Memory/Helpers.h"

#include "core/System/Memory/Memory.h"

namespace Quillmar::Memory {

void Free2(void* block) {
  Free(block);
}

}  // namespace Quillmar::Memory

namespace Quillmar::Util {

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
  // Clearing both fields makes a second call harmless, as nothing is owned any more.
  buffer->data = nullptr;
  buffer->owned = false;
}

}  // namespace Quillmar::Util
