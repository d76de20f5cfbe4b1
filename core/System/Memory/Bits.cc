/*
 * Tests whether a leading run of bits is all set, stopping at the first piece with a gap.
 */
#include "core/System/Memory/Bits.h"

#include <cstring>

#include "core/System/Memory/BitArray.h"

namespace Quillmar::Util {

bool BitArrayAllSet(const uint8_t* bits, uint32_t n) {
  // Bits 0..n are n + 1 bits: whole words, then whole bytes, then a part.
  const uint64_t count = uint64_t{n} + 1;
  // For n = 76 the count is 77: one word, then byte 8, then 5 bits of byte 9 under mask 0x1f.
  const uint64_t words = count / 64;
  for (uint64_t i = 0; i < words; ++i) {
    uint64_t word;
    std::memcpy(&word, bits + 8 * i, 8);
    if (word != ~uint64_t{0}) return false;
  }
  const uint64_t wholeBytes = count / 8;
  for (uint64_t i = words * 8; i < wholeBytes; ++i) {
    if (bits[i] != 0xff) return false;
  }
  const uint32_t rest = static_cast<uint32_t>(count % 8);
  // Returns before reading bits[wholeBytes], which may lie past the caller's bytes.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>((1u << rest) - 1);
  return (bits[wholeBytes] & mask) == mask;
}

bool BitArray::AllSet(const uint8_t* bits, uint32_t n) {
  return BitArrayAllSet(bits, n);
}

}  // namespace Quillmar::Util
