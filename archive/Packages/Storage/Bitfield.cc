/*
 * Stores one bit per block in a byte array and reads or changes it through atomic byte operations,
 * so threads can share a field without a lock. The range functions split a span into a partial
 * first byte, full middle bytes and a partial last byte. A field's storage is either heap memory
 * or a shared segment, and the record carries the owner and release function that DestroyBitfield
 * uses to give it back. Two factories choose between them and are registered during static
 * initialisation.
 */
#include "archive/Packages/Storage/Bitfield.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "archive/Packages/Storage/internal/SharedBitfieldSegment.h"
#include "core/System/File/File.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Storage {

namespace {

std::atomic_ref<uint8_t> ByteOf(const Bitfield* bitfield, uint32_t index) {
  return std::atomic_ref<uint8_t>(bitfield->bits[index]);
}

uint8_t MaskOf(uint32_t block) {
  return static_cast<uint8_t>(1u << (block & 7));
}

// Bits first..last of one byte.
uint8_t RangeMask(uint32_t first, uint32_t last) {
  // Both positions must lie in the same byte, since only their low three bits are used. For 2..4
  // this gives 0xFC & 0x1F = 0x1C.
  const uint32_t low = first & 7;
  const uint32_t high = last & 7;
  return static_cast<uint8_t>((0xFFu << low) & (0xFFu >> (7 - high)));
}

using bitfield_words::kAllWord;
using bitfield_words::LoadWord;

// Each byte changes atomically, but the range as a whole does not, so a concurrent reader can see
// it half done. For 5..18 the masks are 0xE0, 0xFF and 0x07 on bytes 0, 1 and 2.
template <bool kSet>
void ChangeRange(Bitfield* bitfield, uint32_t first, uint32_t last) {
  if (bitfield == nullptr || bitfield->bits == nullptr || first > last) return;
  for (uint32_t byte = first >> 3; byte <= last >> 3; ++byte) {
    const uint32_t from = byte == (first >> 3) ? first : byte << 3;
    const uint32_t to = byte == (last >> 3) ? last : (byte << 3) + 7;
    const uint8_t mask = RangeMask(from, to);
    if (kSet)
      ByteOf(bitfield, byte).fetch_or(mask);
    else
      ByteOf(bitfield, byte).fetch_and(static_cast<uint8_t>(~mask));
  }
}

void FreeBytes(void* owner) {
  Quillmar::Memory::Free(owner);
}

// Defined above g_registered because statics in one file are initialised in order, so this object
// exists before its address is registered.
LocalBitfieldFactory g_defaultFactory;

IBitfieldFactory* MakeShared() {
  return new SharedLocalityFactory();
}

// Registers the factories while static data is set up; every user of bitfields links this file.
[[maybe_unused]] const bool g_registered = (RegisterStorageBitfieldFactories(), true);

}  // namespace

// Does no null or bounds check, so the caller must pass a block inside the field. Block 13 becomes
// byte 1, mask 0x20.
void BitfieldSetBit(Bitfield* bitfield, uint32_t block) {
  ByteOf(bitfield, block >> 3).fetch_or(MaskOf(block));
}

void BitfieldClearBit(Bitfield* bitfield, uint32_t block) {
  ByteOf(bitfield, block >> 3).fetch_and(static_cast<uint8_t>(~MaskOf(block)));
}

// The acquire load pairs with the sequentially consistent update in BitfieldSetBit: a thread that
// sees the bit set also sees what the setter wrote before it.
bool BitfieldTestBit(const Bitfield* bitfield, uint32_t block) {
  return (ByteOf(bitfield, block >> 3).load(std::memory_order_acquire) & MaskOf(block)) != 0;
}

// An empty range counts as set. With 3..200 and an 8-aligned array, bytes 0 and 25 are masked,
// 1..7 are read singly, 8..23 as two words, and 24 singly.
bool BitfieldRangeSetByBytes(const Bitfield* bitfield, uint32_t first, uint32_t last) {
  if (first > last) return true;
  const uint8_t* const bits = bitfield->bits;
  uint32_t byte = first >> 3;
  const uint32_t lastByte = last >> 3;
  const auto load = [bits](uint32_t index) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(bits[index]))
        .load(std::memory_order_acquire);
  };
  if (byte == lastByte) {
    const uint8_t mask = RangeMask(first, last);
    return (load(byte) & mask) == mask;
  }
  const uint8_t head = RangeMask(first, (byte << 3) + 7);
  if ((load(byte) & head) != head) return false;
  const uint8_t tail = RangeMask(lastByte << 3, last);
  if ((load(lastByte) & tail) != tail) return false;
  // The bytes strictly between: single bytes up to a word boundary, then whole aligned words.
  for (++byte; byte < lastByte && reinterpret_cast<uintptr_t>(bits + byte) % 8 != 0; ++byte) {
    if (load(byte) != 0xFF) return false;
  }
  // The bound keeps each word short of lastByte, whose bits past the range may be clear and were
  // already masked out above.
  for (; byte + 8 <= lastByte; byte += 8) {
    if (LoadWord(reinterpret_cast<const uint64_t*>(bits + byte), 0) != kAllWord) return false;
  }
  for (; byte < lastByte; ++byte) {
    if (load(byte) != 0xFF) return false;
  }
  return true;
}

