#include "core/System/Hash/Jenkins.h"

#include <cstring>

#include "core/System/Hash/Endian.h"

namespace Quillmar::Util {
namespace {

inline uint32_t Rot(uint32_t x, int k) {
  return (x << k) | (x >> (32 - k));
}

// The last 1 to 12 bytes as three little-endian words, missing bytes zero.
void LoadTail(const uint8_t* k, size_t length, uint32_t* a, uint32_t* b, uint32_t* c) {
  uint8_t block[12] = {};
  std::memcpy(block, k, length);
  *a += Detail::LoadLE32(block);
  *b += Detail::LoadLE32(block + 4);
  *c += Detail::LoadLE32(block + 8);
}

// lookup3's reversible mix of three words.
inline void Mix3(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c;
  a ^= Rot(c, 4);
  c += b;
  b -= a;
  b ^= Rot(a, 6);
  a += c;
  c -= b;
  c ^= Rot(b, 8);
  b += a;
  a -= c;
  a ^= Rot(c, 16);
  c += b;
  b -= a;
  b ^= Rot(a, 19);
  a += c;
  c -= b;
  c ^= Rot(b, 4);
  b += a;
}

// lookup3's final mix.
inline void Final3(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b;
  c -= Rot(b, 14);
  a ^= c;
  a -= Rot(c, 11);
  b ^= a;
  b -= Rot(a, 25);
  c ^= b;
  c -= Rot(b, 16);
  a ^= c;
  a -= Rot(c, 4);
  b ^= a;
  b -= Rot(a, 14);
  c ^= b;
  c -= Rot(b, 24);
}

// lookup2's mix.
inline void Mix2(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b;
  a -= c;
  a ^= (c >> 13);
  b -= c;
  b -= a;
  b ^= (a << 8);
  c -= a;
  c -= b;
  c ^= (b >> 13);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 16);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 3);
  b -= c;
  b -= a;
  b ^= (a << 10);
  c -= a;
  c -= b;
  c ^= (b >> 15);
}

}  // namespace

void HashLittle2(const void* bytes, size_t length, uint32_t* primary, uint32_t* secondary) {
  const auto* k = static_cast<const uint8_t*>(bytes);
  uint32_t a = 0xdeadbeef + static_cast<uint32_t>(length) + *primary;
  uint32_t b = a;
  uint32_t c = a + *secondary;

  // Every block but the last goes through the mix; the last one (1 to 12
  // bytes) through the final mix, and no bytes at all skip both.
  while (length > 12) {
    a += Detail::LoadLE32(k);
    b += Detail::LoadLE32(k + 4);
    c += Detail::LoadLE32(k + 8);
    Mix3(a, b, c);
    length -= 12;
    k += 12;
  }
  if (length != 0) {
    LoadTail(k, length, &a, &b, &c);
    Final3(a, b, c);
  }
  *primary = c;
  *secondary = b;
}

uint32_t HashLookup2(const void* bytes, size_t length, uint32_t seed) {
  const auto* k = static_cast<const uint8_t*>(bytes);
  uint32_t a = 0x9e3779b9;  // the golden ratio
  uint32_t b = 0x9e3779b9;
  uint32_t c = seed;
  const uint32_t total = static_cast<uint32_t>(length);

  while (length >= 12) {
    a += Detail::LoadLE32(k);
    b += Detail::LoadLE32(k + 4);
    c += Detail::LoadLE32(k + 8);
    Mix2(a, b, c);
    length -= 12;
    k += 12;
  }
  // The length takes the low byte of the third word; the last bytes fill
  // the rest of it from its second byte on.
  c += total;
  uint8_t block[12] = {};
  if (length != 0) std::memcpy(block, k, length < 8 ? length : 8);
  if (length > 8) std::memcpy(block + 9, k + 8, length - 8);
  a += Detail::LoadLE32(block);
  b += Detail::LoadLE32(block + 4);
  c += Detail::LoadLE32(block + 8);
  Mix2(a, b, c);
  return c;
}

uint32_t HashLookup2String(const char* text, uint32_t seed) {
  return HashLookup2(text, text == nullptr ? 0 : std::strlen(text), seed);
}

}  // namespace Quillmar::Util
