#pragma once

// FNV-1a hashes of texts (the published FNV parameters: for each byte, XOR it
// into the hash, then multiply by the prime). The lookup3-based 64-bit key of
// a text is in core/System/Hash/StringLookup3.h.
// The no-case forms upper-case each byte with the C library's toupper on the
// unsigned byte. A null text hashes as "".

#include <cstddef>
#include <cstdint>

namespace Quillmar::String {

uint64_t HashNoCase64(const char* s);
uint64_t HashNoCaseN64(const char* s, size_t n);  // the first n characters, up to the terminator
uint64_t Hash64(const char* s);
uint32_t HashNoCase32(const char* s);

// HashNoCase32 as a hash-map functor.
struct HashNoCaseFunctor {
  size_t operator()(const char* s) const { return HashNoCase32(s); }
};

}  // namespace Quillmar::String

namespace Quillmar::Util {

// The 64-bit no-case FNV-1a hash; the same as String::HashNoCase64.
inline uint64_t HashStringNoCase64(const char* s) {
  return String::HashNoCase64(s);
}

// The 32-bit FNV-1a hash of a text as it is.
uint32_t HashCStringValue(const char* s);

// The same as a hash-map functor (two names).
struct HashCString {
  size_t operator()(const char* s) const { return HashCStringValue(s); }
};
using HashCStringCopy = HashCString;

}  // namespace Quillmar::Util
