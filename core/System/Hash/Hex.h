#pragma once

// Hexadecimal digits, both ways. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillmar::String {

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; 0 for every other character.
uint8_t HexDigitValue(char character);

// The lower-case digit of the low four bits of `value`.
char HexDigit(uint32_t value);

enum class HexCase { kLower, kUpper };
// Two digits a byte, high digit first: {0x0a, 0xff} gives "0aff" (or "0AFF").
std::string BytesToHexText(const void* bytes, size_t count, HexCase digits = HexCase::kLower);

}  // namespace Quillmar::String
