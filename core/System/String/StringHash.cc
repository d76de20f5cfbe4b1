/*
 * Hashes zero-terminated text with FNV-1a in 32 or 64 bits, with or without regard to case. Every
 * public function is one instantiation of the same template, differing in word size, constants,
 * character mapping and length bound.
 */
#include "core/System/String/StringHash.h"

#include <cctype>

namespace {

constexpr uint64_t kBasis64 = 0xcbf29ce484222325ull;
constexpr uint64_t kPrime64 = 0x100000001b3ull;
constexpr uint32_t kBasis32 = 0x811c9dc5u;
constexpr uint32_t kPrime32 = 0x01000193u;
constexpr size_t kWhole = static_cast<size_t>(-1);

uint8_t Upper(char c) {
  // The unsigned cast matters: toupper is undefined for negative values other than EOF.
  return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c)));
}
uint8_t Same(char c) {
  return static_cast<uint8_t>(c);
}

// FNV-1a over at most n characters of s, up to its terminator.
template <typename Word, Word kBasis, Word kPrime, uint8_t (*Map)(char)>
Word Fnv1a(const char* s, size_t n) {
  // Null and empty text both return the basis unchanged. The multiplication wraps at the width of
  // Word, which the hash relies on.
  Word hash = kBasis;
  for (size_t i = 0; s != nullptr && i < n && s[i] != '\0'; ++i) {
    hash ^= Map(s[i]);
    hash *= kPrime;
  }
  return hash;
}

}  // namespace

namespace Quillmar::String {

uint64_t HashNoCase64(const char* s) {
  return Fnv1a<uint64_t, kBasis64, kPrime64, Upper>(s, kWhole);
}

uint64_t HashNoCaseN64(const char* s, size_t n) {
  return Fnv1a<uint64_t, kBasis64, kPrime64, Upper>(s, n);
}

uint64_t Hash64(const char* s) {
  return Fnv1a<uint64_t, kBasis64, kPrime64, Same>(s, kWhole);
}

uint32_t HashNoCase32(const char* s) {
  return Fnv1a<uint32_t, kBasis32, kPrime32, Upper>(s, kWhole);
}

}  // namespace Quillmar::String

namespace Quillmar::Util {

uint32_t HashCStringValue(const char* s) {
  return Fnv1a<uint32_t, kBasis32, kPrime32, Same>(s, kWhole);
}

}  // namespace Quillmar::Util
