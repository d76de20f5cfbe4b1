// Hexadecimal digits, both ways.
#include "core/System/String/Hex.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillmar {
namespace {

// Digits of both cases must read alike, so 'a' and 'A' both give 10.
TEST(Hex, DigitValuesAndDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(String::HexDigitValue(digits[i]), values[i]) << digits[i];
  }
  // These characters sit right beside the digit ranges: '/' and ':' around '0' to '9', '@' before
  // 'A', '`' before 'a', 'G' and 'g' after the last letters.
  for (char other : {'g', 'G', ' ', '/', ':', '@', '`', '\0', '\xff'}) {
    EXPECT_EQ(String::HexDigitValue(other), String::kNotHexDigit) << static_cast<int>(other);
  }
  uint8_t byte = 7;
  EXPECT_TRUE(String::HexByte("aF", &byte));
  EXPECT_EQ(byte, 0xAF);
  // In "0g" the first digit is good, so the byte may be written only after both are read; the 0xAF
  // from the call above must survive.
  for (const char* bad : {"g0", "0g", " 1", "1:", "\0\0"}) {
    EXPECT_FALSE(String::HexByte(bad, &byte)) << bad;
    EXPECT_EQ(byte, 0xAF) << "left as it was";
  }
  EXPECT_EQ(String::HexDigit(0), '0');
  EXPECT_EQ(String::HexDigit(10), 'a');
  EXPECT_EQ(String::HexDigit(0x1f), 'f') << "only the low four bits";

  // 0x0a checks that a leading zero is kept.
  const uint8_t bytes[] = {0x0a, 0xff, 0x00, 0x9c};
  EXPECT_EQ(String::BytesToHexText(bytes, sizeof bytes), "0aff009c");
  EXPECT_EQ(String::BytesToHexText(bytes, sizeof bytes, String::HexCase::kUpper), "0AFF009C");
  EXPECT_EQ(String::BytesToHexText(bytes, 0), "");
}

}  // namespace
}  // namespace Quillmar
