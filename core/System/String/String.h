#pragma once

// The string layer of the core library: bounded copies and appends into
// caller-owned buffers, null-aware comparisons, bounded searches,
// search-and-replace, case folding, wildcard matching, line splitting and the
// printf front end that every message and file name of the system goes
// through.
//
// Conventions held by every function here:
// - Strings are zero-terminated 8-bit texts; a buffer of size n holds at most
//   n - 1 characters and the terminator. Bounded writers never write past
//   that and always terminate (except when the size is 0: then nothing is
//   written at all). Cutting a text is not an error.
// - A null text is accepted everywhere and gives the neutral result stated
//   beside the function.
// - A length bound n on a search or comparison counts characters from the
//   start of the string; searches also stop at the terminator. Pass kNoLimit
//   (or any larger value) for "up to the terminator".
// - Nothing here throws, logs or keeps state; all functions are reentrant.
// Paths, UTF-8/UTF-16, small holders and hashes live in the sibling headers
// Path.h, UTF8.h, Buffers.h, SharedString.h, StringPool.h and StringHash.h.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillmar::String {

// The largest positive 32-bit value: the bound used where a search has none.
inline constexpr size_t kNoLimit = 2147483647;

// ---- Copy and append -------------------------------------------------------
// All of these return without writing when dest is null or size is 0.

// Copies at most size - 1 characters of src (null counts as "") and
// terminates. Returns the number of characters copied (0 for a null dest or
// size 0).
size_t Copy(char* dest, const char* src, size_t size);

// Appends src to the text in dest so that the result holds at most size - 1
// characters, and terminates. Returns the resulting length. When dest holds
// no terminator within size, nothing is written and size is returned.
size_t Append(char* dest, const char* src, size_t size);

// Copy with the size before the source. Answers 0 when all of src fitted,
// else the (unsigned) value of the last character copied; answers size when
// dest or src is null or size is 0 (a null src still writes "" when it can).
size_t CopyN(char* dest, size_t size, const char* src);

// A copy of src in a new block from the core allocator (tag
// "String::Duplicate"), to be given back with Quillmar::Memory::Free. Null for
// a null src or when the allocation is refused.
char* Duplicate(const char* src);

// strlen; 0 for null.
size_t Length(const char* s);

// Length + 1; 1 for null.
size_t SizeWithTerminator(const char* s);

// Appends `c` to the text in the buffer (text, size) until it is `width`
// characters long, cut by the buffer's size like Append.
void PadToWidth(char* text, size_t size, size_t width, char c);

// ---- Comparison ------------------------------------------------------------
// Equality forms answer false when either side is null. Ordering forms answer
// 0 for the same pointer (both null included), order null before any text and
// otherwise answer the C library's result. Case is folded by the C library's
// tolower on the unsigned byte.

bool Equals(const char* a, const char* b);
bool EqualsN(const char* a, const char* b, size_t n);
bool EqualsNoCase(const char* a, const char* b);
bool EqualsNoCaseN(const char* a, const char* b, size_t n);
int Compare(const char* a, const char* b);
int CompareN(const char* a, const char* b, size_t n);
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);

// Equality of two texts given by pointer to pointer (for container helpers).
bool EqualsIndirect(const char* const* a, const char* const* b);
bool EqualNoCase(const char* const* a, const char* const* b);

// Map ordering: false for the same pointer, a null left side is less, a null
// right side is not, else CompareNoCase(a, b) < 0.
bool LessNoCaseCompare(const char* a, const char* b);
struct LessNoCase {
  bool operator()(const char* a, const char* b) const { return LessNoCaseCompare(a, b); }
};

// A text with a number, as sorted by LessNoCaseThenNumber.
struct TextNumberPair {
  const char* text = nullptr;
  uint32_t number = 0;
};

// Sort ordering: texts without regard to case (null first), then numbers.
bool LessNoCaseThenNumber(const TextNumberPair& a, const TextNumberPair& b);

// ---- Searches --------------------------------------------------------------
// Each answers a pointer into s, or null. A null s or pattern answers null.

// First occurrence of pattern lying within the first n characters of s; an
// empty pattern answers s.
const char* Find(const char* s, const char* pattern, size_t n);
const char* FindNoCase(const char* s, const char* pattern, size_t n);

// Last occurrence lying within the first min(Length(s), n) characters.
const char* FindLast(const char* s, const char* pattern, size_t n);
const char* FindLastNoCase(const char* s, const char* pattern, size_t n);

