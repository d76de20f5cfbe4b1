// The extended tables of version-3 archives, decoded from their data (the bytes after the 12-byte
// table header, deciphered and expanded): the hashed-name table (HET) and the bit-packed block
// table (BET), and the bit-field reads both need.
//
// Plain values; the parsers treat the data as hostile and refuse any declared size or field that
// does not fit. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillmar::Kavex {

struct BlockRecord;
struct BetTable;

// Reads the field of `width` bits (0 to 64) at bit `offset` of an array of `bitCount` bits,
// least significant bit first. False when the field reaches beyond the array.
bool ReadBitField(const uint8_t* bits, uint64_t bitCount, uint64_t offset, uint32_t width,
                  uint64_t* out);
// Writes `value` as the field of `width` bits (0 to 64) at bit `offset`, least significant bit
// first. False when the field reaches beyond the array or the value does not fit the width.
bool WriteBitField(std::vector<uint8_t>& bits, uint64_t offset, uint32_t width, uint64_t value);

struct HetTable {
  uint32_t tableSize = 0;
  uint32_t entryCount = 0;
  uint32_t slotCount = 0;  // entryCount * 100 / 75
  uint32_t hashBits = 0;
  uint32_t indexSizeTotal = 0;
  uint32_t indexSizeExtra = 0;
  uint32_t indexSize = 0;
  uint32_t indexTableSize = 0;
  std::vector<uint8_t> slotBytes;   // one per slot, 0 = empty
  std::vector<uint8_t> indexTable;  // indexTableSize bytes

  // The block index of slot s; false when the field cannot be read.
  bool BlockIndexOf(uint32_t slot, uint64_t* out) const;

  // Name lookup (NameLookup.cc): the 64-bit HET hash of a name, and the block index of a name or
  // hash (0xFFFFFFFF when not found; the BET's second name hash confirms a slot).
  static uint64_t HashName(const char* name);
  uint32_t FindName(const char* name, const BetTable& bet) const;
  uint32_t Find(uint64_t hash, const BetTable& bet) const;
};

struct BetTable {
  uint32_t tableSize = 0;
  uint32_t entryCount = 0;
  uint32_t openFlags = 0;
  uint32_t entryBits = 0;
  uint32_t positionBit = 0, fileSizeBit = 0, storedSizeBit = 0, flagIndexBit = 0, unusedBit = 0;
  uint32_t positionBits = 0, fileSizeBits = 0, storedSizeBits = 0, flagIndexBits = 0,
           unusedBits = 0;
  uint32_t hashTotalBits = 0, hashExtraBits = 0, hashBits = 0, hashArraySize = 0;
  std::vector<uint32_t> flags;
  std::vector<uint8_t> fileTable;  // (entryCount * entryBits + 7) / 8 bytes
  std::vector<uint8_t> hashArray;  // hashArraySize bytes

  struct Entry {
    uint64_t dataPosition = 0;
    uint64_t fileSize = 0;
    uint64_t storedSize = 0;
    uint32_t flags = 0;
  };
  // Entry i; false when a field cannot be read or its flag index is out of range.
  bool EntryOf(uint32_t index, Entry* out) const;
  bool SecondHashOf(uint32_t index, uint64_t* out) const;

  // Optional per-entry columns, made with the table by the archive's open flags (TableLoader.cc):
  // `columns` holds the open-flag bits of those present (0x80 CRC32, 0x40 MD5, 0x100 file time,
  // 0x1000 patch bits, 0x200 signature markers).
  uint32_t columns = 0;
  std::vector<uint32_t> crcColumn;
  std::vector<uint8_t> md5Column;  // 16 bytes per entry
  std::vector<uint64_t> timeColumn;
  std::vector<uint8_t> patchColumn;   // one byte per entry
  std::vector<uint8_t> markerColumn;  // one byte per entry
  // Entry i as a block record (signature marker from its column); false when unreadable.
  bool GetEntry(uint32_t index, BlockRecord* out) const;
  // Stores position, sizes and the index of the flags among `flags`; false when they are not
  // among them or a field does not fit its width.
  bool SetEntry(uint32_t index, const BlockRecord& record);
};

// Decode table data of `size` bytes; false when the data is too short for what it declares.
bool ParseHetTable(const uint8_t* data, size_t size, HetTable* out);
bool ParseBetTable(const uint8_t* data, size_t size, BetTable* out);

}  // namespace Quillmar::Kavex
