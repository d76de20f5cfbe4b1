#include "core/System/Memory/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/System/Memory/BitArray.h"
#include "core/System/Memory/Bits.h"

// A refused allocation must answer null; under the address sanitizer that
// needs its allocator to return null instead of stopping the process.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace Quillmar::Memory {
namespace {

constexpr size_t kHuge = std::numeric_limits<size_t>::max() - 4096;

bool AllBytesAre(const void* block, size_t size, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

TEST(MemoryAlloc, ZeroFillFlagGivesZeroedBytesEvenForReusedBlocks) {
  // Dirty a block and give it back so that the heap is likely to hand the
  // same memory out again.
  constexpr size_t kSize = 4096;
  void* dirty = Alloc(kSize, 0, __FILE__, __LINE__, "");
  ASSERT_NE(dirty, nullptr);
  Set(dirty, kSize, 0xA5);
  Free(dirty);

  for (void* block : {Alloc(kSize, kZeroFill, __FILE__, __LINE__, "test"),
                      AllocRaw(kSize, kZeroFill), QM_ALLOC(kSize, 0xFFFFFFFFu, nullptr)}) {
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, kSize, 0));
    Free(block);
  }
}

TEST(MemoryAlloc, BlocksWithoutZeroFillAreUsableOverTheirWholeSize) {
  for (void* block : {Alloc(300, 0, nullptr, 0, nullptr), AllocRaw(300, 2), AllocTagged(300)}) {
    ASSERT_NE(block, nullptr);
    Set(block, 300, 7);  // the sanitizer catches a short block here
    EXPECT_TRUE(AllBytesAre(block, 300, 7));
    Free(block);
  }
}

TEST(MemoryAlloc, RefusedAllocationAnswersNull) {
  EXPECT_EQ(Alloc(kHuge, 0, __FILE__, __LINE__, "huge"), nullptr);
  EXPECT_EQ(Alloc(kHuge, kZeroFill, __FILE__, __LINE__, "huge"), nullptr);
  EXPECT_EQ(AllocTagged(kHuge), nullptr);
}

TEST(MemoryFree, NullIsIgnored) {
  Free(nullptr);
  SUCCEED();
}

TEST(MemoryRealloc, GrowingKeepsContentsAndNullBlockAllocates) {
  for (auto* realloc : {&Realloc, &Realloc2}) {
    auto* block = static_cast<char*>(realloc(nullptr, 4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    block = static_cast<char*>(realloc(block, 1 << 20));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    block[(1 << 20) - 1] = 'z';
    Free(block);
  }
}

TEST(MemoryRealloc, RefusalLeavesTheOldBlockValid) {
  auto* block = static_cast<char*>(Alloc(8, 0, __FILE__, __LINE__, ""));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "keep me", 8);
  EXPECT_EQ(Realloc(block, kHuge), nullptr);
  EXPECT_EQ(Realloc2(block, kHuge), nullptr);
  EXPECT_STREQ(block, "keep me");
  Free(block);
}

TEST(MemoryRealloc, SizeZeroKeepsABlockSoNullAlwaysMeansRefused) {
  void* block = Alloc(16, 0, __FILE__, __LINE__, "");
  ASSERT_NE(block, nullptr);
  block = Realloc(block, 0);
  ASSERT_NE(block, nullptr);
  Free(block);  // a double free would show here under the sanitizer
}

TEST(MemorySet, UsesOnlyTheLowByteOfTheValueAndStaysInBounds) {
  uint8_t bytes[6] = {1, 1, 1, 1, 1, 1};
  Set(bytes + 1, 4, 0x1AB);
  const uint8_t expected[6] = {1, 0xAB, 0xAB, 0xAB, 0xAB, 1};
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
  Set(nullptr, 0, 1);  // nothing to fill
}

TEST(MemoryMove, HandlesOverlapInBothDirections) {
  struct Case {
    size_t dest, src, count;
    const char* expected;
  };
  const Case cases[] = {
      {2, 0, 6, "ababcdefijkl"},  // forward overlap
      {0, 2, 6, "cdefghghijkl"},  // backward overlap
      {0, 6, 6, "ghijklghijkl"},  // disjoint
      {3, 3, 6, "abcdefghijkl"},  // same place
      {1, 0, 0, "abcdefghijkl"},  // nothing
  };
  for (const Case& c : cases) {
    char text[] = "abcdefghijkl";
    Move(text + c.dest, text + c.src, c.count);
    EXPECT_STREQ(text, c.expected) << "dest " << c.dest << " src " << c.src;
  }
}

}  // namespace
}  // namespace Quillmar::Memory

namespace Quillmar::Util {
namespace {

TEST(BitArray, InitRecordsBitsAndBytesOverZeroedStorage) {
  struct Case {
    uint32_t bits, bytes;
  };
  for (const Case c : {Case{9, 2}, Case{8, 1}, Case{1, 1}, Case{64, 8}, Case{65, 9}, Case{0, 0}}) {
    BitArray record;
    ASSERT_TRUE(BitArray::Init(&record, c.bits));
    EXPECT_EQ(record.bitCount, c.bits);
    EXPECT_EQ(record.byteCount, c.bytes);
    EXPECT_EQ(record.cursor, record.bytes);
    EXPECT_EQ(record.freeBytes, &Memory::Free);
    for (uint32_t i = 0; i < c.bytes; ++i) EXPECT_EQ(record.bytes[i], 0) << c.bits;
    record.freeBytes(record.bytes);
  }
}

TEST(BitArray, InitFromCopiesExactlyTheNeededBytes) {
  // Only two bytes of the source may be read for 9 bits: a third would be a
  // read past this two-byte source.
  const uint8_t source[2] = {0x5A, 0x01};
  BitArray record;
  ASSERT_TRUE(BitArray::InitFrom(&record, source, 9));
  EXPECT_EQ(record.byteCount, 2u);
  EXPECT_EQ(record.bytes[0], 0x5A);
  EXPECT_EQ(record.bytes[1], 0x01);
  EXPECT_NE(record.bytes, source);
  record.freeBytes(record.bytes);
}

TEST(BitArray, AllSetCoversBitsUpToAndIncludingN) {
  // 65 bits: one whole 64-bit word and bit 0 of the ninth byte.
  BitArray record;
  ASSERT_TRUE(BitArray::Init(&record, 65));
  for (uint32_t i = 0; i < 64; ++i) SetBit(record.bytes, i);
  EXPECT_TRUE(BitArray::AllSet(record.bytes, 63));
  EXPECT_FALSE(BitArray::AllSet(record.bytes, 64));
  SetBit(record.bytes, 64);
  EXPECT_TRUE(BitArray::AllSet(record.bytes, 64));
  ClearBit(record.bytes, 31);
  EXPECT_FALSE(BitArray::AllSet(record.bytes, 64));
  EXPECT_TRUE(BitArray::AllSet(record.bytes, 30));
  record.freeBytes(record.bytes);
}

}  // namespace
}  // namespace Quillmar::Util
