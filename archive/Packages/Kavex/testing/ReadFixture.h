// Fixture archives for the file-reading tests, laid out from the format description: files with
// their raw-data MD5 tables behind the stored data, version-3 headers with a raw chunk size and
// the MD5s of the stored tables, sector runs written by hand, and stored patch headers.
#pragma once

#include <string>
#include <vector>

#include "archive/Packages/Kavex/testing/ArchiveBuilder.h"
#include "archive/Packages/Kavex/testing/SectorFixture.h"
#include "core/System/Error/Error.h"
#include "core/System/Hash/MD5.h"

namespace KavexFixture {

// Distinct, compressible contents.
inline Bytes Content(size_t size, uint32_t seed = 1) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("kavex reads sectors "[i % 20] + ((x >> 28) & 3));
  }
  return b;
}

// One MD5 per chunk of the stored bytes.
inline Bytes ChunkMd5s(const Bytes& stored, uint32_t chunk) {
  Bytes out;
  for (size_t at = 0; at < stored.size(); at += chunk) {
    uint8_t md5[16];
    Quillmar::Util::MD5(md5, stored.data() + at, std::min<size_t>(chunk, stored.size() - at));
    out.insert(out.end(), md5, md5 + 16);
  }
  return out;
}

// Adds a file; with a chunk size its MD5 table follows its stored bytes.
inline void AddStored(Classic& c, const std::string& name, const Bytes& stored, uint32_t fileSize,
                      uint32_t flags, uint32_t chunk = 0) {
  AddFile(c, name, stored, fileSize, flags);
  if (chunk > 0) {
    const Bytes md5s = ChunkMd5s(stored, chunk);
    c.data.insert(c.data.end(), md5s.begin(), md5s.end());
  }
}

// Builds a version-3 archive whose header carries the raw chunk size and the MD5s of the stored
// hash and block tables (and of its own first 192 bytes).
inline Bytes BuildV3(Classic& c, uint32_t chunk) {
  c.version = 3;
  c.headerSize = 208;
  Header h;
  Bytes out = c.Build(&h);
  Put(out, 108, chunk, 4);
  Quillmar::Util::MD5(&out[112], &out[h.blockOffset], h.sizes[1]);
  Quillmar::Util::MD5(&out[128], &out[h.hashOffset], h.sizes[0]);
  Quillmar::Util::MD5(&out[192], out.data(), 192);
  return out;
}

// A stored patch header: header size, the word at offset 4, patch data size, MD5.
inline Bytes PatchHeader(uint32_t word, uint8_t byte2 = 0) {
  Bytes b;
  Append(b, 28, 4);
  Append(b, word, 4);
  Append(b, 0, 4);
  b.resize(28, 0);
  b[2] = byte2;
  return b;
}

// A file in sectors with a hand-made offset table (entries as given, then the stored bytes).
inline Bytes HandSectors(const std::vector<uint32_t>& entries, const Bytes& body) {
  Bytes b;
  for (uint32_t e : entries) Append(b, e, 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The calling thread's error details as "code text", newest first.
inline std::vector<std::string> DetailTexts() {
  std::vector<std::string> out;
  for (const Quillmar::Error::Detail* d = Quillmar::Error::GetLastInfo(); d != nullptr;
       d = d->next) {
    out.push_back(std::to_string(d->code) + " " + (d->text != nullptr ? d->text : ""));
  }
  return out;
}

}  // namespace KavexFixture
