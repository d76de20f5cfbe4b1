// The format's name hashes, file keys and table cipher (the constants are in KavexFormat.h).
//
// Pure functions over caller-owned bytes; no state, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Kavex {

// The name hash of the given kind (Format::HashKind 0 to 3) over a zero-terminated name; names
// that differ only in letter case or in '/' against '\' hash alike. Null hashes as "".
uint32_t NameHash(const char* name, uint32_t kind);

// The three hashes a hash-table lookup needs.
struct NameHashes {
  uint32_t homeSlot = 0;  // kind 0, before masking with hash count - 1
  uint32_t nameA = 0;     // kind 1
  uint32_t nameB = 0;     // kind 2
};
NameHashes HashName(const char* name);

// The file key of a name: kind 3 over the text after its last '/' or '\'. With key adjustment
// (block flag 0x20000) it is (key + dataPosition) ^ fileSize, the position relative to the base.
uint32_t FileKey(const char* name, uint32_t blockFlags, uint64_t dataPosition, uint32_t fileSize);

// The 64-bit HET hash of a name (at most 259 bytes are hashed): 'A'..'Z' lowered, '/' to '\',
// lookup3 hashlittle2 seeded 2 and 1, primary + (secondary << 32).
uint64_t HetNameHash(const char* name);
// The masked HET hash for a table of `bits` bits (1 to 64): (hash & mask) | top bit.
uint64_t HetMaskedHash(uint64_t hash, uint32_t bits);
// The slot byte (never 0) and the second name hash kept in the BET table.
uint8_t HetSlotByte(uint64_t maskedHash, uint32_t bits);
uint64_t HetSecondHash(uint64_t maskedHash, uint32_t bits);

// The table cipher over whole 32-bit little-endian words; 1 to 3 trailing bytes stay as they
// are. The bytes need no alignment.
void DecipherBytes(void* bytes, size_t length, uint32_t key);
void EncipherBytes(void* bytes, size_t length, uint32_t key);

}  // namespace Quillmar::Kavex
