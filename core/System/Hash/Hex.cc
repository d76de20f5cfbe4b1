/*
 * Reads hexadecimal digits through a 256-entry table built at compile time and writes them by
 * indexing 16-character strings. The table is constant, so calls share nothing that changes.
 */
#include "core/System/Hash/Hex.h"

#include <array>

namespace Quillmar::String {
namespace {

constexpr std::array<uint8_t, 256> MakeHexTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<uint8_t>(10 + i);
    table['A' + i] = static_cast<uint8_t>(10 + i);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kHexValues = MakeHexTable();

}  // namespace

uint8_t HexDigitValue(char character) {
  // Where char is signed, a character above 0x7f would be a negative index without the cast; with
  // it every character lands within the 256 entries.
  return kHexValues[static_cast<unsigned char>(character)];
}

char HexDigit(uint32_t value) {
  return "0123456789abcdef"[value & 15];
}

std::string BytesToHexText(const void* bytes, size_t count, HexCase digits) {
  const char* table = digits == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    text += table[at[i] >> 4];
    text += table[at[i] & 15];
  }
  return text;
}

}  // namespace Quillmar::String
