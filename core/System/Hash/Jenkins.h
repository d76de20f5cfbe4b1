#pragma once

// Bob Jenkins' hash functions: lookup3's hashlittle2 (archive name tables and
// the 64-bit string keys) and the older lookup2 (string keys). Both read the
// bytes as little-endian words whatever the host, so results are the same on
// every machine. Pure functions; any thread.

#include <cstddef>
#include <cstdint>

namespace Quillmar::Util {

// lookup3 hashlittle2: `*primary` and `*secondary` come in as the two seeds
// and go out as the two 32-bit results. With a secondary seed of 0 the
// primary result is lookup3's hashlittle with the primary seed.
void HashLittle2(const void* bytes, size_t length, uint32_t* primary, uint32_t* secondary);

// lookup2: golden-ratio initialisation, 12-byte blocks, the length added into
// the third word.
uint32_t HashLookup2(const void* bytes, size_t length, uint32_t seed);
// HashLookup2 of a text's bytes without the terminator (length 0 for null).
uint32_t HashLookup2String(const char* text, uint32_t seed);

}  // namespace Quillmar::Util
