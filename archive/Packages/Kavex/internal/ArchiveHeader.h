// The archive header and the user-data block in memory, their decoding from stored bytes, and the
// rules that decide whether a header candidate is accepted.
//
// Plain values and pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Kavex {

// The in-memory copy of a stored header, always with every field of the 208-byte version-3
// layout: for versions 0 and 1 (and 2, read as 1) the later fields are derived when the header
// is checked (CheckHeaderShape), so later code uses them uniformly.
struct ArchiveHeader {
  uint32_t magic = 0;
  uint32_t headerSize = 0;
  uint32_t archiveSize32 = 0;
  uint16_t formatVersion = 0;
  uint16_t sectorShift = 0;
  uint32_t hashTableOffsetLow = 0;
  uint32_t blockTableOffsetLow = 0;
  uint32_t hashCount = 0;
  uint32_t blockCount = 0;
  uint64_t hiBlockTableOffset = 0;
  uint16_t hashTableOffsetHigh = 0;
  uint16_t blockTableOffsetHigh = 0;
  uint64_t archiveSize64 = 0;
  uint64_t betTableOffset = 0;
  uint64_t hetTableOffset = 0;
  uint64_t hashTableSize = 0;
  uint64_t blockTableSize = 0;
  uint64_t hiBlockTableSize = 0;
  uint64_t hetTableSize = 0;
  uint64_t betTableSize = 0;
  uint32_t rawChunkSize = 0;
  uint8_t blockTableMd5[16] = {};
  uint8_t hashTableMd5[16] = {};
  uint8_t hiBlockTableMd5[16] = {};
  uint8_t betTableMd5[16] = {};
  uint8_t hetTableMd5[16] = {};
  uint8_t headerMd5[16] = {};

  // Offsets relative to the archive base, joined from their low and high parts.
  uint64_t HashTableOffset() const {
    return (static_cast<uint64_t>(hashTableOffsetHigh) << 32) | hashTableOffsetLow;
  }
  uint64_t BlockTableOffset() const {
    return (static_cast<uint64_t>(blockTableOffsetHigh) << 32) | blockTableOffsetLow;
  }
  uint32_t SectorSize() const { return 512u << sectorShift; }
};

// The 12-byte block in front of an archive that carries user data.
struct UserDataHeader {
  uint32_t magic = 0;
  uint32_t userDataSize = 0;
  uint32_t headerOffset = 0;  // from the start of this block to the archive header
};

// Reads the fields of a stored header from 208 bytes (bytes a shorter stored header does not
// have are read too; CheckHeaderShape replaces them).
void DecodeArchiveHeader(const uint8_t bytes[208], ArchiveHeader* out);
void DecodeUserDataHeader(const uint8_t bytes[12], UserDataHeader* out);

// Where user data goes: d bytes of user data are stored with room for one 16-byte MD5 per raw
// chunk of the area in front of the archive header (when the archive has raw chunks and that
// area is larger than one chunk); the stored size counts that room, the MD5 table lies right
// behind the d bytes.
struct UserDataLayout {
  uint64_t storedSize = 0;      // the block's user data size field
  uint64_t headerPosition = 0;  // of the archive header, from the start of the block
};
UserDataLayout UserDataLayoutFor(uint64_t dataSize, uint32_t rawChunkSize);
// The inverse: the bytes of user data that a stored size covers. False when no data size is
// stored that way.
bool UserDataCoveredSize(uint64_t storedSize, uint32_t rawChunkSize, uint64_t* dataSize);

// Why a candidate was refused; kAccepted when it was not.
enum class HeaderVerdict {
  kAccepted,
  kBadMagic,
  kBadVersionOrSize,
  kBadSectorShift,
  kHashTableOffset,     // rule 1: hash table offset > 0 and within the file
  kBlockTableStart,     // rule 2: block table inside or right behind the hash table
  kBlockTableOffset,    // rule 3
  kHiBlockBeforeBlock,  // rule 4
  kHiBlockAfterBlocks,  // rule 5
  kHiBlockOutside,      // rule 6
  kArchiveSize,         // rule 7
};

// Checks magic, format version against header size and the sector shift; on acceptance a
// version-2 header becomes version 1 and the values of versions 0 and 1 are derived.
HeaderVerdict CheckHeaderShape(ArchiveHeader* header);
// The consistency rules against the size of the whole file (offsets compared as 64 bits).
HeaderVerdict CheckHeaderConsistency(const ArchiveHeader& header, uint64_t fileSize);
// Both, in that order.
HeaderVerdict CheckHeader(ArchiveHeader* header, uint64_t fileSize);

// The stored header size of a format version: 32 (0), 44 (1), 68 (2), 208 (3 and later).
uint32_t HeaderSizeOf(uint16_t formatVersion);

// True when the stored version-3 header's MD5 (bytes 192..207) matches bytes 0..191, or when the
// header carries no such MD5 (version below 3 or fewer than 208 bytes).
bool HeaderMd5Matches(const uint8_t bytes[208]);

}  // namespace Quillmar::Kavex
