// Decodes Kavex archives byte by byte for the writer's tests, from the format description alone:
// the user-data block, the header, the hash, block and hi-block tables (deciphered and, when
// stored shorter, inflated with zlib directly), and a file's sector offset table. It shares no
// code with the library, only the format's fixed constants (KavexFormat.h) and the name hash of
// the fixture builder.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/testing/ArchiveBuilder.h"

namespace KavexFixture {

inline uint64_t Get(const Bytes& b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(b.at(at + i)) << (8 * i);
  return v;
}

// The table cipher's inverse step, written from the format description.
inline void Decipher(uint8_t* p, size_t length, uint32_t key) {
  uint32_t running = F::kCipherRunningSeed;
  for (size_t i = 0; i + 4 <= length; i += 4) {
    running += F::kCryptTable[4 * 256 + (key & 0xFF)];
    uint32_t stored = 0;
    for (int j = 0; j < 4; ++j) stored |= static_cast<uint32_t>(p[i + j]) << (8 * j);
    const uint32_t plain = stored ^ (key + running);
    for (int j = 0; j < 4; ++j) p[i + j] = static_cast<uint8_t>(plain >> (8 * j));
    key =
        ((key << F::kCipherKeyRotation) | (key >> (32 - F::kCipherKeyRotation))) + F::kCipherKeyAdd;
    running = plain + running * F::kCipherRunningMultiplier + F::kCipherRunningAdd;
  }
}

// A compressed buffer of the archive's own kind: a type byte, then the payload. Only zlib (2)
// is decoded here; a buffer as long as its contents is stored as it is.
inline std::optional<Bytes> Expand(const Bytes& stored, size_t expected) {
  if (stored.size() == expected) return stored;
  if (stored.empty() || stored[0] != 2) return std::nullopt;
  Bytes out(expected);
  uLongf length = static_cast<uLongf>(expected);
  if (uncompress(out.data(), &length, stored.data() + 1, static_cast<uLong>(stored.size() - 1)) !=
          Z_OK ||
      length != expected) {
    return std::nullopt;
  }
  return out;
}

struct DecodedBlock {
  uint64_t position = 0;
  uint32_t storedSize = 0;
  uint32_t fileSize = 0;
  uint32_t flags = 0;
};

struct DecodedHash {
  uint32_t nameA = 0, nameB = 0;
  uint16_t locale = 0;
  uint8_t platform = 0;
  uint32_t blockIndex = 0;
};

struct Decoded {
  bool ok = false;
  std::string error;
  uint64_t base = 0;  // file position of the header
  bool userData = false;
  uint32_t userDataSize = 0, userDataHeaderOffset = 0;
  uint32_t magic = 0, headerSize = 0, archiveSize32 = 0;
  uint16_t version = 0, sectorShift = 0;
  uint64_t hashOffset = 0, blockOffset = 0, hiBlockOffset = 0, archiveSize64 = 0;
  uint32_t hashCount = 0, blockCount = 0, rawChunkSize = 0;
  uint64_t hashStored = 0, blockStored = 0;
  bool headerMd5Good = true;
  std::vector<DecodedHash> hashes;
  std::vector<DecodedBlock> blocks;
  Bytes file;

