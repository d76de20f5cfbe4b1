/*
 * Turns bytes into an implode stream. The constructor builds three code tables and stores the two
 * header bytes, Encode splits the data into literals and matches, and Finish adds the end code and
 * flushes the last partial byte. All bits after the header pass through Put, which fills each byte
 * from its low end. The output is never cleared, so one writer serves for one stream.
 */
#pragma once

// A small implode encoder for tests: greedy matches over the last window,
// literals raw or coded. It assigns the canonical codes itself from the
// format's code lengths, so a decoder that builds them wrongly disagrees.

#include <cstdint>
#include <vector>

#include "archive/Packages/Kavex/Compression/internal/ExplodeTables.h"

namespace KCompTest {

class ImplodeWriter {
 public:
  ImplodeWriter(bool codedLiterals, int dictionaryBits)
      : m_coded(codedLiterals), m_dictionaryBits(dictionaryBits) {
    using namespace System_KComp::Implode;
    AssignCodes(UnpackLengths<256>(kLiteralLengths), m_literal);
    AssignCodes(UnpackLengths<16>(kLengthLengths), m_length);
    AssignCodes(UnpackLengths<64>(kDistanceLengths), m_distance);
    m_out = {static_cast<uint8_t>(codedLiterals ? 1 : 0), static_cast<uint8_t>(dictionaryBits)};
  }

  // The whole stream for `data`, end code included.
  std::vector<uint8_t> Encode(const std::vector<uint8_t>& data) {
    const uint32_t maxDistance = 1u << (m_dictionaryBits + 6);
    size_t at = 0;
    while (at < data.size()) {
      uint32_t bestLength = 0;
      uint32_t bestDistance = 0;
      // A distance shorter than the length is allowed: the match then overlaps its own output, so
      // a repeated byte becomes one literal and a match at distance 1. Searching upwards with a
      // strict comparison keeps the nearest of equally long matches.
      for (uint32_t distance = 1; distance <= maxDistance && distance <= at; ++distance) {
        uint32_t length = 0;
        while (length < 518 && at + length < data.size() &&
               data[at + length] == data[at + length - distance]) {
          ++length;
        }
        if (length == 2 && distance > 256) continue;  // a length of 2 has 2 low bits only
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
        }
      }
      if (bestLength >= 2) {
        Match(bestLength, bestDistance);
        at += bestLength;
      } else {
        Literal(data[at++]);
      }
    }
    return Finish();
  }

  void Literal(uint8_t byte) {
    Put(0, 1);
    if (m_coded) {
      PutCode(m_literal[byte]);
    } else {
      Put(byte, 8);
    }
  }

  // The distance minus 1 splits into a coded upper part, which has to stay below 64, and raw low
  // bits. With 6 dictionary bits, distance 1000 gives d = 999, table index 15 and low bits 39.
  void Match(uint32_t length, uint32_t distance) {
    Put(1, 1);
    PutLength(length);
    const int lowBits = length == 2 ? 2 : m_dictionaryBits;
    const uint32_t d = distance - 1;
    PutCode(m_distance[d >> lowBits]);
    Put(d & ((1u << lowBits) - 1), lowBits);
  }

  std::vector<uint8_t> Finish() {
    Put(1, 1);
    PutLength(System_KComp::Implode::kEndLength);
    if (m_bitCount != 0) m_out.push_back(static_cast<uint8_t>(m_bits));
    m_bits = m_bitCount = 0;
    return m_out;
  }

 private:
  struct Code {
    uint32_t bits = 0;
    int length = 0;
  };

  template <size_t N>
  static void AssignCodes(const std::array<uint8_t, N>& lengths, Code (&codes)[N]) {
    // Codes of one length are consecutive in symbol order, and the counter doubles on the way to
    // the next length: lengths 1, 2, 2 give 0, 10 and 11 in binary.
    uint32_t next = 0;
    for (int bits = 1; bits <= 16; ++bits) {
      for (size_t s = 0; s < N; ++s) {
        if (lengths[s] == bits) codes[s] = {next++, bits};
      }
      next <<= 1;
    }
  }

  void PutLength(uint32_t length) {
    using namespace System_KComp::Implode;
    for (int symbol = 0; symbol < 16; ++symbol) {
      // Testing the base first keeps the unsigned subtraction from wrapping.
      if (length >= kLengthBase[symbol] &&
          length - kLengthBase[symbol] < (1u << kLengthExtra[symbol])) {
        PutCode(m_length[symbol]);
        Put(length - kLengthBase[symbol], kLengthExtra[symbol]);
        return;
      }
    }
  }

  // Codes go out first bit first, every bit inverted.
  void PutCode(Code code) {
    for (int i = code.length - 1; i >= 0; --i) Put(((code.bits >> i) & 1) ^ 1, 1);
  }

  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      m_bits |= ((value >> i) & 1) << m_bitCount;
      if (++m_bitCount == 8) {
        m_out.push_back(static_cast<uint8_t>(m_bits));
        m_bits = m_bitCount = 0;
      }
    }
  }

  bool m_coded;
  int m_dictionaryBits;
  Code m_literal[256];
  Code m_length[16];
  Code m_distance[64];
  std::vector<uint8_t> m_out;
  uint32_t m_bits = 0;
  int m_bitCount = 0;
};

}  // namespace KCompTest
