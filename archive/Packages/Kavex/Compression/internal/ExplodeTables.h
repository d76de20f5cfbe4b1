#pragma once

// Fixed tables of the implode format (Explode.h), shared by the decoder and
// by the test encoder.

#include <array>
#include <cstddef>
#include <cstdint>

namespace System_KComp::Implode {

inline constexpr int kMaxCodeBits = 13;
inline constexpr uint32_t kWindowSize = 4096;
inline constexpr uint32_t kEndLength = 519;

// Code lengths of the format's fixed tables, run-length packed: each byte is
// (repeat - 1) << 4 | length, in symbol order.
inline constexpr uint8_t kLiteralLengths[] = {
    11, 124, 8,   7,   28,  7,   188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,  23, 8,  9,
    7,  6,   7,   8,   7,   6,   55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,  7,  22, 5,
    7,  24,  6,   11,  9,   6,   7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,  11, 9,  12,
    8,  12,  5,   38,  5,   38,  5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,  24, 10, 27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
inline constexpr uint8_t kLengthLengths[] = {2, 35, 36, 53, 38, 23};
inline constexpr uint8_t kDistanceLengths[] = {2, 20, 53, 230, 247, 151, 248};

inline constexpr uint16_t kLengthBase[16] = {3,  2,  4,  5,  6,  7,  8,   9,
                                             10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr uint8_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// The code length of every symbol, in symbol order.
template <size_t kSymbols, size_t kPacked>
constexpr std::array<uint8_t, kSymbols> UnpackLengths(const uint8_t (&packed)[kPacked]) {
  std::array<uint8_t, kSymbols> lengths{};
  size_t symbol = 0;
  for (uint8_t run : packed) {
    for (int repeat = (run >> 4) + 1; repeat > 0; --repeat) lengths[symbol++] = run & 15;
  }
  return lengths;
}

}  // namespace System_KComp::Implode
