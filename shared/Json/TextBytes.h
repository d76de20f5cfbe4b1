// The classes of bytes in JSON text, shared by the reader and its quick judge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace json {
namespace internal {

inline bool IsSpace(unsigned char c) {
  return (c >= 9 && c <= 13) || c == 32;
}

// The bytes of a number token: "0123456789.eE-+" and the zero byte. Nothing
// else is judged while scanning; the parser converts the whole run.
inline bool IsNumberByte(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+' ||
         c == '\0';
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The offset of the first quote or backslash at or after `at`, or the text's
// size. Eight bytes are tested at a time; of the bytes a word marks, the
// lowest is exact (marks above a zero byte may be false).
inline size_t NextQuoteOrBackslash(std::string_view text, size_t at) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const size_t size = text.size();
  while (at + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    const uint64_t quotes = word ^ (kOnes * '"');
    const uint64_t backslashes = word ^ (kOnes * '\\');
    const uint64_t hits =
        (((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes)) & kHighs;
    if (hits != 0) return at + static_cast<size_t>(__builtin_ctzll(hits)) / 8;
    at += 8;
  }
  while (at < size && text[at] != '"' && text[at] != '\\') ++at;
  return at;
}

}  // namespace internal
}  // namespace json
