/*
 * Computes MD5 digests, in one call or piece by piece, and checks data against stored ones.
 * MD5Init sets the state, MD5Update feeds CompressMD5 through the shared block buffering, and
 * MD5Final pads, writes the digest and wipes the context, so MD5Init must run again before any
 * reuse. The one-call forms run that sequence on a local context. VerifyMD5Blocks hashes each
 * block of a text this way and strips the digest stored after it.
 */
#include "core/System/Hash/MD5.h"

#include <cstring>

#include "core/System/Hash/BlockDigest.h"
#include "core/System/Hash/Endian.h"
#include "core/System/String/Hex.h"

namespace Quillmar::Util {
namespace {

// The count must stay within 1 to 31, since a 32-bit shift by 32 is undefined; the rounds use 4 to
// 23.
inline uint32_t Rotl(uint32_t x, int s) {
  return (x << s) | (x >> (32 - s));
}

// The four rounds of RFC 1321, written so that the terms that do not depend
// on the previous step's result (message word, constant, and in round 2 the
// half of G that ignores b) are added first and overlap with the chain.
#define QM_MD5_F(a, b, c, d, k, s, t) \
  a += x[k] + t;                      \
  a += (d ^ (b & (c ^ d)));           \
  a = Rotl(a, s) + b
// The two halves of G can never have the same bit set, because one is masked by d and the other by
// ~d, so adding them one after the other equals the OR of the RFC.
#define QM_MD5_G(a, b, c, d, k, s, t) \
  a += x[k] + t;                      \
  a += (~d & c);                      \
  a += (d & b);                       \
  a = Rotl(a, s) + b
#define QM_MD5_H(a, b, c, d, k, s, t) \
  a += x[k] + t;                      \
  a += (b ^ c ^ d);                   \
  a = Rotl(a, s) + b
#define QM_MD5_I(a, b, c, d, k, s, t) \
  a += x[k] + t;                      \
  a += (c ^ (b | ~d));                \
  a = Rotl(a, s) + b

void CompressMD5(uint32_t* state, const uint8_t* blocks, size_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count != 0; --count, blocks += kMD5BlockSize) {
    uint32_t x[16];
    // BlockUpdate passes whole blocks straight from the caller's memory, so the words are loaded
    // without assuming alignment.
    for (int i = 0; i < 16; ++i) x[i] = Detail::LoadLE32(blocks + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // Each step changes only its first argument. Rotating the argument order from step to step
    // stands in for moving the four words around, so the order of these lines is part of the
    // algorithm.
    QM_MD5_F(a, b, c, d, 0, 7, 0xd76aa478);
    QM_MD5_F(d, a, b, c, 1, 12, 0xe8c7b756);
    QM_MD5_F(c, d, a, b, 2, 17, 0x242070db);
    QM_MD5_F(b, c, d, a, 3, 22, 0xc1bdceee);
    QM_MD5_F(a, b, c, d, 4, 7, 0xf57c0faf);
    QM_MD5_F(d, a, b, c, 5, 12, 0x4787c62a);
    QM_MD5_F(c, d, a, b, 6, 17, 0xa8304613);
    QM_MD5_F(b, c, d, a, 7, 22, 0xfd469501);
    QM_MD5_F(a, b, c, d, 8, 7, 0x698098d8);
    QM_MD5_F(d, a, b, c, 9, 12, 0x8b44f7af);
    QM_MD5_F(c, d, a, b, 10, 17, 0xffff5bb1);
    QM_MD5_F(b, c, d, a, 11, 22, 0x895cd7be);
    QM_MD5_F(a, b, c, d, 12, 7, 0x6b901122);
    QM_MD5_F(d, a, b, c, 13, 12, 0xfd987193);
    QM_MD5_F(c, d, a, b, 14, 17, 0xa679438e);
    QM_MD5_F(b, c, d, a, 15, 22, 0x49b40821);

    // Round 2 takes message word (5i + 1) mod 16 at step i: 1, 6, 11, 0 and so on. Round 3 uses
    // (3i + 5) mod 16 and round 4 uses 7i mod 16.
    QM_MD5_G(a, b, c, d, 1, 5, 0xf61e2562);
    QM_MD5_G(d, a, b, c, 6, 9, 0xc040b340);
    QM_MD5_G(c, d, a, b, 11, 14, 0x265e5a51);
    QM_MD5_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
    QM_MD5_G(a, b, c, d, 5, 5, 0xd62f105d);
    QM_MD5_G(d, a, b, c, 10, 9, 0x02441453);
    QM_MD5_G(c, d, a, b, 15, 14, 0xd8a1e681);
    QM_MD5_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
    QM_MD5_G(a, b, c, d, 9, 5, 0x21e1cde6);
    QM_MD5_G(d, a, b, c, 14, 9, 0xc33707d6);
    QM_MD5_G(c, d, a, b, 3, 14, 0xf4d50d87);
    QM_MD5_G(b, c, d, a, 8, 20, 0x455a14ed);
    QM_MD5_G(a, b, c, d, 13, 5, 0xa9e3e905);
    QM_MD5_G(d, a, b, c, 2, 9, 0xfcefa3f8);
    QM_MD5_G(c, d, a, b, 7, 14, 0x676f02d9);
    QM_MD5_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

    QM_MD5_H(a, b, c, d, 5, 4, 0xfffa3942);
    QM_MD5_H(d, a, b, c, 8, 11, 0x8771f681);
    QM_MD5_H(c, d, a, b, 11, 16, 0x6d9d6122);
    QM_MD5_H(b, c, d, a, 14, 23, 0xfde5380c);
    QM_MD5_H(a, b, c, d, 1, 4, 0xa4beea44);
    QM_MD5_H(d, a, b, c, 4, 11, 0x4bdecfa9);
    QM_MD5_H(c, d, a, b, 7, 16, 0xf6bb4b60);
    QM_MD5_H(b, c, d, a, 10, 23, 0xbebfbc70);
    QM_MD5_H(a, b, c, d, 13, 4, 0x289b7ec6);
    QM_MD5_H(d, a, b, c, 0, 11, 0xeaa127fa);
    QM_MD5_H(c, d, a, b, 3, 16, 0xd4ef3085);
    QM_MD5_H(b, c, d, a, 6, 23, 0x04881d05);
    QM_MD5_H(a, b, c, d, 9, 4, 0xd9d4d039);
    QM_MD5_H(d, a, b, c, 12, 11, 0xe6db99e5);
    QM_MD5_H(c, d, a, b, 15, 16, 0x1fa27cf8);
    QM_MD5_H(b, c, d, a, 2, 23, 0xc4ac5665);

    QM_MD5_I(a, b, c, d, 0, 6, 0xf4292244);
    QM_MD5_I(d, a, b, c, 7, 10, 0x432aff97);
    QM_MD5_I(c, d, a, b, 14, 15, 0xab9423a7);
    QM_MD5_I(b, c, d, a, 5, 21, 0xfc93a039);
    QM_MD5_I(a, b, c, d, 12, 6, 0x655b59c3);
    QM_MD5_I(d, a, b, c, 3, 10, 0x8f0ccc92);
    QM_MD5_I(c, d, a, b, 10, 15, 0xffeff47d);
    QM_MD5_I(b, c, d, a, 1, 21, 0x85845dd1);
    QM_MD5_I(a, b, c, d, 8, 6, 0x6fa87e4f);
    QM_MD5_I(d, a, b, c, 15, 10, 0xfe2ce6e0);
    QM_MD5_I(c, d, a, b, 6, 15, 0xa3014314);
    QM_MD5_I(b, c, d, a, 13, 21, 0x4e0811a1);
    QM_MD5_I(a, b, c, d, 4, 6, 0xf7537e82);
    QM_MD5_I(d, a, b, c, 11, 10, 0xbd3af235);
    QM_MD5_I(c, d, a, b, 2, 15, 0x2ad7d2bb);
    QM_MD5_I(b, c, d, a, 9, 21, 0xeb86d391);

    // Adding the values from before the rounds chains this block to the earlier ones; the sums
    // stay in the locals as the next block's input.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef QM_MD5_F
#undef QM_MD5_G
#undef QM_MD5_H
#undef QM_MD5_I

size_t TextLength(const char* text) {
  return text == nullptr ? 0 : std::strlen(text);
}

}  // namespace

// The buffer needs no clearing, since bitCount tells how many of its bytes are valid and the final
// padding fills the rest.
void MD5Init(MD5Context* context) {
  context->bitCount = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

// How the input is cut into calls does not change the digest. A first call of 70 bytes compresses
// 64 and buffers 6; a second of 58 completes that block and compresses it.
void MD5Update(MD5Context* context, const void* bytes, size_t length) {
  Detail::BlockUpdate(context, bytes, length, &CompressMD5);
}

void MD5Final(uint8_t digest[kMD5DigestSize], MD5Context* context) {
  Detail::BlockFinal<MD5Context, 4>(digest, context, &CompressMD5, /*bigEndian=*/false);
}

// Runs the bare compression on one block, with no padding and no length count, so the state must
// already hold starting or chained values.
void MD5Transform(uint32_t state[4], const uint8_t block[kMD5BlockSize]) {
  CompressMD5(state, block, 1);
}

void MD5(uint8_t digest[kMD5DigestSize], const void* bytes, size_t length) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, bytes, length);
  MD5Final(digest, &context);
}

// A null text gives the digest of empty input, the same as "".
void MD5OfString(uint8_t digest[kMD5DigestSize], const char* text) {
  MD5(digest, text, TextLength(text));
}

void MD5OfString2(uint8_t digest[kMD5DigestSize], const char* text) {
  std::memset(digest, 0, kMD5DigestSize);
  MD5OfString(digest, text);
}

void MD5UpdateString(MD5Context* context, const char* text) {
  MD5Update(context, text, TextLength(text));
}

bool VerifyMD5(const MD5DigestRecord* record, const void* bytes, size_t length, int kind) {
  // The bounds on kind protect the index into the record's digests.
  if (record == nullptr || kind < 0 || kind > 2) return false;
  uint8_t digest[kMD5DigestSize];
  MD5(digest, bytes, length);
  return std::memcmp(digest, record->digests[kind], kMD5DigestSize) == 0;
}

// The text is a run of blocks, each followed by its digest in hex; only the last block may be
// shorter than blockSize. On success the text keeps just the data. An empty text answers false.
bool VerifyMD5Blocks(std::string* text, uint32_t blockSize) {
  if (text == nullptr) return false;
  const size_t total = text->size();
  char* base = text->data();
  size_t p = 0;
  size_t w = 0;
  bool answer = false;
  while (p < total) {
    const size_t remaining = total - p;
    // A tail shorter than a digest holds no block; a download cut short
    // lands here and must not be taken for data.
    if (remaining < kMD5HexSize) return false;
    size_t d = blockSize;
    // The last block is whatever precedes the final digest. With blockSize 100 and 250 characters,
    // the first block takes 100 plus 32 digits, leaving 118, so the second has 86 and the text
    // ends up 186 long.
    if (remaining < size_t{blockSize} + kMD5HexSize) d = remaining - kMD5HexSize;

    const char* hex = base + p + d;
    uint8_t expected[kMD5DigestSize];
    for (size_t i = 0; i < kMD5DigestSize; ++i) {
      // A damaged digit matches nothing: read as 0 it could pass damaged data.
      if (!String::HexByte(hex + 2 * i, &expected[i])) return false;
    }
    uint8_t actual[kMD5DigestSize];
    MD5(actual, base + p, d);
    if (std::memcmp(actual, expected, kMD5DigestSize) != 0) return false;

    // Closes the gap left by earlier digests. Source and target can overlap, hence memmove, and
    // the write ends before the next unread block.
    if (w != p) std::memmove(base + w, base + p, d);
    w += d;
    p += d + kMD5HexSize;
    answer = true;
  }
  // Only full success shortens the text; after a later block fails, its size is unchanged although
  // earlier blocks may already have moved.
  if (answer) text->resize(w);
  return answer;
}

// An all-zero digest counts as none held: it is still copied to out, but the answer is false.
bool GetDigest16(const uint8_t* heldDigest, uint8_t out[kMD5DigestSize]) {
  if (heldDigest == nullptr) {
    std::memset(out, 0, kMD5DigestSize);
    return false;
  }
  std::memcpy(out, heldDigest, kMD5DigestSize);
  uint8_t any = 0;
  for (size_t i = 0; i < kMD5DigestSize; ++i) any |= out[i];
  return any != 0;
}

bool IsZeroDigest(const MD5Digest& digest) {
  for (const uint8_t byte : digest) {
    if (byte != 0) return false;
  }
  return true;
}

// Hashes by size, so embedded zero bytes count, unlike in MD5OfString, which stops at the first.
MD5Digest MD5OfText(std::string_view text) {
  MD5Digest digest{};
  MD5(digest.data(), text.data(), text.size());
  return digest;
}

// The digits are upper case, which matters to callers comparing the text exactly.
std::string DigestToHex(const MD5Digest& digest) {
  return String::BytesToHexText(digest.data(), digest.size(), String::HexCase::kUpper);
}

}  // namespace Quillmar::Util
