#pragma once

// Bit operations on bit arrays of the storage code. Bit n of an array is bit
// (n mod 8) of byte n / 8, counted from the least significant bit. The caller
// guarantees that the bytes cover bit n; nothing here checks bounds. The
// bytes belong to one user at a time.

#include <cstdint>

namespace Quillmar::Util {

inline void SetBit(uint8_t* bits, uint32_t n) {
  bits[n >> 3] |= static_cast<uint8_t>(1u << (n & 7));
}
inline void ClearBit(uint8_t* bits, uint32_t n) {
  bits[n >> 3] &= static_cast<uint8_t>(~(1u << (n & 7)));
}
inline bool TestBit(const uint8_t* bits, uint32_t n) {
  return (bits[n >> 3] >> (n & 7)) & 1;
}

// True when every bit from 0 up to and including `n` is set: whole 64-bit
// words first, then whole bytes, then the low bits of the last byte under a
// mask. The bytes may have any alignment. This is the "all set" test of
// `BitArray` (core/System/Memory/BitArray.h).
bool BitArrayAllSet(const uint8_t* bits, uint32_t n);

}  // namespace Quillmar::Util
