#include <cctype>
#include <cstring>

#include "core/System/String/String.h"

namespace Quillmar::String {
namespace {

int Fold(char c) {
  return std::tolower(static_cast<unsigned char>(c));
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
  // Positions whose first character differs are passed over before the full
  // comparison.
  const int first = noCase ? Fold(pattern[0]) : pattern[0];
  for (size_t at = 0; length <= n && at <= n - length; ++at) {
    if (length > 0 && (noCase ? Fold(s[at]) : s[at]) != first) {
      if (s[at] == '\0') break;
      continue;
    }
    if (MatchesAt(s + at, pattern, length, noCase) && (!wholeWord || StandsAsWord(s, at, length))) {
      return s + at;
    }
    if (s[at] == '\0') break;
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

bool MatchWildcardNoCase(const char* text, const char* pattern) {
  if (text == nullptr) text = "";
  if (pattern == nullptr) pattern = "";
  // Walk both texts; on a mismatch after a '*', let that '*' swallow one more
  // text character and retry. Retrying only from the latest '*' is enough:
  // whatever an earlier '*' could match more, the later one can match too.
  const char* starPattern = nullptr;
  const char* starText = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == '\0') return true;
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
