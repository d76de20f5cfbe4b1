// SHA-1 blocks on the x86 SHA extensions, and the choice of block function.

#include <atomic>

#include "core/System/Hash/SHA1Blocks.h"
#include "platform/Config.h"
#include "platform/CpuFeatures.h"

#if QM_ARCH_X86
#include <immintrin.h>
#endif

namespace Quillmar::Util::Detail {

#if QM_ARCH_X86

// Four rounds per instruction. Group g (0..19) runs rounds 4g..4g+3 with the
// schedule vector of words 4g..4g+3; the next E is folded in from the state
// the group started with. The vector for group g + 4 is made as soon as group
// g has used its own.
#define QM_SHA1X_GROUP(g)                                                               \
  do {                                                                                  \
    __m128i& m = msg[(g)&3];                                                            \
    if ((g) == 0) {                                                                     \
      e = _mm_add_epi32(e, m);                                                          \
    } else {                                                                            \
      e = _mm_sha1nexte_epu32(ePrevious, m);                                            \
    }                                                                                   \
    ePrevious = abcd;                                                                   \
    abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                                       \
    if ((g) < 16) {                                                                     \
      m = _mm_sha1msg2_epu32(                                                           \
          _mm_xor_si128(_mm_sha1msg1_epu32(m, msg[((g) + 1) & 3]), msg[((g) + 2) & 3]), \
          msg[((g) + 3) & 3]);                                                          \
    }                                                                                   \
  } while (0)

// The target attribute lets this one function use the extension instructions, so it may be called
// only after the processor check in SelectedSHA1Blocks or HasFasterSHA1ForTesting.
__attribute__((target("sha,ssse3,sse4.1"))) void CompressSHA1Extensions(uint32_t* state,
                                                                        const uint8_t* blocks,
                                                                        size_t count) {
  // Big-endian words, word 0 in the top lane.
  const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // 0x1b reverses the four lanes, which puts A in the top lane, where the SHA instructions expect
  // it.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  // E sits in the top lane over three zero lanes. Group 0 adds this vector to words 0 to 3, so
  // anything but zero below would alter words 1 to 3.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count != 0; --count, blocks += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i) {
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                                order);
    }
    __m128i e = e0;
    // Group 0 sets this before group 1 reads it, so it needs no starting value.
    __m128i ePrevious;
    // The groups must run in order, because msg is a ring of four vectors: group 0 turns msg[0]
    // from words 0..3 into words 16..19 for group 4. The constant and round function follow g / 5,
    // changing at groups 5, 10 and 15, that is at rounds 20, 40 and 60. Groups 16 to 19 only use
    // up vectors already made.
    QM_SHA1X_GROUP(0);
    QM_SHA1X_GROUP(1);
    QM_SHA1X_GROUP(2);
    QM_SHA1X_GROUP(3);
    QM_SHA1X_GROUP(4);
    QM_SHA1X_GROUP(5);
    QM_SHA1X_GROUP(6);
    QM_SHA1X_GROUP(7);
    QM_SHA1X_GROUP(8);
    QM_SHA1X_GROUP(9);
    QM_SHA1X_GROUP(10);
    QM_SHA1X_GROUP(11);
    QM_SHA1X_GROUP(12);
    QM_SHA1X_GROUP(13);
    QM_SHA1X_GROUP(14);
    QM_SHA1X_GROUP(15);
    QM_SHA1X_GROUP(16);
    QM_SHA1X_GROUP(17);
    QM_SHA1X_GROUP(18);
    QM_SHA1X_GROUP(19);
    // E after the last four rounds is the A from before them, rotated by 30. This one instruction
    // rotates it and adds the saved E, and the lower lanes stay zero for the next block.
    e0 = _mm_sha1nexte_epu32(ePrevious, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  // Reverses the lanes again, so state[0] receives A.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef QM_SHA1X_GROUP

#else

void CompressSHA1Extensions(uint32_t* state, const uint8_t* blocks, size_t count) {
  CompressSHA1Portable(state, blocks, count);
}

#endif

namespace {

// Relaxed order is enough, as the flag publishes no other data.
std::atomic<bool> g_portableForTesting{false};

}  // namespace

// Reports the processor alone and ignores the testing switch.
bool HasFasterSHA1ForTesting() {
  return Platform::GetCpuFeatures().sha;
}

CompressBlocks SelectedSHA1Blocks() {
  if (!g_portableForTesting.load(std::memory_order_relaxed) && Platform::GetCpuFeatures().sha) {
    return &CompressSHA1Extensions;
  }
  return &CompressSHA1Portable;
}

void UsePortableSHA1ForTesting(bool portable) {
  g_portableForTesting.store(portable, std::memory_order_relaxed);
}

}  // namespace Quillmar::Util::Detail