// Other names of the searches above.
inline const char* FindSubstring(const char* s, const char* p, size_t n) {
  return Find(s, p, n);
}
inline const char* FindSubstringNoCase(const char* s, const char* p, size_t n) {
  return FindNoCase(s, p, n);
}
inline const char* FindSubstringNoCase2(const char* s, const char* p, size_t n) {
  return FindNoCase(s, p, n);
}
inline const char* FindLastSubstring(const char* s, const char* p, size_t n) {
  return FindLast(s, p, n);
}
inline const char* FindLastSubstring2(const char* s, const char* p, size_t n) {
  return FindLast(s, p, n);
}

// First occurrence standing as a whole word: the characters around it are
// neither letters, digits nor '_' (the start and the end of s count as
// boundaries).
const char* FindWord(const char* s, const char* pattern, size_t n);
const char* FindWordNoCase(const char* s, const char* pattern, size_t n);

// First / last `c` within the first n characters; null for c == 0.
// The first of the first `n` characters of `text` that is not in `set` (the
// search stops at the terminator). Answers `text` itself when every character
// looked at is in the set, when the text or the set is empty or null, and when
// `n` is below 1.
const char* FindFirstNotOf(const char* text, const char* set, int n);

const char* FindChar(const char* s, char c, size_t n);
const char* FindLastChar(const char* s, char c, size_t n);
inline const char* FindCharInRange(const char* s, char c, size_t n) {
  return FindChar(s, c, n);
}
inline const char* FindLastChar2(const char* s, char c, size_t n) {
  return FindLastChar(s, c, n);
}

// First character of s within n that occurs in `set`; null for an empty set
// or n == 0.
const char* FindAnyChar(const char* s, const char* set, size_t n);
inline const char* FindAnyChar2(const char* s, const char* set, size_t n) {
  return FindAnyChar(s, set, n);
}

// Writable forms for callers that own the text.
inline char* Find(char* s, const char* p, size_t n) {
  return const_cast<char*>(Find(static_cast<const char*>(s), p, n));
}
inline char* FindChar(char* s, char c, size_t n) {
  return const_cast<char*>(FindChar(static_cast<const char*>(s), c, n));
}
inline char* FindLastChar(char* s, char c, size_t n) {
  return const_cast<char*>(FindLastChar(static_cast<const char*>(s), c, n));
}

// ---- Case, patterns, replacing and lines ------------------------------------

// Lower-case / upper-case in place; null is allowed.
void ToLower(char* s);
void ToUpper(char* s);

// True when the whole text matches the pattern, case ignored: '*' matches any
// run (also none), '?' exactly one character, '\' takes the next pattern
// character literally (a '\' at the end is literal). A null text or pattern
// counts as "". Runs in time proportional to text x pattern.
bool MatchWildcardNoCase(const char* text, const char* pattern);

// Writes src into (dest, size) with every occurrence of pattern replaced by
// replacement (null counts as ""); matches do not overlap and the replacement
// is never searched again. The output is cut at size - 1 and terminated. An
// empty pattern matches nothing. Answers dest when at least one match was
// found, else src (dest then holds a bounded copy of src); a null src or dest
// answers src without writing.
const char* ReplaceAll(const char* src, char* dest, size_t size, const char* pattern,
                       const char* replacement, bool caseSensitive, bool wholeWord);

// ReplaceAll with a case-sensitive, not whole-word search.
const char* Replace(const char* src, char* dest, size_t size, const char* pattern,
                    const char* replacement);

// Splits `length` bytes of buffer in place into lines: every CR or LF becomes
// a terminator (a CR LF or LF LF pair counts as one break) and the start of
// each line that ends in a break is appended to `lines`. Bytes after the last
// break are not appended. The first byte of every line after the first is
// taken as part of the line without being tested as a break.
void SplitLines(std::vector<char*>& lines, char* buffer, uint64_t length);

// ---- Formatting ------------------------------------------------------------
// The format accepts the C library's printf conversions plus "%I64" as a
// spelling of "%ll" (so "%I64d" prints a 64-bit value). The output is always
// terminated and cut at size - 1. The compiler cannot check these formats, as
// "%I64" is not a standard spelling.

// The printf engine. Answers the length the full output would have (the C
// library's result), or 0 with "" written for a null format. A format longer
// than 2047 characters that uses "%I64" is used cut to 2047 characters.
int VFormat(char* dest, size_t size, const char* format, va_list args);

// Answers 0 without writing for a null dest or size 0; writes "" and answers
// 0 for a null format; else VFormat.
int Format(char* dest, size_t size, const char* format, ...);

// VFormat into a buffer of exactly 1024, 1088 or 64 bytes.
int Format1024(char* dest, const char* format, ...);
int Format1088(char* dest, const char* format, ...);
int Format64(char* dest, const char* format, ...);

// The C library's vsnprintf / snprintf unchanged: no "%I64" rewriting and no
// forced terminator beyond what the C library writes.
int VFormatRaw(char* dest, size_t size, const char* format, va_list args);
int FormatRaw(char* dest, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace Quillmar::String
