/*
 * Lends working memory from an array inside the object for small requests, otherwise from one heap
 * block, which a larger request replaces without keeping its content.
 */
#include "archive/Packages/Kavex/Compression/internal/ScratchBuffer.h"

#include "core/System/Memory/Memory.h"

namespace Quillmar::Compression {

ScratchBuffer::~ScratchBuffer() {
  Memory::Free(m_heap);
}

uint8_t* ScratchBuffer::Acquire(size_t bytes) {
  if (bytes <= kStackBytes) return m_stack;
  if (bytes <= m_heapBytes) return m_heap;
  Memory::Free(m_heap);
  m_heap = static_cast<uint8_t*>(QM_ALLOC(bytes, 0, "KComp scratch"));
  m_heapBytes = m_heap != nullptr ? bytes : 0;
  return m_heap;
}

}  // namespace Quillmar::Compression
