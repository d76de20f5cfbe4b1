#pragma once

// Hexadecimal digits, both ways. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillmar::String {

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 (kNotHexDigit) for every other character, so
// that a damaged digit is never read as '0'.
inline constexpr int kNotHexDigit = -1;
int HexDigitValue(char character);
// The byte of two digits, high digit first; false (and *out untouched) unless both are digits.
bool HexByte(const char* twoDigits, uint8_t* out);

// The lower-case digit of the low four bits of `value`.
char HexDigit(uint32_t value);

enum class HexCase { kLower, kUpper };
// Two digits a byte, high digit first: {0x0a, 0xff} gives "0aff" (or "0AFF").
std::string BytesToHexText(const void* bytes, size_t count, HexCase digits = HexCase::kLower);

}  // namespace Quillmar::String
