// Lays Kavex archives out byte by byte for the tests, from the format description alone: it
// shares no code with the library, only the format's fixed constants (KavexFormat.h). Headers of
// every version, hash, block and hi-block tables, HET and BET table data, user-data blocks and
// stubs in front.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "core/System/Hash/MD5.h"

namespace KavexFixture {

using Bytes = std::vector<uint8_t>;
namespace F = Quillmar::Kavex::Format;

inline void Put(Bytes& b, size_t at, uint64_t value, int width) {
  if (b.size() < at + width) b.resize(at + width);
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void Append(Bytes& b, uint64_t value, int width) {
  Put(b, b.size(), value, width);
}

// Every field of a header; only those of the chosen stored size are written.
struct Header {
  uint32_t headerSize = 44;
  uint32_t archiveSize32 = 0;
  uint16_t version = 1;
  uint16_t sectorShift = 3;
  uint64_t hashOffset = 0;
  uint64_t blockOffset = 0;
  uint32_t hashCount = 0;
  uint32_t blockCount = 0;
  uint64_t hiBlockOffset = 0;
  uint64_t archiveSize64 = 0;
  uint64_t betOffset = 0;
  uint64_t hetOffset = 0;
  uint64_t sizes[5] = {};  // hash, block, hi-block, HET, BET stored sizes
  uint32_t rawChunkSize = 0;
  bool goodHeaderMd5 = true;
};

inline Bytes EncodeHeader(const Header& h) {
  Bytes b(208, 0);
  Put(b, 0, 0x1A58564B, 4);  // 'K' 'V' 'X' 0x1A
  Put(b, 4, h.headerSize, 4);
  Put(b, 8, h.archiveSize32, 4);
  Put(b, 12, h.version, 2);
  Put(b, 14, h.sectorShift, 2);
  Put(b, 16, h.hashOffset & 0xFFFFFFFF, 4);
  Put(b, 20, h.blockOffset & 0xFFFFFFFF, 4);
  Put(b, 24, h.hashCount, 4);
  Put(b, 28, h.blockCount, 4);
  Put(b, 32, h.hiBlockOffset, 8);
  Put(b, 40, (h.hashOffset >> 32) & 0xFFFF, 2);
  Put(b, 42, (h.blockOffset >> 32) & 0xFFFF, 2);
  Put(b, 44, h.archiveSize64, 8);
  Put(b, 52, h.betOffset, 8);
  Put(b, 60, h.hetOffset, 8);
  for (int i = 0; i < 5; ++i) Put(b, 68 + 8 * i, h.sizes[i], 8);
  Put(b, 108, h.rawChunkSize, 4);
  Quillmar::Util::MD5(&b[192], b.data(), 192);
  if (!h.goodHeaderMd5) b[192] ^= 0xFF;
  b.resize(h.headerSize < 208 ? h.headerSize : 208);
  if (h.headerSize > 208) b.resize(h.headerSize, 0);
  return b;
}

// The table cipher, written from the format description: enciphers whole words.
inline void Encipher(uint8_t* p, size_t length, uint32_t key) {
  uint32_t running = F::kCipherRunningSeed;
  for (size_t i = 0; i + 4 <= length; i += 4) {
    running += F::kCryptTable[4 * 256 + (key & 0xFF)];
    uint32_t plain = 0;
    for (int j = 0; j < 4; ++j) plain |= static_cast<uint32_t>(p[i + j]) << (8 * j);
    const uint32_t stored = plain ^ (key + running);
    for (int j = 0; j < 4; ++j) p[i + j] = static_cast<uint8_t>(stored >> (8 * j));
    key =
        ((key << F::kCipherKeyRotation) | (key >> (32 - F::kCipherKeyRotation))) + F::kCipherKeyAdd;
    running = plain + running * F::kCipherRunningMultiplier + F::kCipherRunningAdd;
  }
}

// The name hash, from the format description.
inline uint32_t Hash(const std::string& name, uint32_t kind) {
  uint32_t first = F::kHashSeedFirst, second = F::kHashSeedSecond;
  for (unsigned char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (c == '/') c = '\\';
    first = (first + second) ^ F::kCryptTable[kind * 256 + c];
    second = c + first + second * F::kHashSecondMultiplier + F::kHashSecondAdd;
  }
  return first;
}

struct File {
  std::string name;
  uint32_t position = 0;
  uint32_t storedSize = 0;
  uint32_t fileSize = 0;
  uint32_t flags = 0x80000000;
};

// A classic archive (version 0 to 3): header, then file data, then hash table, block table and
// (when asked) hi-block table, the last one ending the archive. Positions are filled in.
struct Classic {
  uint16_t version = 1;
  uint32_t headerSize = 44;
  uint32_t hashCount = 16;
  bool hiBlockTable = false;
  std::vector<File> files;
  Bytes data;  // file data, placed right behind the header

  Bytes Build(Header* headerOut = nullptr) {
    Header h;
    h.version = version;
    h.headerSize = headerSize;
    const uint32_t headerBytes = headerSize < 208 ? headerSize : 208;
    Bytes out(headerBytes, 0);
    for (File& f : files) f.position += headerBytes;
    out.insert(out.end(), data.begin(), data.end());
    Bytes hash(16 * hashCount, 0xFF);
    for (size_t i = 0; i < files.size(); ++i) {
      uint32_t slot = Hash(files[i].name, 0) & (hashCount - 1);
      while (hash[16 * slot + 12] != 0xFF || hash[16 * slot + 15] != 0xFF) {
        slot = (slot + 1) & (hashCount - 1);
      }
      Put(hash, 16 * slot, Hash(files[i].name, 1), 4);
      Put(hash, 16 * slot + 4, Hash(files[i].name, 2), 4);
      Put(hash, 16 * slot + 8, 0, 4);
      Put(hash, 16 * slot + 12, i, 4);
    }
    Bytes block;
    for (const File& f : files) {
      Append(block, f.position, 4);
      Append(block, f.storedSize, 4);
      Append(block, f.fileSize, 4);
      Append(block, f.flags, 4);
    }
    Encipher(hash.data(), hash.size(), F::kHashTableKey);
    Encipher(block.data(), block.size(), F::kBlockTableKey);
    h.hashOffset = out.size();
    out.insert(out.end(), hash.begin(), hash.end());
    h.blockOffset = out.size();
    out.insert(out.end(), block.begin(), block.end());
    if (hiBlockTable) {
      h.hiBlockOffset = out.size();
      for (size_t i = 0; i < files.size(); ++i) Append(out, 0, 2);
    }
    h.hashCount = hashCount;
    h.blockCount = static_cast<uint32_t>(files.size());
    h.archiveSize32 = static_cast<uint32_t>(out.size());
    h.archiveSize64 = out.size();
    h.sizes[0] = hash.size();
    h.sizes[1] = block.size();
    h.sizes[2] = hiBlockTable ? 2 * files.size() : 0;
    const Bytes header = EncodeHeader(h);
    std::memcpy(out.data(), header.data(), headerBytes);
    if (headerOut != nullptr) *headerOut = h;
    return out;
  }
};

// A user-data block: magic, size, header offset, then the user data itself.
inline Bytes UserDataBlock(const Bytes& userData, uint32_t headerOffset) {
  Bytes b;
  Append(b, 0x1B58564B, 4);
  Append(b, userData.size(), 4);
  Append(b, headerOffset, 4);
  b.insert(b.end(), userData.begin(), userData.end());
  return b;
}

// Pads to `size` with a recognisable filler (a stub in front of an archive).
inline Bytes Stub(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(0x90 + i % 7);
  return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bit writer for HET and BET arrays: least significant bit first.
inline void PutBits(Bytes& b, uint64_t bitOffset, uint32_t width, uint64_t value) {
  for (uint32_t j = 0; j < width; ++j) {
    const uint64_t n = bitOffset + j;
    if (b.size() <= n / 8) b.resize(n / 8 + 1, 0);
    if ((value >> j) & 1) {
      b[n / 8] |= static_cast<uint8_t>(1 << (n % 8));
    } else {
      b[n / 8] &= static_cast<uint8_t>(~(1 << (n % 8)));
    }
  }
}

// HET table data for the given slot bytes and block indices (index size = bit length of count).
inline Bytes HetData(const std::vector<uint8_t>& slotBytes, const std::vector<uint32_t>& indices,
                     uint32_t entryCount, uint32_t indexBits) {
  Bytes index((slotBytes.size() * indexBits + 7) / 8, 0xFF);
  for (size_t s = 0; s < indices.size(); ++s) PutBits(index, s * indexBits, indexBits, indices[s]);
  Bytes b;
  const uint32_t total = static_cast<uint32_t>(32 + slotBytes.size() + index.size());
  Append(b, total, 4);
  Append(b, entryCount, 4);
  Append(b, slotBytes.size(), 4);
  Append(b, 64, 4);
  Append(b, indexBits, 4);
  Append(b, 0, 4);
  Append(b, indexBits, 4);
  Append(b, index.size(), 4);
  b.insert(b.end(), slotBytes.begin(), slotBytes.end());
  b.insert(b.end(), index.begin(), index.end());
  return b;
}

struct BetEntry {
  uint64_t position, fileSize, storedSize;
  uint32_t flagIndex;
  uint64_t secondHash;
};

// BET table data with fields position(p bits) | file size | stored size | flag index.
inline Bytes BetData(const std::vector<BetEntry>& entries, const std::vector<uint32_t>& flags,
                     uint32_t p, uint32_t fs, uint32_t ss, uint32_t fi, uint32_t hashBits) {
  const uint32_t entryBits = p + fs + ss + fi;
  Bytes table, hashes;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint64_t at = i * entryBits;
    PutBits(table, at, p, entries[i].position);
    PutBits(table, at + p, fs, entries[i].fileSize);
    PutBits(table, at + p + fs, ss, entries[i].storedSize);
    PutBits(table, at + p + fs + ss, fi, entries[i].flagIndex);
    PutBits(hashes, i * hashBits, hashBits, entries[i].secondHash);
  }
  table.resize((entries.size() * entryBits + 7) / 8);
  hashes.resize((entries.size() * hashBits + 7) / 8);
  Bytes b;
  const uint32_t total =
      static_cast<uint32_t>(76 + 4 * flags.size() + table.size() + hashes.size());
  for (uint64_t v :
       {uint64_t{total}, uint64_t{entries.size()}, uint64_t{0}, uint64_t{entryBits}, uint64_t{0},
        uint64_t{p}, uint64_t{p + fs}, uint64_t{p + fs + ss}, uint64_t{entryBits}, uint64_t{p},
        uint64_t{fs}, uint64_t{ss}, uint64_t{fi}, uint64_t{0}, uint64_t{hashBits}, uint64_t{0},
        uint64_t{hashBits}, uint64_t{hashes.size()}, uint64_t{flags.size()}}) {
    Append(b, v, 4);
  }
  for (uint32_t f : flags) Append(b, f, 4);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), hashes.begin(), hashes.end());
  return b;
}

// The write-cache backup side file.
inline Bytes Backup(uint64_t headerPos, const Bytes& header, uint64_t tailPos, const Bytes& tail,
                    bool goodMd5 = true) {
  Bytes b;
  Append(b, headerPos, 8);
  Append(b, header.size(), 4);
  Append(b, tailPos, 8);
  Append(b, tail.size(), 4);
  b.insert(b.end(), header.begin(), header.end());
  b.insert(b.end(), tail.begin(), tail.end());
  uint8_t md5[16];
  Quillmar::Util::MD5(md5, b.data(), b.size());
  if (!goodMd5) md5[0] ^= 1;
  b.insert(b.end(), md5, md5 + 16);
  return b;
}

}  // namespace KavexFixture
