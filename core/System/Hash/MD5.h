#pragma once

// MD5 (RFC 1321) and the ways the core library checks data against MD5s.
//
// The context is plain data that belongs to one thread at a time; none of the
// functions here lock anything or keep state of their own. Lengths are byte
// counts; digests are 16 bytes written in the order RFC 1321 gives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quillmar::Util {

inline constexpr size_t kMD5DigestSize = 16;
inline constexpr size_t kMD5BlockSize = 64;
// A digest written as text: two hexadecimal digits a byte, high digit first.
inline constexpr size_t kMD5HexSize = 2 * kMD5DigestSize;

struct MD5Context {
  uint64_t bitCount;              // message length so far, in bits
  uint32_t state[4];              // A, B, C, D
  uint8_t buffer[kMD5BlockSize];  // the block being filled; bitCount / 8 mod 64 bytes used
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* bytes, size_t length);
// Appends the MD5 fill and the bit length, writes the digest and leaves the
// context wiped; MD5Init it again to start another message.
void MD5Final(uint8_t digest[kMD5DigestSize], MD5Context* context);
// One compression of a 64-byte block into the state.
void MD5Transform(uint32_t state[4], const uint8_t block[kMD5BlockSize]);

// One-shot MD5 of `length` bytes.
void MD5(uint8_t digest[kMD5DigestSize], const void* bytes, size_t length);

// MD5 of a zero-terminated text without its terminator; a null text counts as
// empty. MD5OfString2 clears the digest before it writes it.
void MD5OfString(uint8_t digest[kMD5DigestSize], const char* text);
void MD5OfString2(uint8_t digest[kMD5DigestSize], const char* text);

// MD5Update with the bytes of a text (nothing for a null text).
void MD5UpdateString(MD5Context* context, const char* text);

// The digest record of a patched file's delta state: three MD5s, kinds 0, 1
// and 2, stored in that order.
struct MD5DigestRecord {
  uint8_t digests[3][kMD5DigestSize];
};

// Whether the MD5 of the bytes equals the record's digest of `kind`; false for
// any kind other than 0, 1 or 2 and for a null record.
bool VerifyMD5(const MD5DigestRecord* record, const void* bytes, size_t length, int kind);

// Checks a verified block stream held in `text` and strips its digests.
//
// The stream is a run of blocks, each up to `blockSize` data bytes followed by
// the 32 hexadecimal digits (either case) of the data's MD5; only the last
// block may be shorter. On success the text holds just the data, in order.
// Answers false for an empty or null text, at the first mismatching digest,
// and for a tail too short to hold a digest; the text's content is then
// unspecified (the data of blocks already checked may have moved).
bool VerifyMD5Blocks(std::string* text, uint32_t blockSize);

// A digest held as a value: the one form the project keeps MD5s in (the calls above take its
// data()). All zero where a record has no digest. Copied by value.
using MD5Digest = std::array<uint8_t, kMD5DigestSize>;

// Whether every byte is zero: no digest.
bool IsZeroDigest(const MD5Digest& digest);
// The MD5 of the text's bytes.
MD5Digest MD5OfText(std::string_view text);
// The 32 upper-case hexadecimal digits of the digest.
std::string DigestToHex(const MD5Digest& digest);

// Copies the 16-byte digest kept by a held object into `out` (all zeros when
// `heldDigest` is null, i.e. no object is held) and answers whether the copy
// is not all zeros.
bool GetDigest16(const uint8_t* heldDigest, uint8_t out[kMD5DigestSize]);

}  // namespace Quillmar::Util
