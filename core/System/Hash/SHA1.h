#pragma once

// SHA-1 (FIPS 180-1), and a feeder that leaves the tail of a stream out of
// the digest.
//
// Contexts and records are plain data that belong to one thread at a time.
// Digests are 20 bytes: the five state words written big-endian.

#include <cstddef>
#include <cstdint>

namespace Quillmar::Util {

inline constexpr size_t kSHA1DigestSize = 20;
inline constexpr size_t kSHA1BlockSize = 64;

struct SHA1Context {
  uint64_t bitCount;               // message length so far, in bits
  uint32_t state[5];               // H0 .. H4
  uint8_t buffer[kSHA1BlockSize];  // the block being filled; bitCount / 8 mod 64 bytes used
};

void SHA1Init(SHA1Context* context);
void SHA1Update(SHA1Context* context, const void* bytes, size_t length);
// Appends the SHA-1 fill and the bit length, writes the digest and leaves the
// context wiped; SHA1Init it again to start another message.
void SHA1Final(uint8_t digest[kSHA1DigestSize], SHA1Context* context);
// One compression of a 64-byte block into the state.
void SHA1Transform(uint32_t state[5], const uint8_t block[kSHA1BlockSize]);

// One-shot SHA-1 of `length` bytes.
void SHA1(uint8_t digest[kSHA1DigestSize], const void* bytes, size_t length);

// Feeds a SHA-1 context with a stream except its last `holdBack` bytes: at any
// moment everything but the last holdBack bytes seen so far has been hashed,
// and those are kept in `held` (the first `fill` bytes). An archive signature
// check uses it to leave the signature block at the end of the data out.
//
// Made with SHA1HoldTailInit, which allocates the side buffer through the core
// allocator; SHA1HoldTailRelease frees it. One thread at a time.
struct SHA1HoldTailRecord {
  SHA1Context context;
  uint8_t* held = nullptr;  // holdBack bytes
  uint32_t fill = 0;        // bytes of `held` in use
  uint32_t holdBack = 0;
};

// Starts the context and allocates the side buffer; false (record left empty)
// when the allocation is refused.
bool SHA1HoldTailInit(SHA1HoldTailRecord* record, uint32_t holdBack);
void SHA1HoldTailRelease(SHA1HoldTailRecord* record);

void SHA1UpdateHoldTail(SHA1HoldTailRecord* record, const void* bytes, size_t length);

}  // namespace Quillmar::Util
