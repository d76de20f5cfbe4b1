#pragma once

// Fixed-width loads and stores of the digest code, independent of the host's
// byte order and of alignment. Compilers turn each into a single move (with a
// byte swap where the orders differ).

#include <bit>
#include <cstdint>
#include <cstring>

namespace Quillmar::Util::Detail {

inline uint32_t LoadLE32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
}

inline uint32_t LoadBE32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::big) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  }
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace Quillmar::Util::Detail
