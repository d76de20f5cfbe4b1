/*
 * Parses two bit-packed lookup tables from a byte buffer and answers queries on them. Each parser
 * reads a little-endian header, checks it against the bytes given, and copies the packed arrays
 * into the table, so later queries do not need the source buffer. The queries turn a row number
 * into a bit offset and rely on ReadBitField to refuse anything outside the array. A parser that
 * fails may leave its output partly filled, so use it only after true.
 */
#include "archive/Packages/Kavex/internal/ExtendedTables.h"

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"

namespace Quillmar::Kavex {

// Bits count from the lowest bit of each byte, and the first bit read becomes bit 0 of the result.
// Offset 12 with width 8 takes the high half of byte 1 as the low four bits and the low half of
// byte 2 as the high four. Width 0 succeeds and gives 0.
bool ReadBitField(const uint8_t* bits, uint64_t bitCount, uint64_t offset, uint32_t width,
                  uint64_t* out) {
  // Comparing against the room left, rather than adding offset and width, keeps a huge offset from
  // wrapping past the check.
  if (width > 64 || offset > bitCount || width > bitCount - offset) return false;
  uint64_t value = 0;
  for (uint32_t j = 0; j < width; ++j) {
    const uint64_t n = offset + j;
    value |= static_cast<uint64_t>((bits[n / 8] >> (n % 8)) & 1) << j;
  }
  *out = value;
  return true;
}

bool WriteBitField(std::vector<uint8_t>& bits, uint64_t offset, uint32_t width, uint64_t value) {
  if (width > 64 || offset > uint64_t{bits.size()} * 8 ||
      width > uint64_t{bits.size()} * 8 - offset)
    return false;
  // A value too wide for its field is refused, not truncated. Width 64 skips the test because
  // shifting a 64-bit value by 64 is undefined.
  if (width < 64 && (value >> width) != 0) return false;
  for (uint32_t j = 0; j < width; ++j) {
    const uint64_t n = offset + j;
    const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
    if (((value >> j) & 1) != 0) {
      bits[n / 8] |= mask;
    } else {
      bits[n / 8] &= static_cast<uint8_t>(~mask);
    }
  }
  return true;
}

namespace {

// Takes `length` bytes at *cursor into `out` when they lie within size.
bool Take(const uint8_t* data, size_t size, size_t* cursor, uint64_t length,
          std::vector<uint8_t>* out) {
  if (length > size - *cursor) return false;
  out->assign(data + *cursor, data + *cursor + length);
  *cursor += static_cast<size_t>(length);
  return true;
}

}  // namespace

bool ParseHetTable(const uint8_t* data, size_t size, HetTable* out) {
  *out = HetTable{};
  if (data == nullptr || size < Format::kHetHeaderSize) return false;
  HetTable& t = *out;
  t.tableSize = Le32(data + 0);
  t.entryCount = Le32(data + 4);
  // The slot count is four thirds of the entry count, rounded down: 75 entries give 100 slots, 10
  // give 13.
  t.slotCount = static_cast<uint32_t>(uint64_t{t.entryCount} * 100 / 75);
  t.hashBits = Le32(data + 12);
  t.indexSizeTotal = Le32(data + 16);
  t.indexSizeExtra = Le32(data + 20);
  t.indexSize = Le32(data + 24);
  t.indexTableSize = Le32(data + 28);
  if (t.tableSize > size || t.hashBits == 0 || t.hashBits > 64 || t.indexSize > 64) return false;
  size_t cursor = Format::kHetHeaderSize;
  return Take(data, size, &cursor, t.slotCount, &t.slotBytes) &&
         Take(data, size, &cursor, t.indexTableSize, &t.indexTable);
}

// Rows are indexSizeTotal bits apart but only the first indexSize bits are returned: with 10 and
// 8, slot 3 reads bits 30 to 37.
bool HetTable::BlockIndexOf(uint32_t slot, uint64_t* out) const {
  if (slot >= slotCount) return false;
  return ReadBitField(indexTable.data(), uint64_t{indexTableSize} * 8,
                      uint64_t{slot} * indexSizeTotal, indexSize, out);
}

bool ParseBetTable(const uint8_t* data, size_t size, BetTable* out) {
  *out = BetTable{};
  if (data == nullptr || size < Format::kBetHeaderSize) return false;
  BetTable& t = *out;
  // The order must match the header: 18 consecutive 32-bit fields fill bytes 0 to 71, which puts
  // the flag count at 72.
  uint32_t* fields[] = {&t.tableSize,     &t.entryCount,   &t.openFlags,     &t.entryBits,
                        &t.positionBit,   &t.fileSizeBit,  &t.storedSizeBit, &t.flagIndexBit,
                        &t.unusedBit,     &t.positionBits, &t.fileSizeBits,  &t.storedSizeBits,
                        &t.flagIndexBits, &t.unusedBits,   &t.hashTotalBits, &t.hashExtraBits,
                        &t.hashBits,      &t.hashArraySize};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = Le32(data + 4 * i);
  const uint32_t flagCount = Le32(data + 72);
  if (t.tableSize > size) return false;
  size_t cursor = Format::kBetHeaderSize;
  // Checked before the resize, so a count larger than the data can hold never causes an
  // allocation.
  if (uint64_t{flagCount} * 4 > size - cursor) return false;
  t.flags.resize(flagCount);
  for (uint32_t i = 0; i < flagCount; ++i) t.flags[i] = Le32(data + cursor + 4 * i);
  cursor += size_t{flagCount} * 4;
  // Rounded up to whole bytes: 3 entries of 13 bits are 39 bits, so 5 bytes.
  const uint64_t tableBytes = (uint64_t{t.entryCount} * t.entryBits + 7) / 8;
  return Take(data, size, &cursor, tableBytes, &t.fileTable) &&
         Take(data, size, &cursor, t.hashArraySize, &t.hashArray);
}

bool BetTable::EntryOf(uint32_t index, Entry* out) const {
  if (index >= entryCount || flags.empty()) return false;
  const uint64_t bitCount = uint64_t{fileTable.size()} * 8;
  const uint64_t start = uint64_t{index} * entryBits;
  uint64_t flagIndex = 0;
  if (!ReadBitField(fileTable.data(), bitCount, start + positionBit, positionBits,
                    &out->dataPosition) ||
      !ReadBitField(fileTable.data(), bitCount, start + fileSizeBit, fileSizeBits,
                    &out->fileSize) ||
      !ReadBitField(fileTable.data(), bitCount, start + storedSizeBit, storedSizeBits,
                    &out->storedSize)) {
    return false;
  }
  // With a single flag word the index stays 0 and the entry's flag index field is not read.
  if (flags.size() > 1 &&
      !ReadBitField(fileTable.data(), bitCount, start + flagIndexBit, flagIndexBits, &flagIndex)) {
    return false;
  }
  if (flagIndex >= flags.size()) return false;
  out->flags = flags[static_cast<size_t>(flagIndex)];
  return true;
}

bool BetTable::SecondHashOf(uint32_t index, uint64_t* out) const {
  if (index >= entryCount) return false;
  return ReadBitField(hashArray.data(), uint64_t{hashArray.size()} * 8,
                      uint64_t{index} * hashTotalBits, hashBits, out);
}

}  // namespace Quillmar::Kavex
