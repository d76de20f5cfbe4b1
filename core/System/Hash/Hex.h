#pragma once

// Hexadecimal digits, both ways. Pure functions; any thread.

#include <cstdint>

namespace Quillmar::String {

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; 0 for every other character.
uint8_t HexDigitValue(char character);

// The lower-case digit of the low four bits of `value`.
char HexDigit(uint32_t value);

}  // namespace Quillmar::String
