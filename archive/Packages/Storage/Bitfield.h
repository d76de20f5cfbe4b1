// Presence bitfields of partial data files and the process-wide factory that makes them.
//
// A Bitfield is a plain record over bytes that someone else owns: bit i (block i present) is
// bit (i mod 8) of byte i / 8, least significant bit first. The bytes come from the factory
// that made the record and go back to it through the record's release function. With the
// shared factory installed the bytes live in a shared-memory segment that every process with
// the same data file open maps, so a block written by one process is at once present for all.
//
// Bits are changed with atomic byte operations (BitfieldSetBit and friends), never with a plain
// read-modify-write, so that concurrent changes of neighbouring bits, from threads of this
// process or from other processes, never undo each other. A bit is set after its block's data
// is written, with a read-modify-write that releases; the tests load with acquire, so that a
// reader that sees the bit also sees the writes made before it.
//
// The process-wide factory (GetBitfieldFactory, InstallLocalityFactory) is kept by the start-up
// seam of core/System/Using; factories themselves keep no state and may be called from any
// thread.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "core/System/Using/LocalityFactory.h"

namespace Quillmar::Storage {

struct Bitfield {
  uint8_t* bits = nullptr;
  int32_t bitCount = 0;
  int32_t byteCount = 0;  // (bitCount + 7) / 8
  void* owner = nullptr;  // handed to release
  void (*release)(void* owner) = nullptr;
};

// Atomic bit operations on a bitfield's bytes. Block numbers must be below the bit count.
void BitfieldSetBit(Bitfield* bitfield, uint32_t block);
void BitfieldClearBit(Bitfield* bitfield, uint32_t block);
bool BitfieldTestBit(const Bitfield* bitfield, uint32_t block);
// True when the bits first..last (inclusive, last below the bit count) are all set; reads whole
// words where it can. Inline below: the streaming layer asks it for every read it serves.
inline bool BitfieldRangeSet(const Bitfield* bitfield, uint32_t first, uint32_t last);
// The same, a byte at a time up to the first aligned word: for bits on no word boundary or a
// range into the last, partial word.
bool BitfieldRangeSetByBytes(const Bitfield* bitfield, uint32_t first, uint32_t last);
// Sets or clears the bits first..last (inclusive), a whole byte at a time where it can.
void BitfieldSetRange(Bitfield* bitfield, uint32_t first, uint32_t last);
void BitfieldClearRange(Bitfield* bitfield, uint32_t first, uint32_t last);
// An atomic read of one byte of the bits.
uint8_t BitfieldLoadByte(const Bitfield* bitfield, int32_t index);
// True when bits 0..bitCount-1 are all set (false for no bits).
bool BitfieldAllSet(const Bitfield* bitfield);
// Sets every byte to 0: every block missing.
void ClearBitfield(Bitfield* bitfield);

// Both factories of this module make and free private bitfields the same way: zero-filled
// bytes from the core allocator, released with the core free function.
class BitfieldFactoryBase : public IBitfieldFactory {
 public:
  // Only the low 32 bits of the count are used; null when memory runs out.
  Bitfield* CreateBitfield(uint64_t bitCount) override;
  // Gives the bytes back through the release function and frees the record; null does nothing.
  void DestroyBitfield(Bitfield* bitfield) override;
};

// The default factory: every open file keeps its own private bits; Create answers `initial`.
class LocalBitfieldFactory final : public BitfieldFactoryBase {
 public:
  Bitfield* Create(const char* name, uint64_t bitCount, Bitfield* initial) override;
};

// The factory that puts the bits of each data file into a shared-memory segment named after
// the file's absolute path and byte count (SharedBitfieldSegment.h). A fresh segment takes the
// initial bits; a segment other processes already use keeps theirs. Null when no segment can
// be had (the caller keeps its private bits).
class SharedLocalityFactory final : public BitfieldFactoryBase {
 public:
  Bitfield* Create(const char* name, uint64_t bitCount, Bitfield* initial) override;
};

// Hands the static LocalBitfieldFactory and the maker of SharedLocalityFactory objects to the
// start-up seam (core/System/Using/LocalityFactory.h). Runs while static data is set up; tests
// that reset the seam call it again.
void RegisterStorageBitfieldFactories();

namespace bitfield_words {

inline constexpr uint64_t kAllWord = ~uint64_t{0};

// Word `index` of little-endian words, read atomically like the bytes, so that bits set by
// others meanwhile are seen whole.
inline uint64_t LoadWord(const uint64_t* words, uint32_t index) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(words[index]))
      .load(std::memory_order_acquire);
}

inline uint64_t AndOfFour(const uint64_t* words, uint32_t at) {
  return (LoadWord(words, at) & LoadWord(words, at + 1)) &
         (LoadWord(words, at + 2) & LoadWord(words, at + 3));
}

// The word test of BitfieldRangeSet: bits first..last (first <= last) of little-endian words
// that hold them all, read atomically.
inline bool WordsRangeSet(const uint64_t* words, uint32_t first, uint32_t last) {
  const uint32_t lastWord = last >> 6;
  uint32_t at = first >> 6;
  const uint64_t head = kAllWord << (first & 63);
  const uint64_t tail = kAllWord >> (63 - (last & 63));
  if (at == lastWord) return (LoadWord(words, at) & head & tail) == (head & tail);
  if (((LoadWord(words, at) | ~head) & (LoadWord(words, lastWord) | ~tail)) != kAllWord)
    return false;
  // The whole words between, four to a branch. The four are joined as a tree and each group
  // has its own branch, so that no chain of ANDs runs through the range: the groups' loads
  // run side by side while the branches are predicted. A short last group is taken as the
  // four words that end the range, some of them seen twice.
  ++at;
  if (lastWord - at >= 4) {
    for (; at + 4 <= lastWord; at += 4) {
      if (AndOfFour(words, at) != kAllWord) return false;
    }
    return at == lastWord || AndOfFour(words, lastWord - 4) == kAllWord;
  }
  if (lastWord - at >= 2) {
    return ((LoadWord(words, at) & LoadWord(words, at + 1)) &
            (LoadWord(words, lastWord - 2) & LoadWord(words, lastWord - 1))) == kAllWord;
  }
  return at == lastWord || LoadWord(words, at) == kAllWord;
}

// The bitfield's bytes as the words WordsRangeSet reads, and how many whole words they hold;
// null where the bytes are not aligned to words or the machine is not little-endian.
inline const uint64_t* WordsOf(const Bitfield* bitfield, uint32_t* wordCount) {
  *wordCount = 0;
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  const uint8_t* const bits = bitfield->bits;
  if (reinterpret_cast<uintptr_t>(bits) % alignof(uint64_t) != 0) return nullptr;
  *wordCount = static_cast<uint32_t>(bitfield->byteCount) / 8;
  return reinterpret_cast<const uint64_t*>(bits);
}

}  // namespace bitfield_words

inline bool BitfieldRangeSet(const Bitfield* bitfield, uint32_t first, uint32_t last) {
  if (first > last) return true;
  // Bit i is bit i mod 64 of the i / 64th little-endian word: on aligned bytes whose range ends
  // inside their whole words, the test is one masked word at each end and whole words between.
  uint32_t wordCount;
  if (const uint64_t* words = bitfield_words::WordsOf(bitfield, &wordCount);
      words != nullptr && (last >> 6) < wordCount) {
    return bitfield_words::WordsRangeSet(words, first, last);
  }
  return BitfieldRangeSetByBytes(bitfield, first, last);
}

}  // namespace Quillmar::Storage
