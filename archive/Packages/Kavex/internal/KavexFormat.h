// The constants of the Kavex archive format that the reader and the writer share: magics, header
// sizes, and the fixed values of the name hash and the table cipher (the crypt table, its seed,
// the hash seeds, the cipher's key schedule and the two table keys). The block flags and the
// special files' names, which code outside the library needs too, are in the public
// BlockRecord.h, included here.
//
// Stored archives depend on every value in this file: they were fixed once and must never change.
// The crypt table is not written out as literals; it is generated at compile time by the fixed
// generator below, and tests pin a few of its words, the table keys and some name hashes, so an
// accidental change fails the build's tests. KavexFormat.md beside the public headers describes
// the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "archive/Packages/Kavex/BlockRecord.h"

namespace Quillmar::Kavex::Format {

// ---- Magics (little-endian words of the bytes 'K' 'V' 'X' 0x1A and so on) ----
inline constexpr uint32_t kArchiveMagic = 0x1A58564B;   // "KVX\x1A"
inline constexpr uint32_t kUserDataMagic = 0x1B58564B;  // "KVX\x1B"
inline constexpr uint32_t kHetMagic = 0x1A544548;       // "HET\x1A"
inline constexpr uint32_t kBetMagic = 0x1A544542;       // "BET\x1A"

// ---- Placement ----
inline constexpr uint32_t kHeaderAlignment = 512;  // headers are probed at multiples of this
inline constexpr uint32_t kUserDataHeaderSize = 12;
inline constexpr uint32_t kSearchWindowSize = 4096;
inline constexpr uint32_t kMinimumHeaderBytes = 44;  // fewer bytes left: the search ends

// ---- Header sizes by format version ----
inline constexpr uint32_t kHeaderSizeV0 = 32;
inline constexpr uint32_t kHeaderSizeV1 = 44;
inline constexpr uint32_t kHeaderSizeV2 = 68;
inline constexpr uint32_t kHeaderSizeV3 = 208;
inline constexpr uint32_t kHeaderHashedBytes = 192;  // the v3 header MD5 covers bytes [0, 192)
// A sector is 512 << shift bytes; larger shifts do not give a 32-bit sector size.
inline constexpr uint32_t kMaxSectorShift = 22;

// ---- Table records ----
inline constexpr uint32_t kHashEntrySize = 16;
inline constexpr uint32_t kBlockEntrySize = 16;
inline constexpr uint32_t kHiBlockEntrySize = 2;
inline constexpr uint32_t kExtendedTableHeaderSize = 12;
inline constexpr uint32_t kHetHeaderSize = 32;
inline constexpr uint32_t kBetHeaderSize = 76;
inline constexpr uint32_t kHashSlotEmpty = 0xFFFFFFFF;
inline constexpr uint32_t kHashSlotDeleted = 0xFFFFFFFE;  // in memory only, never stored
inline constexpr uint32_t kHetNameMaxLength = 259;

// ---- Block flags: BlockRecord.h ----

// ---- Attribute flags of "(attributes)" ----
enum AttributeFlag : uint32_t {
  kAttributeCrc32 = 1,
  kAttributeFileTime = 2,
  kAttributeMd5 = 4,
  kAttributePatchBits = 8,
};
inline constexpr uint32_t kAttributesVersion = 100;

// ---- Special files: BlockRecord.h ----

// ---- Write-cache backup side file ----
inline constexpr const char* kWriteCacheBackupSuffix = ".writeCacheBackup";
inline constexpr uint32_t kBackupRecordSize = 24;

// ---- Name hash and table cipher ----
// Slices of the crypt table (256 words each).
enum HashKind : uint32_t {
  kHashHomeSlot = 0,
  kHashNameA = 1,
  kHashNameB = 2,
  kHashFileKey = 3,
  kCipherSlice = 4,
};
inline constexpr size_t kCryptTableSize = 1280;

// Generator of the crypt table: a 64-bit linear congruential sequence from this seed, each word
// taken from the state's high half folded with its middle bits.
inline constexpr uint64_t kCryptTableSeed = 0x4B61766578303031ull;  // "Kavex001"
inline constexpr uint64_t kCryptTableMultiplier = 0x5851F42D4C957F2Dull;
inline constexpr uint64_t kCryptTableIncrement = 0x14057B7EF767814Full;

// Name hash: first = (first + second) ^ crypt[kind][byte];
//            second = byte + first + second * kHashSecondMultiplier + kHashSecondAdd.
inline constexpr uint32_t kHashSeedFirst = 0x4B415645;   // "KAVE"
inline constexpr uint32_t kHashSeedSecond = 0x58313031;  // "X101"
inline constexpr uint32_t kHashSecondMultiplier = 33;
inline constexpr uint32_t kHashSecondAdd = 3;

// Table cipher, per 32-bit word:
//   running += crypt[kCipherSlice][key & 0xFF];  plain = stored ^ (key + running);
//   key = rotl(key, kCipherKeyRotation) + kCipherKeyAdd;
//   running = plain + running * kCipherRunningMultiplier + kCipherRunningAdd.
inline constexpr uint32_t kCipherRunningSeed = 0x9E3779B9;
inline constexpr uint32_t kCipherKeyRotation = 13;
inline constexpr uint32_t kCipherKeyAdd = 0x2545F491;
inline constexpr uint32_t kCipherRunningMultiplier = 33;
inline constexpr uint32_t kCipherRunningAdd = 3;

// Stream-cipher layer of the I/O stacks (Salsa20, 20 rounds): the fixed 8-byte initialisation
// vector, and the key. Salsa20 takes 16- or 32-byte keys: a key text of exactly 16 or 32 bytes is
// the key itself; a key text of any other length (1 or more bytes) is replaced by its 16-byte MD5.
inline constexpr uint8_t kStreamCipherIv[8] = {'K', 'v', 'x', 'S', 't', 'r', 'm', '1'};
inline constexpr uint32_t kStreamCipherDerivedKeySize = 16;  // MD5 of the key text

// HET name hash: lookup3 hashlittle2 with these starting values.
inline constexpr uint32_t kHetHashPrimarySeed = 2;
inline constexpr uint32_t kHetHashSecondarySeed = 1;

constexpr std::array<uint32_t, kCryptTableSize> MakeCryptTable() {
  std::array<uint32_t, kCryptTableSize> table{};
  uint64_t state = kCryptTableSeed;
  for (size_t i = 0; i < kCryptTableSize; ++i) {
    state = state * kCryptTableMultiplier + kCryptTableIncrement;
    table[i] = static_cast<uint32_t>(state >> 32) ^ static_cast<uint32_t>(state >> 13);
  }
  return table;
}
inline constexpr std::array<uint32_t, kCryptTableSize> kCryptTable = MakeCryptTable();

// 'a'..'z' to upper case and '/' to '\'; every other byte unchanged.
constexpr uint8_t NormaliseNameByte(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if (c == '/') return '\\';
  return c;
}

constexpr uint32_t NameHashOf(const char* name, size_t length, uint32_t kind) {
  uint32_t first = kHashSeedFirst;
  uint32_t second = kHashSeedSecond;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t c = NormaliseNameByte(static_cast<uint8_t>(name[i]));
    first = (first + second) ^ kCryptTable[kind * 256 + c];
    second = c + first + second * kHashSecondMultiplier + kHashSecondAdd;
  }
  return first;
}

constexpr size_t ConstLength(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The two fixed table keys: the file-key hash of these names.
inline constexpr uint32_t kHashTableKey = NameHashOf("(hash table)", 12, kHashFileKey);
inline constexpr uint32_t kBlockTableKey = NameHashOf("(block table)", 13, kHashFileKey);
inline constexpr uint32_t kHetTableKey = kHashTableKey;
inline constexpr uint32_t kBetTableKey = kBlockTableKey;

}  // namespace Quillmar::Kavex::Format
