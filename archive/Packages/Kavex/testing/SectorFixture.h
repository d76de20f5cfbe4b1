// Stored forms of files in sectors, laid out from the format description for the I/O tests: the
// sector offset table, zlib-compressed sectors with their type byte (raw when compression does
// not gain), the sector checksum table (Adler-32 from 0 of the stored bytes, 0 kept as
// 0xFFFFFFFF) and the file cipher. Also extended (HET/BET) tables in their stored form. Shares
// no code with the library, only the format constants and zlib.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

#include "archive/Packages/Kavex/testing/ArchiveBuilder.h"
#include "core/System/Hash/Jenkins.h"

namespace KavexFixture {

struct SectorOptions {
  uint32_t sectorSize = 4096;
  bool checksums = false;
  bool encrypt = false;
  std::string name;  // for the file key when encrypted
};

inline uint32_t Le32At(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

inline uint32_t FileKeyOf(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  return Hash(cut == std::string::npos ? name : name.substr(cut + 1), 3);
}

// One sector: type byte 2 and a zlib stream, or the bytes as they are when that does not gain.
inline Bytes CompressSector(const uint8_t* data, size_t length) {
  uLongf capacity = compressBound(length);
  Bytes packed(capacity + 1);
  packed[0] = 2;
  compress2(packed.data() + 1, &capacity, data, length, 9);
  if (capacity + 1 >= length) return Bytes(data, data + length);
  packed.resize(capacity + 1);
  return packed;
}

// The stored bytes of a file in sectors.
inline Bytes SectorStored(const Bytes& content, const SectorOptions& o) {
  const uint32_t count = static_cast<uint32_t>((content.size() - 1) / o.sectorSize + 1);
  const uint32_t entries = count + (o.checksums ? 2 : 1);
  std::vector<Bytes> sectors;
  Bytes sums;
  const uint32_t key = FileKeyOf(o.name);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = size_t{i} * o.sectorSize;
    const size_t length = std::min<size_t>(o.sectorSize, content.size() - start);
    Bytes s = CompressSector(content.data() + start, length);
    uint32_t sum = static_cast<uint32_t>(adler32(0, s.data(), static_cast<uInt>(s.size())));
    Append(sums, sum == 0 ? 0xFFFFFFFF : sum, 4);
    if (o.encrypt) Encipher(s.data(), s.size(), key + i);
    sectors.push_back(s);
  }
  Bytes table;
  uint32_t at = entries * 4;
  for (const Bytes& s : sectors) {
    Append(table, at, 4);
    at += static_cast<uint32_t>(s.size());
  }
  Append(table, at, 4);
  if (o.checksums) Append(table, at + sums.size(), 4);
  if (o.encrypt) Encipher(table.data(), table.size(), key - 1);
  Bytes out = table;
  for (const Bytes& s : sectors) out.insert(out.end(), s.begin(), s.end());
  if (o.checksums) out.insert(out.end(), sums.begin(), sums.end());
  return out;
}

// Adds a file to a classic archive description, its stored bytes appended to the data.
inline void AddFile(Classic& c, const std::string& name, const Bytes& stored, uint32_t fileSize,
                    uint32_t flags) {
  File f;
  f.name = name;
  f.position = static_cast<uint32_t>(c.data.size());
  f.storedSize = static_cast<uint32_t>(stored.size());
  f.fileSize = fileSize;
  f.flags = flags;
  c.data.insert(c.data.end(), stored.begin(), stored.end());
  c.files.push_back(f);
}

// The 64-bit name hash of the HET table: lower case, '/' to '\', lookup3 seeded 2 and 1, top bit.
inline uint64_t HetHash(const std::string& name) {
  std::string n = name;
  for (char& ch : n) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch == '/') ch = '\\';
  }
  uint32_t primary = 2, secondary = 1;
  Quillmar::Util::HashLittle2(n.data(), n.size(), &primary, &secondary);
  return (primary + (static_cast<uint64_t>(secondary) << 32)) | (1ull << 63);
}

// An extended table as stored: the 12-byte header, then the data enciphered.
inline Bytes StoredExtended(uint32_t magic, const Bytes& data, uint32_t key) {
  Bytes b;
  Append(b, magic, 4);
  Append(b, 1, 4);
  Append(b, data.size(), 4);
  Bytes body = data;
  Encipher(body.data(), body.size(), key);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Appends stored HET and BET tables behind a version-3 classic archive and points its header at
// them.
inline Bytes WithExtendedTables(Classic& c, const Bytes& hetData, const Bytes& betData) {
  c.version = 3;
  c.headerSize = 208;
  Header h;
  Bytes out = c.Build(&h);
  const Bytes het = StoredExtended(0x1A544548, hetData, F::kHetTableKey);
  const Bytes bet = StoredExtended(0x1A544542, betData, F::kBetTableKey);
  h.hetOffset = out.size();
  out.insert(out.end(), het.begin(), het.end());
  h.betOffset = out.size();
  out.insert(out.end(), bet.begin(), bet.end());
  h.sizes[3] = het.size();
  h.sizes[4] = bet.size();
  const Bytes header = EncodeHeader(h);
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

}  // namespace KavexFixture
