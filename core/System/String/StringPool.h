#pragma once

// A block header for bump storage, and a pool of texts stored in such blocks.

#include <cstdint>
#include <vector>

namespace Quillmar::Util {

// One zero-filled block of bump storage: base, size, bytes left and the next
// block of a chain. The owner frees the bytes with Free.
struct Buffer {
  char* base = nullptr;
  uint32_t size = 0;
  uint32_t left = 0;
  Buffer* next = nullptr;

  // Allocates `size` zero-filled bytes (array new) and sets base, size and
  // left = size, next = null. Answers false, leaving the header empty, when
  // the allocation is refused.
  static bool Allocate(Buffer* header, uint32_t size);
  // Frees the bytes (not the chain) and empties the header.
  static void Free(Buffer* header);
};

// Stores copies of texts in a chain of 260,000-byte blocks and keeps the list
// of stored copies. The copies live as long as the pool. A text too long for
// a standard block gets a block of its own. Owned by one user; not copyable.
class StringPool {
 public:
  static constexpr uint32_t kBlockSize = 260000;

  StringPool() = default;
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // Stores a copy of `text` (null counts as "") and answers it; null when a
  // new block is refused.
  const char* Add(const char* text);

  const std::vector<const char*>& Texts() const { return m_texts; }
  const Buffer* FirstBlock() const { return m_first; }

 private:
  Buffer* m_first = nullptr;  // owned chain
  std::vector<const char*> m_texts;
};

}  // namespace Quillmar::Util
