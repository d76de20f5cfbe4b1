#pragma once

// Scratch space of one compression or decompression call: up to
// kStackBytes on the stack, larger requests from the heap for the call.
// Owned by the calling function; one thread.

#include <cstddef>
#include <cstdint>

namespace Quillmar::Compression {

class ScratchBuffer {
 public:
  static constexpr size_t kStackBytes = 16384;

  ScratchBuffer() = default;
  ~ScratchBuffer();
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // Makes at least `bytes` bytes available (keeping none of the old content)
  // and answers them; null when the heap refuses.
  uint8_t* Acquire(size_t bytes);

 private:
  uint8_t* m_heap = nullptr;
  size_t m_heapBytes = 0;
  alignas(16) uint8_t m_stack[kStackBytes];
};

}  // namespace Quillmar::Compression
