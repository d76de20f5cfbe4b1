// A text held inside its owner up to kInline bytes, on the heap past that. For the texts that a
// script's commands keep by the tens of thousands (a repack's paths): a std::string holds only 15
// bytes in place, so every typical path would cost a heap allocation while the script is read.
//
//   ShortText<48> path;
//   path.Assign("Data/Sound/Music.ogg");   // no allocation
//   std::string_view text = path.View();
//
// Bytes are kept as given (a zero byte included); the text is not zero-terminated. Not copied:
// its owner copies the View when it needs to. Costs kInline + 24 bytes in its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace Installer {

template <size_t kInline>
class ShortText {
 public:
  ShortText() = default;
  ShortText(const ShortText&) = delete;
  ShortText& operator=(const ShortText&) = delete;

  std::string_view View() const { return {Data(), m_size}; }
  std::string String() const { return std::string(View()); }
  bool empty() const { return m_size == 0; }
  size_t size() const { return m_size; }

  // Replaces the text. `text` may not point into this text. Throws std::bad_alloc as new does
  // (then the text is as it was).
  void Assign(std::string_view text) {
    if (text.size() <= kInline) {
      m_heap.reset();
      m_capacity = 0;
    } else if (m_heap == nullptr || text.size() > m_capacity) {
      m_heap = std::make_unique_for_overwrite<char[]>(text.size());
      m_capacity = text.size();
    }
    if (!text.empty()) {
      std::memcpy(m_heap != nullptr ? m_heap.get() : m_inline, text.data(), text.size());
    }
    m_size = text.size();
  }

 private:
  const char* Data() const { return m_heap != nullptr ? m_heap.get() : m_inline; }

  std::unique_ptr<char[]> m_heap;  // the text when it is longer than kInline, else null
  size_t m_capacity = 0;           // bytes at m_heap
  size_t m_size = 0;
  char m_inline[kInline];
};

}  // namespace Installer
