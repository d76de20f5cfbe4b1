#include "core/System/String/StringPool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Quillmar::Util {

bool Buffer::Allocate(Buffer* header, uint32_t size) {
  header->base = new (std::nothrow) char[size]();
  header->size = header->base != nullptr ? size : 0;
  header->left = header->size;
  header->next = nullptr;
  return header->base != nullptr;
}

void Buffer::Free(Buffer* header) {
  delete[] header->base;
  header->base = nullptr;
  header->size = 0;
  header->left = 0;
}

StringPool::~StringPool() {
  while (m_first != nullptr) {
    Buffer* next = m_first->next;
    Buffer::Free(m_first);
    delete m_first;
    m_first = next;
  }
}

const char* StringPool::Add(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // A block takes a text only when it has more than length + 1 bytes left.
  if (length >= UINT32_MAX - 2) return nullptr;
  const uint32_t needed = static_cast<uint32_t>(length + 1);

  Buffer* block = m_first;
  Buffer* last = nullptr;
  for (; block != nullptr && block->left <= needed; block = block->next) last = block;
  if (block == nullptr) {
    block = new (std::nothrow) Buffer;
    if (block == nullptr) return nullptr;
    // A text too long for a standard block gets one of its own.
    if (!Buffer::Allocate(block, std::max(kBlockSize, needed + 1))) {
      delete block;
      return nullptr;
    }
    (last == nullptr ? m_first : last->next) = block;
  }
  // The block is zero-filled, so the byte after the copy terminates it.
  char* copy = block->base + (block->size - block->left);
  std::memcpy(copy, text, length);
  block->left -= needed;
  m_texts.push_back(copy);
  return copy;
}

}  // namespace Quillmar::Util
