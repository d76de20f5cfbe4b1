#pragma once

// Small text holders with inline storage, for short-lived texts on the stack.

#include <cstddef>
#include <cstdint>

namespace Quillmar::String {

// Holds a copy of a text: inline when its size (length + 1) is at most 300
// bytes, else in a heap array. A null text is held as "" (size 1). Owned by
// its user and used by one thread at a time; not copyable.
class SmallBuffer {
 public:
  static constexpr uint32_t kInlineSize = 300;

  SmallBuffer() = default;
  explicit SmallBuffer(const char* text) { Assign(text); }
  ~SmallBuffer();
  SmallBuffer(const SmallBuffer&) = delete;
  SmallBuffer& operator=(const SmallBuffer&) = delete;

  // Replaces the held text with a copy of `text`. Answers false (holding "")
  // when a heap array is refused.
  bool Assign(const char* text);

  const char* Text() const { return m_text; }
  uint32_t Size() const { return m_size; }  // length + 1
  bool IsInline() const { return m_text == m_inline; }

 private:
  void FreeHeap();

  uint32_t m_size = 1;
  char* m_text = m_inline;
  char m_inline[kInlineSize] = {};
};

// Holds the UTF-16 form of a UTF-8 text. The capacity in 16-bit units is the
// UTF-8 byte length + 1 (always enough); inline for a capacity up to 300,
// else in a heap array. Invalid UTF-8 is converted as far as it goes. Owned
// by its user, one thread at a time; not copyable.
class WideBuffer {
 public:
  static constexpr uint32_t kInlineUnits = 300;

  WideBuffer() = default;
  explicit WideBuffer(const char* utf8) { Assign(utf8); }
  ~WideBuffer();
  WideBuffer(const WideBuffer&) = delete;
  WideBuffer& operator=(const WideBuffer&) = delete;

  // Replaces the held text with the UTF-16 form of `utf8` (null gives "").
  // Answers false (holding "") when a heap array is refused.
  bool Assign(const char* utf8);

  const char16_t* Units() const { return m_units; }  // zero-terminated
  uint32_t Capacity() const { return m_capacity; }
  bool IsInline() const { return m_units == m_inline; }

 private:
  void FreeHeap();

  uint32_t m_capacity = kInlineUnits;
  char16_t* m_units = m_inline;
  char16_t m_inline[kInlineUnits] = {};
};

}  // namespace Quillmar::String
