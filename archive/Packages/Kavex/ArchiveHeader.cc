/*
 * Decodes the fixed 208-byte archive header and the 12-byte user data block, and decides whether a
 * header can be used. A decoded header goes through CheckHeader, which first normalises the
 * version and fills in derived fields, then compares the table offsets with each other and with
 * the file size. HeaderMd5Matches works on the raw bytes instead, because the shape check may
 * rewrite decoded fields. The two user data size functions are inverses: one maps a data size to
 * its layout, the other recovers the data size from the stored size.
 */
#include "archive/Packages/Kavex/internal/ArchiveHeader.h"

#include <algorithm>
#include <cstring>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace F = Format;

// Fields are read by byte offset because several are unaligned, such as the 64-bit value at 44.
// Nothing is validated here, and all 208 bytes are read whatever the version says, so the buffer
// must be full length.
void DecodeArchiveHeader(const uint8_t b[208], ArchiveHeader* h) {
  *h = ArchiveHeader{};
  h->magic = Le32(b + 0);
  h->headerSize = Le32(b + 4);
  h->archiveSize32 = Le32(b + 8);
  h->formatVersion = Le16(b + 12);
  h->sectorShift = Le16(b + 14);
  h->hashTableOffsetLow = Le32(b + 16);
  h->blockTableOffsetLow = Le32(b + 20);
  h->hashCount = Le32(b + 24);
  h->blockCount = Le32(b + 28);
  h->hiBlockTableOffset = Le64(b + 32);
  h->hashTableOffsetHigh = Le16(b + 40);
  h->blockTableOffsetHigh = Le16(b + 42);
  h->archiveSize64 = Le64(b + 44);
  h->betTableOffset = Le64(b + 52);
  h->hetTableOffset = Le64(b + 60);
  h->hashTableSize = Le64(b + 68);
  h->blockTableSize = Le64(b + 76);
  h->hiBlockTableSize = Le64(b + 84);
  h->hetTableSize = Le64(b + 92);
  h->betTableSize = Le64(b + 100);
  h->rawChunkSize = Le32(b + 108);
  std::memcpy(h->blockTableMd5, b + 112, 16);
  std::memcpy(h->hashTableMd5, b + 128, 16);
  std::memcpy(h->hiBlockTableMd5, b + 144, 16);
  std::memcpy(h->betTableMd5, b + 160, 16);
  std::memcpy(h->hetTableMd5, b + 176, 16);
  std::memcpy(h->headerMd5, b + 192, 16);
}

void DecodeUserDataHeader(const uint8_t b[12], UserDataHeader* out) {
  out->magic = Le32(b + 0);
  out->userDataSize = Le32(b + 4);
  out->headerOffset = Le32(b + 8);
}

// Without chunks, 500 bytes put the header at 512 (500 + 12 fits exactly) and 501 bytes put it at
// 1024.
UserDataLayout UserDataLayoutFor(uint64_t dataSize, uint32_t rawChunkSize) {
  // The smallest multiple of 512 that leaves room for the 12-byte block and the stored bytes.
  const auto behind = [](uint64_t stored) { return (stored + 523) & ~uint64_t{511}; };
  UserDataLayout layout{dataSize, behind(dataSize)};
  const uint64_t c = rawChunkSize;
  // Once the header would lie beyond one chunk, 16 bytes per chunk are added to the stored size
  // and the position is computed again. For 1000 bytes and chunks of 512, the first position 1024
  // gives 2 chunks, so 1032 bytes are stored and the header moves to 1536.
  if (c > 0 && layout.headerPosition > c) {
    layout.storedSize += 16 * ((layout.headerPosition + c - 1) / c);
    layout.headerPosition = behind(layout.storedSize);
  }
  return layout;
}

bool UserDataCoveredSize(uint64_t storedSize, uint32_t rawChunkSize, uint64_t* dataSize) {
  // The stored size grows with the data size: the smallest data size stored at least as large.
  uint64_t low = 0;
  // The stored size is at least the data size, so the answer cannot lie above storedSize.
  uint64_t high = storedSize;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (UserDataLayoutFor(middle, rawChunkSize).storedSize < storedSize) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // Some stored sizes have no data size. With chunks of 512, 500 bytes are stored as 500 but 501
  // as 533, so 510 fails here and dataSize stays untouched.
  if (UserDataLayoutFor(low, rawChunkSize).storedSize != storedSize) return false;
  *dataSize = low;
  return true;
}

