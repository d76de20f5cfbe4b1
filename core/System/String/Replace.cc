/*
 * Copies text with each match replaced, and cuts text into lines in place. ReplaceAll picks one
 * search function, then alternates between copying the stretch before a match and copying the
 * replacement, both through a BoundedWriter that silently drops overflow. Text is copied with
 * memcpy, so dest must not overlap src or the replacement.
 */
#include <algorithm>
#include <cstring>

#include "core/System/String/String.h"

namespace Quillmar::String {
namespace {

// Fills a caller buffer up to size - 1 characters; what does not fit is
// dropped.
class BoundedWriter {
 public:
  // Needs size of at least 1, as size - 1 would wrap for 0; ReplaceAll returns earlier in that
  // case.
  BoundedWriter(char* dest, size_t size) : m_dest(dest), m_capacity(size - 1) {}

  // Keeps m_length <= m_capacity, so `room` cannot wrap and Terminate always has its byte.
  void Put(const char* text, size_t length) {
    const size_t room = m_capacity - m_length;
    const size_t count = std::min(length, room);
    std::memcpy(m_dest + m_length, text, count);
    m_length += count;
  }
  bool Full() const { return m_length == m_capacity; }
  void Terminate() { m_dest[m_length] = '\0'; }

 private:
  char* m_dest;
  size_t m_capacity;
  size_t m_length = 0;
};

using SearchFunction = const char* (*)(const char*, const char*, size_t);

SearchFunction ChooseSearch(bool caseSensitive, bool wholeWord) {
  if (wholeWord) return caseSensitive ? &FindWord : &FindWordNoCase;
  // Find also has a writable overload, so the cast selects the const one.
  return caseSensitive ? static_cast<SearchFunction>(&Find) : &FindNoCase;
}

}  // namespace

const char* ReplaceAll(const char* src, char* dest, size_t size, const char* pattern,
                       const char* replacement, bool caseSensitive, bool wholeWord) {
  if (src == nullptr || dest == nullptr) return src;
  if (pattern == nullptr) pattern = "";
  if (replacement == nullptr) replacement = "";
  const size_t patternLength = std::strlen(pattern);
  const size_t replacementLength = std::strlen(replacement);
  const SearchFunction search = ChooseSearch(caseSensitive, wholeWord);

  // An empty pattern would match at the same place for ever: it matches
  // nothing.
  auto next = [&](const char* from) {
    return patternLength > 0 ? search(from, pattern, kNoLimit) : nullptr;
  };
  // Nothing can be written, yet the return value still tells whether a match exists.
  if (size == 0) return next(src) != nullptr ? dest : src;

  BoundedWriter out(dest, size);
  bool found = false;
  const char* rest = src;
  for (const char* match = next(rest); match != nullptr; match = next(rest)) {
    found = true;
    if (out.Full()) break;  // the rest is dropped
    out.Put(rest, static_cast<size_t>(match - rest));
    out.Put(replacement, replacementLength);
    // Continues behind the match in src, so replacement text is never searched. With "aXbX", X to
    // "--" and size 5, the output is "a--b": the second replacement finds no room.
    rest = match + patternLength;
  }
  out.Put(rest, std::strlen(rest));
  out.Terminate();
  return found ? dest : src;
}

const char* Replace(const char* src, char* dest, size_t size, const char* pattern,
                    const char* replacement) {
  return ReplaceAll(src, dest, size, pattern, replacement, true, false);
}

// For "ab\r\ncd\n" with length 7, both bytes of the CR LF become terminators and the lines start
// at offsets 0 and 4. The pointers refer into buffer, which must outlive them.
void SplitLines(std::vector<char*>& lines, char* buffer, uint64_t length) {
  if (buffer == nullptr) return;
  uint64_t lineStart = 0;
  for (uint64_t i = 0; i < length; ++i) {
    if (buffer[i] != '\r' && buffer[i] != '\n') continue;
    buffer[i] = '\0';
    if (i + 1 < length && buffer[i + 1] == '\n') {
      buffer[i + 1] = '\0';
      ++i;
    }
    lines.push_back(buffer + lineStart);
    lineStart = i + 1;
    ++i;  // the next line's first byte is part of it, not a break
  }
}

}  // namespace Quillmar::String
