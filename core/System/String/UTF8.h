#pragma once

// UTF-8 counting, UTF-8 <-> UTF-16 conversion and middle elision.
//
// The converters treat their source as outside input: they never read past
// the given length (or, for a negative length, past the terminator) and never
// write past the destination's size.

#include <cstddef>

namespace Quillmar::String {

// Counts the UTF-8 characters in at most n bytes of text, up to the
// terminator: 0xxxxxxx is one byte, 110xxxxx starts two, 1110xxxx three,
// 11110xxx four, and every following byte must lie within n and be 10xxxxxx.
// Answers true at the terminator or the bound, false at the first malformed
// sequence; *count (may be null) then holds the characters before it. A null
// text counts 0 and answers true.
bool CountUTF8Chars(const char* text, size_t n, size_t* count);

// Result codes of the converters.
inline constexpr int kConvertDone = 0;        // the terminator was written
inline constexpr int kConvertFull = 1;        // the destination is full
inline constexpr int kConvertSourceEnd = -1;  // the source ended before a terminator

// UTF-16 to UTF-8. A high surrogate followed by a low one forms one code
// point; a lone surrogate is encoded as itself (three bytes). srcUnits < 0
// means: up to the terminator. Answers kConvertDone when the terminator was
// written (*bytesWritten counts it, *unitsRead does not); kConvertFull when the
// terminator does not fit; the byte length (2-4) of the next character when it
// does not fit; kConvertSourceEnd when the source ends (or ends after a high
// surrogate) before a terminator. Either output pointer may be null. On a
// result other than kConvertDone a terminator is still placed after the
// written bytes when room is left; it is not counted.
int ConvertUTF16ToUTF8(char* dest, size_t destSize, const char16_t* src, ptrdiff_t srcUnits,
                       size_t* bytesWritten, size_t* unitsRead);

// UTF-8 to UTF-16. The lead byte gives the length: 0x01-0xBF one byte (a
// stray continuation byte stands for itself), 0xC0-0xDF two, 0xE0-0xEF three,
// 0xF0-0xF7 four, 0xF8-0xFB five, 0xFC-0xFF six; continuation bytes are taken
// six bits at a time without further checks. A value above 0x10FFFF becomes
// U+FFFD; values above 0xFFFF become a surrogate pair. srcBytes < 0 means: up
// to the terminator. Answers kConvertDone when the terminator was written
// (*unitsWritten counts it, *bytesRead does not); kConvertFull when the
// destination is full; kConvertSourceEnd when the source ends without a
// terminator; minus the sequence length when a sequence is cut by the end of
// the source or by a zero byte. Either output pointer may be null. On a
// result other than kConvertDone a terminator is still placed after the
// written units when room is left; it is not counted.
int ConvertUTF8ToUTF16(char16_t* dest, size_t destUnits, const char* src, ptrdiff_t srcBytes,
                       size_t* unitsWritten, size_t* bytesRead);

// Writes src into (dest, destSize) shortened to maxChars UTF-8 characters by
// replacing its middle with "...": head = (maxChars - 3) / 2 characters, the
// dots, and the tail, so that the result has exactly maxChars characters.
// Texts of at most maxChars characters are copied. Only whole UTF-8 sequences
// are written, and never more than destSize - 1 bytes: a destination too
// small for the result receives as many whole characters as fit. Answers
// dest, or null unless src and dest are given, destSize > 0, maxChars >= 3 and
// destSize >= maxChars.
char* ElideMiddleUTF8(const char* src, char* dest, size_t destSize, size_t maxChars);

}  // namespace Quillmar::String
