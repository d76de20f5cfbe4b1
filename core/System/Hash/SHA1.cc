/*
 * Computes SHA-1 over messages fed in pieces, and over streams whose last bytes must stay out of
 * the digest. SHA1Update and SHA1Final leave the buffering and the closing fill to the shared
 * block-digest code and hand it CompressSHA1, which passes blocks on to the block function
 * selected at that moment. A message runs through Init, then Updates, then one Final. The
 * hold-tail feeder sits on top of this: it keeps the newest bytes in a side buffer and passes
 * older ones to SHA1Update.
 */
#include "core/System/Hash/SHA1.h"

#include <cstring>

#include "core/System/Hash/BlockDigest.h"
#include "core/System/Hash/Endian.h"
#include "core/System/Hash/SHA1Blocks.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Util {
namespace Detail {
namespace {

// s must be 1 to 31, since a shift by 32 is undefined; the rounds use 1, 5 and 30.
inline uint32_t Rotl(uint32_t x, int s) {
  return (x << s) | (x >> (32 - s));
}

// Word i of the message schedule, kept in a ring of 16: the first 16 are the
// block's words, later ones are made in place from the ring.
#define QM_SHA1_W(i)             \
  ((i) < 16 ? w[(i)&15]          \
            : (w[(i)&15] = Rotl( \
                   w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1)))

// Round 3's majority as a sum of two disjoint terms, so both halves compute
// side by side.
#define QM_SHA1_R0(a, b, c, d, e, i)                                  \
  e += QM_SHA1_W(i) + 0x5a827999u + (d ^ (b & (c ^ d))) + Rotl(a, 5); \
  b = Rotl(b, 30)
#define QM_SHA1_R1(a, b, c, d, e, i)                          \
  e += QM_SHA1_W(i) + 0x6ed9eba1u + (b ^ c ^ d) + Rotl(a, 5); \
  b = Rotl(b, 30)
#define QM_SHA1_R2(a, b, c, d, e, i)                                        \
  e += QM_SHA1_W(i) + 0x8f1bbcdcu + ((b & c) + (d & (b ^ c))) + Rotl(a, 5); \
  b = Rotl(b, 30)
#define QM_SHA1_R3(a, b, c, d, e, i)                          \
  e += QM_SHA1_W(i) + 0xca62c1d6u + (b ^ c ^ d) + Rotl(a, 5); \
  b = Rotl(b, 30)
// Renames the five variables each round instead of moving their values. After five rounds every
// name is back in its place, so the groups chain without a shuffle.
#define QM_SHA1_FIVE(R, i) \
  R(a, b, c, d, e, i);     \
  R(e, a, b, c, d, i + 1); \
  R(d, e, a, b, c, i + 2); \
  R(c, d, e, a, b, i + 3); \
  R(b, c, d, e, a, i + 4)
// Rounds must run in rising order, each expanding QM_SHA1_W once: from round 16 on it overwrites
// the ring. Round 16 replaces w[0] with the rotated xor of w[13], w[8], w[2] and w[0].
#define QM_SHA1_TWENTY(R, i) \
  QM_SHA1_FIVE(R, i);        \
  QM_SHA1_FIVE(R, i + 5);    \
  QM_SHA1_FIVE(R, i + 10);   \
  QM_SHA1_FIVE(R, i + 15)

}  // namespace

void CompressSHA1Portable(uint32_t* state, const uint8_t* blocks, size_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (; count != 0; --count, blocks += kSHA1BlockSize) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(blocks + 4 * i);
    // The values from before the block are added back after round 80, which chains each block to
    // the one before.
    const uint32_t aa = a, bb = b, cc = c, dd = d, ee = e;
    QM_SHA1_TWENTY(QM_SHA1_R0, 0);
    QM_SHA1_TWENTY(QM_SHA1_R1, 20);
    QM_SHA1_TWENTY(QM_SHA1_R2, 40);
    QM_SHA1_TWENTY(QM_SHA1_R3, 60);
    a += aa;
    b += bb;
    c += cc;
    d += dd;
    e += ee;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
  state[4] = e;
}

#undef QM_SHA1_W
#undef QM_SHA1_R0
#undef QM_SHA1_R1
#undef QM_SHA1_R2
#undef QM_SHA1_R3
#undef QM_SHA1_FIVE
#undef QM_SHA1_TWENTY

}  // namespace Detail

namespace {

// Asks for the block function on every call, so a switch made for testing takes effect from the
// next call.
void CompressSHA1(uint32_t* state, const uint8_t* blocks, size_t count) {
  Detail::SelectedSHA1Blocks()(state, blocks, count);
}

}  // namespace

void SHA1Init(SHA1Context* context) {
  context->bitCount = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->state[4] = 0xc3d2e1f0;
}

void SHA1Update(SHA1Context* context, const void* bytes, size_t length) {
  Detail::BlockUpdate(context, bytes, length, &CompressSHA1);
}

void SHA1Final(uint8_t digest[kSHA1DigestSize], SHA1Context* context) {
  Detail::BlockFinal<SHA1Context, 5>(digest, context, &CompressSHA1, /*bigEndian=*/true);
}

void SHA1Transform(uint32_t state[5], const uint8_t block[kSHA1BlockSize]) {
  CompressSHA1(state, block, 1);
}

void SHA1(uint8_t digest[kSHA1DigestSize], const void* bytes, size_t length) {
  SHA1Context context;
  SHA1Init(&context);
  SHA1Update(&context, bytes, length);
  SHA1Final(digest, &context);
}

bool SHA1HoldTailInit(SHA1HoldTailRecord* record, uint32_t holdBack) {
  *record = SHA1HoldTailRecord{};
  SHA1Init(&record->context);
  if (holdBack != 0) {
    record->held = static_cast<uint8_t*>(QM_ALLOC(holdBack, 0, "SHA1HoldTail"));
    if (record->held == nullptr) return false;
  }
  // Set only once the buffer exists, so a refused allocation leaves a record that holds nothing
  // back.
  record->holdBack = holdBack;
  return true;
}

void SHA1HoldTailRelease(SHA1HoldTailRecord* record) {
  Memory::Free(record->held);
  *record = SHA1HoldTailRecord{};
}

void SHA1UpdateHoldTail(SHA1HoldTailRecord* record, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  const size_t hold = record->holdBack;
  // A piece shorter than the hold cannot replace the whole tail. With hold 4, fill 3 and a piece
  // of 3, out is 2: two held bytes are hashed, one moves to the front, three are appended and fill
  // becomes 4.
  if (length < hold) {
    // Whatever of the side buffer the new bytes push out of the tail is
    // hashed now; the rest moves down to make room.
    if (record->fill + length > hold) {
      const size_t out = record->fill + length - hold;
      SHA1Update(&record->context, record->held, out);
      std::memmove(record->held, record->held + out, record->fill - out);
      record->fill = static_cast<uint32_t>(record->fill - out);
    }
    if (length != 0) std::memcpy(record->held + record->fill, p, length);
    record->fill = static_cast<uint32_t>(record->fill + length);
    return;
  }
  // The new bytes supply the whole tail here, so all held bytes are hashed first, in stream order,
  // and then the piece except its last `hold` bytes.
  SHA1Update(&record->context, record->held, record->fill);
  SHA1Update(&record->context, p, length - hold);
  if (hold != 0) std::memcpy(record->held, p + length - hold, hold);
  record->fill = static_cast<uint32_t>(hold);
}

}  // namespace Quillmar::Util
