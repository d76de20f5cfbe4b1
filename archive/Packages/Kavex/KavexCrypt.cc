/*
 * Hashes file names for table lookups, derives cipher keys from them, and enciphers or deciphers
 * buffers in place. The slot, name and file key hashes go through NameHash and differ in the kind
 * they pass. The HET functions form a chain: HetNameHash gives 64 bits, HetMaskedHash cuts them to
 * a given width, and HetSlotByte and HetSecondHash split that result. The two ciphers share one
 * key schedule and keep no state between calls.
 */
#include "archive/Packages/Kavex/internal/KavexCrypt.h"

#include <bit>
#include <cstring>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "core/System/Hash/Jenkins.h"

namespace Quillmar::Kavex {

namespace F = Format;

uint32_t NameHash(const char* name, uint32_t kind) {
  if (name == nullptr) name = "";
  return F::NameHashOf(name, std::strlen(name), kind & 3);
}

NameHashes HashName(const char* name) {
  NameHashes out;
  out.homeSlot = NameHash(name, F::kHashHomeSlot);
  out.nameA = NameHash(name, F::kHashNameA);
  out.nameB = NameHash(name, F::kHashNameB);
  return out;
}

// Only the part after the last slash or backslash counts. With the adjusted flag, the low 32 bits
// of the position and the size enter too: key 0x10, position 0x20 and size 5 give (0x10 + 0x20) ^
// 5 = 0x35.
uint32_t FileKey(const char* name, uint32_t blockFlags, uint64_t dataPosition, uint32_t fileSize) {
  if (name == nullptr) name = "";
  const char* leaf = name;
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') leaf = p + 1;
  }
  uint32_t key = NameHash(leaf, F::kHashFileKey);
  if ((blockFlags & F::kBlockKeyAdjusted) != 0) {
    key = (key + static_cast<uint32_t>(dataPosition)) ^ fileSize;
  }
  return key;
}

uint64_t HetNameHash(const char* name) {
  if (name == nullptr) name = "";
  char normal[F::kHetNameMaxLength];
  size_t length = 0;
  // A name longer than the buffer is hashed by its leading part alone.
  for (; length < sizeof normal && name[length] != 0; ++length) {
    char c = name[length];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
    normal[length] = c;
  }
  uint32_t primary = F::kHetHashPrimarySeed;
  uint32_t secondary = F::kHetHashSecondarySeed;
  Quillmar::Util::HashLittle2(normal, length, &primary, &secondary);
  return static_cast<uint64_t>(primary) + (static_cast<uint64_t>(secondary) << 32);
}

namespace {
uint64_t HetMask(uint32_t bits) {
  // Shifting a 64-bit value by 64 is undefined, hence the separate case.
  return bits >= 64 ? ~0ull : ((1ull << bits) - 1);
}
}  // namespace

uint64_t HetMaskedHash(uint64_t hash, uint32_t bits) {
  if (bits == 0) return 0;
  const uint32_t b = bits > 64 ? 64 : bits;
  // The forced top bit keeps the result from being 0. With 16 bits, 0x1234 becomes 0x9234, which
  // HetSlotByte and HetSecondHash split into 0x92 and 0x34.
  return (hash & HetMask(b)) | (1ull << (b - 1));
}

uint8_t HetSlotByte(uint64_t maskedHash, uint32_t bits) {
  const uint32_t b = bits > 64 ? 64 : bits;
  return b < 8 ? static_cast<uint8_t>(maskedHash & 0xFF)
               : static_cast<uint8_t>((maskedHash >> (b - 8)) & 0xFF);
}

uint64_t HetSecondHash(uint64_t maskedHash, uint32_t bits) {
  const uint32_t b = bits > 64 ? 64 : bits;
  return maskedHash & (HetMask(b) >> 8);
}

namespace {
// One step of the key schedule after a word whose plain value is `plain`.
inline void Advance(uint32_t& key, uint32_t& running, uint32_t plain) {
  key = std::rotl(key, static_cast<int>(F::kCipherKeyRotation)) + F::kCipherKeyAdd;
  running = plain + running * F::kCipherRunningMultiplier + F::kCipherRunningAdd;
}
}  // namespace

// Works on whole 4-byte words: of 10 bytes, the last two stay as they are.
void DecipherBytes(void* bytes, size_t length, uint32_t key) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  uint32_t running = F::kCipherRunningSeed;
  for (size_t i = 0; i + 4 <= length; i += 4) {
    running += F::kCryptTable[F::kCipherSlice * 256 + (key & 0xFF)];
    const uint32_t plain = Le32(p + i) ^ (key + running);
    PutLe32(p + i, plain);
    Advance(key, running, plain);
  }
}

void EncipherBytes(void* bytes, size_t length, uint32_t key) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  uint32_t running = F::kCipherRunningSeed;
  for (size_t i = 0; i + 4 <= length; i += 4) {
    running += F::kCryptTable[F::kCipherSlice * 256 + (key & 0xFF)];
    // Must be read before the word is overwritten, because the schedule advances on the plain
    // value in both directions.
    const uint32_t plain = Le32(p + i);
    PutLe32(p + i, plain ^ (key + running));
    Advance(key, running, plain);
  }
}

}  // namespace Quillmar::Kavex
