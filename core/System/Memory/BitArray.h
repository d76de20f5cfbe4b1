#pragma once

// A counted bit array whose bytes come from the core allocator.
//
// The record is plain data (five words) and belongs to one user at a time;
// it does not free its bytes by itself: the owner calls
// `record.freeBytes(record.bytes)` when done. Bit n is bit (n mod 8) of byte
// n / 8, counted from the least significant bit.

#include <cstdint>

namespace Quillmar::Util {

struct BitArray {
  uint8_t* bytes = nullptr;            // the storage, (bitCount + 7) / 8 bytes
  uint32_t bitCount = 0;               // number of bits
  uint32_t byteCount = 0;              // (bitCount + 7) / 8
  uint8_t* cursor = nullptr;           // read/write position of the users; starts at bytes
  void (*freeBytes)(void*) = nullptr;  // frees `bytes` (the core free function)

  // Fills the record for `bitCount` bits over zero-filled bytes. Answers false
  // (and leaves the record empty) when the allocation is refused.
  static bool Init(BitArray* record, uint32_t bitCount);

  // The same over a copy of (bitCount + 7) / 8 bytes of `source`.
  static bool InitFrom(BitArray* record, const void* source, uint32_t bitCount);

  // True when every bit from 0 up to and including `n` of `bits` is set; the bytes must cover
  // bit n. It lives with the other bit operations (core/System/Memory/Bits.h).
  static bool AllSet(const uint8_t* bits, uint32_t n);
};

}  // namespace Quillmar::Util