void BitfieldSetRange(Bitfield* bitfield, uint32_t first, uint32_t last) {
  ChangeRange<true>(bitfield, first, last);
}

void BitfieldClearRange(Bitfield* bitfield, uint32_t first, uint32_t last) {
  ChangeRange<false>(bitfield, first, last);
}

uint8_t BitfieldLoadByte(const Bitfield* bitfield, int32_t index) {
  return ByteOf(bitfield, static_cast<uint32_t>(index)).load(std::memory_order_acquire);
}

// Unlike an empty range, a null or zero-length field is not all set. With 12 bits, byte 1 is
// tested against 0x0F, so the unused high bits do not matter.
bool BitfieldAllSet(const Bitfield* bitfield) {
  if (bitfield == nullptr || bitfield->bits == nullptr || bitfield->bitCount <= 0) return false;
  const uint32_t last = static_cast<uint32_t>(bitfield->bitCount - 1);
  for (uint32_t byte = 0; byte <= last >> 3; ++byte) {
    const uint8_t mask = byte == (last >> 3) ? RangeMask(byte << 3, last) : 0xFF;
    if ((BitfieldLoadByte(bitfield, static_cast<int32_t>(byte)) & mask) != mask) return false;
  }
  return true;
}

void ClearBitfield(Bitfield* bitfield) {
  if (bitfield == nullptr || bitfield->bits == nullptr) return;
  for (int32_t i = 0; i < bitfield->byteCount; ++i)
    ByteOf(bitfield, static_cast<uint32_t>(i)).store(0);
}

Bitfield* BitfieldFactoryBase::CreateBitfield(uint64_t bitCount) {
  const uint32_t bits = static_cast<uint32_t>(bitCount);
  // The sum is done in 64 bits so that adding 7 cannot wrap; 9 bits need 2 bytes.
  const uint32_t bytes = static_cast<uint32_t>((static_cast<uint64_t>(bits) + 7) / 8);
  auto* record = static_cast<Bitfield*>(
      QM_ALLOC(sizeof(Bitfield), Quillmar::Memory::kZeroFill, "Storage::Bitfield"));
  if (record == nullptr) return nullptr;
  new (record) Bitfield();
  // A field of zero bits still gets one byte, so its bits pointer is not null while byteCount
  // stays 0.
  record->bits = static_cast<uint8_t*>(
      QM_ALLOC(bytes == 0 ? 1 : bytes, Quillmar::Memory::kZeroFill, "Storage::Bitfield bits"));
  if (record->bits == nullptr) {
    Quillmar::Memory::Free(record);
    return nullptr;
  }
  record->bitCount = static_cast<int32_t>(bits);
  record->byteCount = static_cast<int32_t>(bytes);
  record->owner = record->bits;
  record->release = &FreeBytes;
  return record;
}

void BitfieldFactoryBase::DestroyBitfield(Bitfield* bitfield) {
  if (bitfield == nullptr) return;
  // The storage goes first, because the pointer to it is held in the record freed next.
  if (bitfield->release != nullptr) bitfield->release(bitfield->owner);
  Quillmar::Memory::Free(bitfield);
}

// Keeps the caller's field as it is, so name and size play no part.
Bitfield* LocalBitfieldFactory::Create(const char*, uint64_t, Bitfield* initial) {
  return initial;
}

Bitfield* SharedLocalityFactory::Create(const char* name, uint64_t bitCount, Bitfield* initial) {
  const uint32_t bytes = static_cast<uint32_t>((bitCount + 7) >> 3);
  char absolute[1024];
  if (name == nullptr || !File::MakeAbsolutePath(name, absolute, sizeof absolute, false))
    return nullptr;
  SharedBitfieldSegment* segment = nullptr;
  const int answer = OpenSharedSegment(absolute, bytes, &segment);
  if (answer == kSegmentFailed) return nullptr;
  // Only a fresh segment is seeded from initial; otherwise the bits already there are kept. The
  // copy stops at the shorter of the two arrays, and initial itself is not freed here.
  if (answer == kSegmentFresh && initial != nullptr && initial->bits != nullptr) {
    const uint32_t copy =
        bytes < static_cast<uint32_t>(initial->byteCount) ? bytes : initial->byteCount;
    for (uint32_t i = 0; i < copy; ++i)
      std::atomic_ref<uint8_t>(segment->data[i]).store(initial->bits[i]);
  }
  auto* record = static_cast<Bitfield*>(
      QM_ALLOC(sizeof(Bitfield), Quillmar::Memory::kZeroFill, "Storage::Bitfield shared"));
  if (record == nullptr) {
    // No record exists yet to carry the release function, so the segment must be given back here.
    ReleaseSharedSegment(segment);
    return nullptr;
  }
  new (record) Bitfield();
  record->bits = segment->data;
  record->bitCount = static_cast<int32_t>(bitCount);
  record->byteCount = static_cast<int32_t>(bytes);
  record->owner = segment;
  record->release = &ReleaseSharedSegment;
  return record;
}

void RegisterStorageBitfieldFactories() {
  RegisterBitfieldFactories(&g_defaultFactory, &MakeShared);
}

}  // namespace Quillmar::Storage
