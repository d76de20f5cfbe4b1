#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "core/System/String/String.h"

namespace Quillmar::String {
namespace {

// ASCII letters folded to lower case, every other byte kept: what tolower does for every byte in
// the C and UTF-8 locales, without a call per character.
constexpr std::array<unsigned char, 256> kFolded = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return table;
}();

unsigned char Fold(char c) {
  return kFolded[static_cast<unsigned char>(c)];
}

// The other case of an ASCII letter, the byte itself otherwise.
unsigned char OtherCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  return c;
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether the `length` characters of pattern stand at s (s may be shorter:
// its terminator then differs from the pattern's character).
bool MatchesAt(const char* s, const char* pattern, size_t length, bool noCase) {
  for (size_t i = 0; i < length; ++i) {
    if (noCase ? Fold(s[i]) != Fold(pattern[i]) : s[i] != pattern[i]) return false;
    if (s[i] == '\0') return false;
  }
  return true;
}

bool StandsAsWord(const char* s, size_t at, size_t length) {
  if (at > 0 && IsWordChar(s[at - 1])) return false;
  return s[at + length] == '\0' || !IsWordChar(s[at + length]);
}

// The first occurrence lying within the first n characters of s.
const char* FindFirst(const char* s, const char* pattern, size_t n, bool noCase, bool wholeWord) {
  if (s == nullptr || pattern == nullptr) return nullptr;
  const size_t length = std::strlen(pattern);
  if (length > n) return nullptr;
  if (length == 0) {
    for (size_t at = 0; at <= n; ++at) {
      if (!wholeWord || StandsAsWord(s, at, 0)) return s + at;
      if (s[at] == '\0') break;
    }
    return nullptr;
  }
  // Positions whose first character is neither case of the pattern's first are passed over
  // before the full comparison.
  const unsigned char first = static_cast<unsigned char>(pattern[0]);
  const unsigned char other = noCase ? OtherCase(first) : first;
  const size_t lastStart = n - length;
  for (size_t at = 0; at <= lastStart; ++at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c != first && c != other) {
      if (c == '\0') break;
      continue;
    }
    if (MatchesAt(s + at + 1, pattern + 1, length - 1, noCase) &&
        (!wholeWord || StandsAsWord(s, at, length))) {
      return s + at;
    }
  }
  return nullptr;
}

// The last occurrence lying within the first min(Length(s), n) characters.
const char* FindFinal(const char* s, const char* pattern, size_t n, bool noCase) {
  if (s == nullptr || pattern == nullptr) return nullptr;
  const size_t limit = strnlen(s, n);
  const size_t length = std::strlen(pattern);
  if (length > limit) return nullptr;
  for (size_t at = limit - length + 1; at-- > 0;) {
    if (MatchesAt(s + at, pattern, length, noCase)) return s + at;
  }
  return nullptr;
}

}  // namespace

const char* Find(const char* s, const char* pattern, size_t n) {
  return FindFirst(s, pattern, n, false, false);
}

const char* FindNoCase(const char* s, const char* pattern, size_t n) {
  return FindFirst(s, pattern, n, true, false);
}

const char* FindWord(const char* s, const char* pattern, size_t n) {
  return FindFirst(s, pattern, n, false, true);
}

const char* FindWordNoCase(const char* s, const char* pattern, size_t n) {
  return FindFirst(s, pattern, n, true, true);
}

const char* FindLast(const char* s, const char* pattern, size_t n) {
  return FindFinal(s, pattern, n, false);
}

const char* FindLastNoCase(const char* s, const char* pattern, size_t n) {
  return FindFinal(s, pattern, n, true);
}

const char* FindChar(const char* s, char c, size_t n) {
  if (s == nullptr || c == '\0') return nullptr;
  for (size_t i = 0; i < n && s[i] != '\0'; ++i) {
    if (s[i] == c) return s + i;
  }
  return nullptr;
}

const char* FindLastChar(const char* s, char c, size_t n) {
  if (s == nullptr || c == '\0') return nullptr;
  const char* found = nullptr;
  for (size_t i = 0; i < n && s[i] != '\0'; ++i) {
    if (s[i] == c) found = s + i;
  }
  return found;
}

const char* FindAnyChar(const char* s, const char* set, size_t n) {
  if (s == nullptr || set == nullptr || set[0] == '\0') return nullptr;
  for (size_t i = 0; i < n && s[i] != '\0'; ++i) {
    if (std::strchr(set, s[i]) != nullptr) return s + i;
  }
  return nullptr;
}

namespace {

// The number of characters a pattern without '*' matches (each '?', literal and escaped
// character one); -1 when the pattern holds a '*' after all.
int64_t StarFreeLength(const char* pattern) {
  int64_t length = 0;
  for (; *pattern != '\0'; ++pattern, ++length) {
    if (*pattern == '*') return -1;
    if (*pattern == '\\' && pattern[1] != '\0') ++pattern;
  }
  return length;
}

// Whether the star-free `pattern` matches the `length` characters at text.
bool MatchesStarFree(const char* text, const char* pattern, int64_t length) {
  for (int64_t i = 0; i < length; ++i, ++pattern) {
    if (*pattern == '?') continue;
    char wanted = *pattern;
    if (wanted == '\\' && pattern[1] != '\0') wanted = *++pattern;
    if (Fold(text[i]) != Fold(wanted)) return false;
  }
  return true;
}

}  // namespace

bool MatchWildcardNoCase(const char* text, const char* pattern) {
  if (text == nullptr) text = "";
  if (pattern == nullptr) pattern = "";
  // Walk both texts; on a mismatch after a '*', let that '*' swallow one more
  // text character and retry. Retrying only from the latest '*' is enough:
  // whatever an earlier '*' could match more, the later one can match too.
  // After the last '*' the rest matches a fixed number of characters, which can
  // only be the text's last ones: they are compared at once.
  const char* starPattern = nullptr;
  const char* starText = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == '\0') return true;
      const int64_t tail = StarFreeLength(pattern);
      if (tail >= 0) {
        const int64_t left = static_cast<int64_t>(std::strlen(text));
        return left >= tail && MatchesStarFree(text + (left - tail), pattern, tail);
      }
      starPattern = pattern;
      starText = text;
      continue;
    }
    bool matched = false;
    const char* next = pattern;
    if (*pattern == '?') {
      matched = true;
      next = pattern + 1;
    } else if (*pattern == '\\') {
      const bool escapes = pattern[1] != '\0';
      matched = Fold(*text) == Fold(escapes ? pattern[1] : '\\');
      next = pattern + (escapes ? 2 : 1);
    } else if (*pattern != '\0') {
      matched = Fold(*text) == Fold(*pattern);
      next = pattern + 1;
    }
    if (matched) {
      ++text;
      pattern = next;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      text = ++starText;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

const char* FindFirstNotOf(const char* text, const char* set, int n) {
  if (text == nullptr || set == nullptr || *set == '\0' || n < 1) return text;
  for (int i = 0; i < n && text[i] != '\0'; ++i) {
    if (std::strchr(set, text[i]) == nullptr) return text + i;
  }
  return text;
}

}  // namespace Quillmar::String
