#include "core/System/String/Buffers.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/System/String/UTF8.h"

namespace Quillmar::String {
namespace {

// Storage for `count` units: the inline array when it is large enough, else
// a new heap array (null when refused).
template <typename Unit>
Unit* Storage(Unit* inlineArea, size_t inlineCount, size_t count) {
  if (count <= inlineCount) return inlineArea;
  return new (std::nothrow) Unit[count];
}

// Puts `next` in place of `*current`, freeing a heap array that is left.
template <typename Unit>
void Replace(Unit** current, Unit* next, const Unit* inlineArea) {
  if (*current != inlineArea && *current != next) delete[] * current;
  *current = next;
}

}  // namespace

SmallBuffer::~SmallBuffer() {
  Replace(&m_text, m_inline, m_inline);
}

bool SmallBuffer::Assign(const char* text) {
  if (text == nullptr) text = "";
  if (text == m_text) return true;
  const size_t size = std::strlen(text) + 1;
  char* storage = size <= UINT32_MAX ? Storage(m_inline, kInlineSize, size) : nullptr;
  if (storage == nullptr) {
    Replace(&m_text, m_inline, m_inline);
    m_inline[0] = '\0';
    m_size = 1;
    return false;
  }
  // The text may lie in our own storage (a suffix of the held text).
  std::memmove(storage, text, size);
  Replace(&m_text, storage, m_inline);
  m_size = static_cast<uint32_t>(size);
  return true;
}

WideBuffer::~WideBuffer() {
  Replace(&m_units, m_inline, m_inline);
}

bool WideBuffer::Assign(const char* utf8) {
  if (utf8 == nullptr) utf8 = "";
  // UTF-16 never needs more units than UTF-8 needs bytes.
  const size_t capacity = std::strlen(utf8) + 1;
  char16_t* storage = capacity <= UINT32_MAX ? Storage(m_inline, kInlineUnits, capacity) : nullptr;
  if (storage == nullptr) {
    Replace(&m_units, m_inline, m_inline);
    m_inline[0] = 0;
    m_capacity = kInlineUnits;
    return false;
  }
  ConvertUTF8ToUTF16(storage, capacity, utf8, -1, nullptr, nullptr);
  Replace(&m_units, storage, m_inline);
  m_capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace Quillmar::String