namespace {

bool VersionFitsSize(uint32_t version, uint32_t size) {
  switch (version) {
    case 0:
      return size == F::kHeaderSizeV0;
    case 1:
      return size == F::kHeaderSizeV1;
    case 2:
      return size == F::kHeaderSizeV2 || size == F::kHeaderSizeV1;
    default:
      return size >= F::kHeaderSizeV3;
  }
}

// The version-3 fields of a header of version 0 or 1.
void DeriveClassicFields(ArchiveHeader* h) {
  // Cleared before the offsets are computed and before hiBlockTableOffset is tested below, so a
  // version 0 header takes the branch without a hi-block table.
  if (h->formatVersion == 0) {
    h->hiBlockTableOffset = 0;
    h->hashTableOffsetHigh = 0;
    h->blockTableOffsetHigh = 0;
  }
  h->betTableOffset = 0;
  h->hetTableOffset = 0;
  h->hetTableSize = 0;
  h->betTableSize = 0;
  h->rawChunkSize = 0;
  const uint64_t hashOffset = h->HashTableOffset();
  const uint64_t blockOffset = h->BlockTableOffset();
  const uint64_t blockBytes = uint64_t{F::kBlockEntrySize} * h->blockCount;
  // The unsigned difference wraps to a huge value when the block table lies before the hash table,
  // so the size means nothing until CheckHeaderConsistency has accepted the header.
  h->hashTableSize = blockOffset - hashOffset;  // checked by rule 2 afterwards
  if (h->hiBlockTableOffset == 0) {
    h->blockTableSize = blockBytes;
    h->hiBlockTableSize = 0;
    h->archiveSize64 = std::min<uint64_t>(blockOffset + blockBytes, h->archiveSize32);
  } else {
    h->blockTableSize = h->hiBlockTableOffset - blockOffset;  // checked by rule 4
    h->hiBlockTableSize = uint64_t{F::kHiBlockEntrySize} * h->blockCount;
    h->archiveSize64 = h->hiBlockTableOffset + h->hiBlockTableSize;
  }
}

}  // namespace

// Rejections come before the first change, so a refused header keeps its decoded values.
HeaderVerdict CheckHeaderShape(ArchiveHeader* h) {
  if (h->magic != F::kArchiveMagic) return HeaderVerdict::kBadMagic;
  if (!VersionFitsSize(h->formatVersion, h->headerSize)) return HeaderVerdict::kBadVersionOrSize;
  // 512 << shift must stay a 32-bit sector size; larger shifts cannot describe sectors.
  if (h->sectorShift > F::kMaxSectorShift) return HeaderVerdict::kBadSectorShift;
  // Version 2 is handled as version 1 from here on. This has to precede the derivation below,
  // which then replaces the table sizes read from the file.
  if (h->formatVersion == 2) {
    h->formatVersion = 1;
    h->headerSize = F::kHeaderSizeV1;
  }
  if (h->formatVersion < 2) DeriveClassicFields(h);
  return HeaderVerdict::kAccepted;
}

HeaderVerdict CheckHeaderConsistency(const ArchiveHeader& h, uint64_t fileSize) {
  const uint64_t hashOffset = h.HashTableOffset();
  const uint64_t blockOffset = h.BlockTableOffset();
  const uint64_t hashEnd = hashOffset + uint64_t{F::kHashEntrySize} * h.hashCount;
  const uint64_t blockEnd = blockOffset + uint64_t{F::kBlockEntrySize} * h.blockCount;
  const uint64_t hi = h.hiBlockTableOffset;
  if (hashOffset == 0 || hashOffset > fileSize) return HeaderVerdict::kHashTableOffset;
  // The block table may start anywhere from the start of the hash table to its full-size end. A
  // gap after that end is refused, a shorter hash table is not.
  if (blockOffset < hashOffset || blockOffset > hashEnd) return HeaderVerdict::kBlockTableStart;
  if (blockOffset > fileSize) return HeaderVerdict::kBlockTableOffset;
  if (hi != 0) {
    if (blockOffset > hi) return HeaderVerdict::kHiBlockBeforeBlock;
    if (hi > blockEnd) return HeaderVerdict::kHiBlockAfterBlocks;
    // Testing hi alone first keeps a huge offset from wrapping the sum around and passing.
    if (hi > fileSize || hi + uint64_t{F::kHiBlockEntrySize} * h.blockCount > fileSize) {
      return HeaderVerdict::kHiBlockOutside;
    }
  }
  // Below version 3 the size was derived rather than stored, and a file shorter than it is still
  // accepted.
  if (h.formatVersion >= 3 && h.archiveSize64 > fileSize) return HeaderVerdict::kArchiveSize;
  return HeaderVerdict::kAccepted;
}

uint32_t HeaderSizeOf(uint16_t formatVersion) {
  switch (formatVersion) {
    case 0:
      return F::kHeaderSizeV0;
    case 1:
      return F::kHeaderSizeV1;
    case 2:
      return F::kHeaderSizeV2;
    default:
      return F::kHeaderSizeV3;
  }
}

// The order matters: the consistency check reads hiBlockTableOffset and formatVersion, which the
// shape check may have changed.
HeaderVerdict CheckHeader(ArchiveHeader* header, uint64_t fileSize) {
  const HeaderVerdict shape = CheckHeaderShape(header);
  if (shape != HeaderVerdict::kAccepted) return shape;
  return CheckHeaderConsistency(*header, fileSize);
}

bool HeaderMd5Matches(const uint8_t bytes[208]) {
  // Headers too old or too short to carry a digest count as matching, so true does not prove that
  // a digest was compared.
  if (Le16(bytes + 12) <= 2 || Le32(bytes + 4) < F::kHeaderSizeV3) return true;
  uint8_t digest[16];
  Quillmar::Util::MD5(digest, bytes, F::kHeaderHashedBytes);
  return std::memcmp(digest, bytes + F::kHeaderHashedBytes, 16) == 0;
}

}  // namespace Quillmar::Kavex
