// Bit operations on the bit arrays of the storage code.
#include "core/System/Memory/Bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Quillmar {
namespace {

TEST(Bits, BitNIsBitNMod8OfByteNDiv8) {
  uint8_t bits[3] = {};
  Util::SetBit(bits, 0);
  Util::SetBit(bits, 9);
  Util::SetBit(bits, 23);
  EXPECT_EQ(bits[0], 0x01);
  EXPECT_EQ(bits[1], 0x02);
  EXPECT_EQ(bits[2], 0x80);
  EXPECT_TRUE(Util::TestBit(bits, 9));
  EXPECT_FALSE(Util::TestBit(bits, 8));
  Util::ClearBit(bits, 9);
  EXPECT_EQ(bits[1], 0x00);
  EXPECT_TRUE(Util::TestBit(bits, 23));
}

TEST(Bits, AllSetLooksAtBitsZeroToNInclusive) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t n;
    bool expected;
  } cases[] = {
      // n = 63 is exactly one 64-bit word; n = 64 reaches bit 0 of the ninth byte.
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}, 63, true},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}, 64, false},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, 64, true},
      {{0x01}, 0, true},
      {{0xfe}, 0, false},
      {{0x7f}, 6, true},
      {{0x7f}, 7, false},
      {{0xff, 0x03}, 9, true},
      {{0xff, 0x03}, 10, false},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff}, 64, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util::BitArrayAllSet(c.bytes.data(), c.n), c.expected) << "n = " << c.n;
  }
}

TEST(Bits, AllSetSeesEveryClearedBitAtAnyAlignment) {
  // Words, whole bytes and the masked last byte each have their own loop: a
  // cleared bit anywhere in 0..n must be found, one past n must not matter.
  std::vector<uint8_t> storage(40);
  for (size_t shift = 0; shift < 8; ++shift) {
    uint8_t* bits = storage.data() + shift;
    for (uint32_t n : {0u, 7u, 8u, 63u, 64u, 71u, 150u, 255u}) {
      std::memset(bits, 0xff, n / 8 + 2);
      ASSERT_TRUE(Util::BitArrayAllSet(bits, n));
      Util::ClearBit(bits, n + 1);
      EXPECT_TRUE(Util::BitArrayAllSet(bits, n)) << "bit past n, n = " << n;
      for (uint32_t i = 0; i <= n; ++i) {
        Util::ClearBit(bits, i);
        EXPECT_FALSE(Util::BitArrayAllSet(bits, n)) << "n = " << n << " cleared " << i;
        Util::SetBit(bits, i);
      }
    }
  }
}

}  // namespace
}  // namespace Quillmar