  // The block index of a name (0xFFFFFFFF when absent), probing from its home slot.
  uint32_t Find(const std::string& name) const {
    if (hashes.empty()) return 0xFFFFFFFF;
    const uint32_t a = Hash(name, 1), b = Hash(name, 2);
    uint32_t slot = Hash(name, 0) & (hashCount - 1);
    for (uint32_t n = 0; n < hashCount; ++n, slot = (slot + 1) & (hashCount - 1)) {
      const DecodedHash& h = hashes[slot];
      if (h.blockIndex == 0xFFFFFFFF) return 0xFFFFFFFF;
      if (h.nameA == a && h.nameB == b) return h.blockIndex;
    }
    return 0xFFFFFFFF;
  }
  // The stored bytes of a block.
  Bytes Stored(uint32_t index) const {
    const DecodedBlock& b = blocks.at(index);
    const size_t at = static_cast<size_t>(base + b.position);
    return Bytes(file.begin() + at, file.begin() + at + b.storedSize);
  }
};

inline Decoded Decode(const Bytes& file) {
  Decoded d;
  d.file = file;
  if (file.size() < 32) {
    d.error = "short file";
    return d;
  }
  if (Get(file, 0, 4) == 0x1B58564B) {
    d.userData = true;
    d.userDataSize = static_cast<uint32_t>(Get(file, 4, 4));
    d.userDataHeaderOffset = static_cast<uint32_t>(Get(file, 8, 4));
    d.base = d.userDataHeaderOffset;
  }
  const size_t h = static_cast<size_t>(d.base);
  d.magic = static_cast<uint32_t>(Get(file, h, 4));
  d.headerSize = static_cast<uint32_t>(Get(file, h + 4, 4));
  d.archiveSize32 = static_cast<uint32_t>(Get(file, h + 8, 4));
  d.version = static_cast<uint16_t>(Get(file, h + 12, 2));
  d.sectorShift = static_cast<uint16_t>(Get(file, h + 14, 2));
  d.hashOffset = Get(file, h + 16, 4) | (Get(file, h + 40, 2) << 32);
  d.blockOffset = Get(file, h + 20, 4) | (Get(file, h + 42, 2) << 32);
  d.hashCount = static_cast<uint32_t>(Get(file, h + 24, 4));
  d.blockCount = static_cast<uint32_t>(Get(file, h + 28, 4));
  d.hiBlockOffset = Get(file, h + 32, 8);
  if (d.version >= 3) {
    d.archiveSize64 = Get(file, h + 44, 8);
    d.rawChunkSize = static_cast<uint32_t>(Get(file, h + 108, 4));
    uint8_t md5[16];
    Quillmar::Util::MD5(md5, file.data() + h, 192);
    d.headerMd5Good = std::memcmp(md5, file.data() + h + 192, 16) == 0;
  } else {
    d.archiveSize64 =
        d.hiBlockOffset != 0 ? d.hiBlockOffset + 2 * uint64_t{d.blockCount} : d.archiveSize32;
  }
  if (d.magic != 0x1A58564B) {
    d.error = "bad magic";
    return d;
  }
  d.hashStored = d.blockOffset - d.hashOffset;
  const uint64_t blockEnd = d.hiBlockOffset != 0 ? d.hiBlockOffset : d.archiveSize64;
  d.blockStored = blockEnd - d.blockOffset;
  if (d.base + d.archiveSize64 > file.size() || d.hashOffset > d.blockOffset) {
    d.error = "tables outside the file";
    return d;
  }
  Bytes hash(file.begin() + static_cast<long>(d.base + d.hashOffset),
             file.begin() + static_cast<long>(d.base + d.blockOffset));
  Decipher(hash.data(), hash.size(), F::kHashTableKey);
  auto hashPlain = Expand(hash, size_t{16} * d.hashCount);
  Bytes block(file.begin() + static_cast<long>(d.base + d.blockOffset),
              file.begin() + static_cast<long>(d.base + blockEnd));
  Decipher(block.data(), block.size(), F::kBlockTableKey);
  auto blockPlain = Expand(block, size_t{16} * d.blockCount);
  if (!hashPlain || !blockPlain) {
    d.error = "tables do not decode";
    return d;
  }
  for (uint32_t i = 0; i < d.hashCount; ++i) {
    const size_t e = size_t{16} * i;
    d.hashes.push_back({static_cast<uint32_t>(Get(*hashPlain, e, 4)),
                        static_cast<uint32_t>(Get(*hashPlain, e + 4, 4)),
                        static_cast<uint16_t>(Get(*hashPlain, e + 8, 2)),
                        static_cast<uint8_t>(Get(*hashPlain, e + 10, 1)),
                        static_cast<uint32_t>(Get(*hashPlain, e + 12, 4))});
  }
  for (uint32_t i = 0; i < d.blockCount; ++i) {
    const size_t e = size_t{16} * i;
    DecodedBlock b{Get(*blockPlain, e, 4), static_cast<uint32_t>(Get(*blockPlain, e + 4, 4)),
                   static_cast<uint32_t>(Get(*blockPlain, e + 8, 4)),
                   static_cast<uint32_t>(Get(*blockPlain, e + 12, 4))};
    if (d.hiBlockOffset != 0) b.position |= Get(file, d.base + d.hiBlockOffset + 2 * i, 2) << 32;
    d.blocks.push_back(b);
  }
  d.ok = true;
  return d;
}

// The sector offset table of a block stored in sectors (sector size from the header); deciphered
// with the file key - 1 for enciphered files when the key is given.
inline std::vector<uint32_t> SectorOffsets(const Decoded& d, uint32_t index,
                                           std::optional<uint32_t> fileKey = std::nullopt) {
  const DecodedBlock& b = d.blocks.at(index);
  const uint32_t sector = 512u << d.sectorShift;
  const uint32_t count = (b.fileSize - 1) / sector + 1;
  const uint32_t entries = count + ((b.flags & 0x04000000) != 0 ? 2 : 1);
  Bytes table(d.file.begin() + static_cast<long>(d.base + b.position),
              d.file.begin() + static_cast<long>(d.base + b.position + 4 * entries));
  if (fileKey) Decipher(table.data(), table.size(), *fileKey - 1);
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < entries; ++i) out.push_back(static_cast<uint32_t>(Get(table, 4 * i, 4)));
  return out;
}

}  // namespace KavexFixture
